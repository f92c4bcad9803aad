#include "LogCapture.h"
#include "analysis/OCRService.h"
#include "core/AsyncKit.h"
#include "core/NotificationCenter.h"
#include "library/AppNotifications.h"
#include "platform/textrecognition/LiveTextRecognizer.h"
#include "support/TempRoot.h"
#include "support/TestGate.h"
#include "support/TextImageFixtures.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <stdexcept>

using namespace glimmerdeck;
using library::CustomAsset;
using library::ScreenshotSource;
using Outcome = library::TextRecognitionOutcome;

namespace {

// Storage in memory with switchable failures and operations that can be held at a gate.
class FakeTextStore final : public OCRTextCachePersisting {
public:
    enum Op { read, readMany, all, write, remove, removeAll };

    QHash<QString, QString> rows;
    QSet<int> failing;
    std::map<int, std::shared_ptr<test::TestGate>> gates;
    int calls[6] = {};
    QList<qsizetype> batchSizes;

    std::shared_ptr<test::TestGate> hold(Op op) { return gates[op] = std::make_shared<test::TestGate>(); }

    QCoro::Task<std::optional<QString>> readText(QString assetId) override {
        co_await enter(read);
        if (rows.contains(assetId)) co_return rows.value(assetId);
        co_return std::nullopt;
    }
    QCoro::Task<QHash<QString, QString>> readTexts(QStringList assetIds) override {
        batchSizes << assetIds.size();
        co_await enter(readMany);
        QHash<QString, QString> found;
        for (const auto& id : assetIds)
            if (rows.contains(id)) found.insert(id, rows.value(id));
        co_return found;
    }
    QCoro::Task<QSet<QString>> allAssetIds() override {
        co_await enter(all);
        co_return QSet<QString>(rows.keyBegin(), rows.keyEnd());
    }
    QCoro::Task<> writeText(QString text, QString assetId) override {
        co_await enter(write);
        rows.insert(assetId, text);
    }
    QCoro::Task<> deleteText(QString assetId) override {
        co_await enter(remove);
        rows.remove(assetId);
    }
    QCoro::Task<> deleteAllTexts() override {
        co_await enter(removeAll);
        rows.clear();
    }

private:
    QCoro::Task<> enter(Op op) {
        ++calls[op];
        if (auto it = gates.find(op); it != gates.end()) {
            auto gate = it->second;
            gates.erase(it);
            co_await gate->pass();
        }
        if (failing.contains(op)) throw std::runtime_error("disk I/O error");
    }
};

// The live recogniser, watched: how often and how concurrently it runs, and on what sizes.
class WatchedRecognizer final : public TextRecognizer {
public:
    TextRecognitionResult recognize(const QImage& image, const TextRecognitionOptions& options,
                                    const CancellationToken& token) override {
        ++calls;
        const int now = ++running;
        int seen = maxRunning.load();
        while (now > seen && !maxRunning.compare_exchange_weak(seen, now)) {
        }
        {
            std::lock_guard lock(mutex);
            sizes << image.size();
        }
        if (beforeRecognition) beforeRecognition();
        auto result = failWith ? TextRecognitionResult::failure(*failWith)
                               : LiveTextRecognizer::shared()->recognize(image, options, token);
        --running;
        return result;
    }
    std::atomic<int> calls{0};
    std::atomic<int> running{0};
    std::atomic<int> maxRunning{0};
    std::mutex mutex;
    QList<QSize> sizes;
    std::function<void()> beforeRecognition;
    std::optional<QString> failWith;
};

// Each recognition holds its thread until the test releases it; the k-th to start opens gate k.
class GatedRecognizer final : public TextRecognizer {
public:
    explicit GatedRecognizer(int capacity) {
        for (int i = 0; i < capacity; ++i) m_started.push_back(std::make_shared<test::TestGate>());
    }
    static QString text() { return QStringLiteral("Quarterly ferry timetable for the northern harbour"); }

    TextRecognitionResult recognize(const QImage&, const TextRecognitionOptions&, const CancellationToken&) override {
        std::shared_ptr<test::TestGate> started;
        {
            std::lock_guard lock(m_mutex);
            started = m_started.at(std::size_t(m_entered++));
            m_maxRunning = std::max(m_maxRunning, ++m_running);
        }
        started->open();
        {
            std::unique_lock lock(m_mutex);
            m_released.wait(lock, [this] { return m_releases > 0; });
            --m_releases;
            --m_running;
        }
        return {TextRecognitionResult::Status::recognized, {TextObservation{{text()}, {}}}, {}, 100};
    }

    QCoro::Task<> started(int index) { return m_started.at(std::size_t(index))->pass(); }
    void release(int count) {
        {
            std::lock_guard lock(m_mutex);
            m_releases += count;
        }
        m_released.notify_all();
    }
    int enteredCount() { return locked(m_entered); }
    int runningCount() { return locked(m_running); }
    int maxRunningCount() { return locked(m_maxRunning); }

private:
    int locked(const int& value) {
        std::lock_guard lock(m_mutex);
        return value;
    }

    std::vector<std::shared_ptr<test::TestGate>> m_started;
    std::mutex m_mutex;
    std::condition_variable m_released;
    int m_entered = 0, m_running = 0, m_maxRunning = 0, m_releases = 0;
};

// Every "ocrTextDidChange" posted on the default centre: its ids, or nothing for a change of every text.
class OCRTextChanges {
public:
    OCRTextChanges() {
        m_observation = NotificationCenter::defaultCenter().addObserver(
            library::AppNotification::ocrTextDidChange, nullptr, &m_context, [this](const Notification& notification) {
                const auto ids = notification.userInfo.constFind(library::AppNotificationKey::assetIds);
                posted.append(ids == notification.userInfo.constEnd() ? std::nullopt
                                                                      : std::optional<QStringList>(ids->toStringList()));
            });
    }
    QList<std::optional<QStringList>> posted;

private:
    QObject m_context;
    NotificationObservation m_observation;
};

class OCRServiceTest : public test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        logs = std::make_unique<test::LogCapture>(root());
        service = std::make_unique<OCRService>(store, recognizer);
    }
    void TearDown() override {
        service.reset();
        logs.reset();
        TempRootTest::TearDown();
    }

    ScreenshotSource fileSource(const QImage& image, const QString& name) {
        const QString file = path(name);
        EXPECT_TRUE(image.save(file, "PNG"));
        return ScreenshotSource(CustomAsset(QUrl::fromLocalFile(file)));
    }
    ScreenshotSource textFile(const QStringList& lines, const QString& name, bool dark = false) {
        return fileSource(fixtures::renderLines(lines, {900, 60 + 45 * int(lines.size())}, dark).image, name);
    }
    ScreenshotSource blankFile(const QString& name, QSize size = {400, 300}) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::white);
        return fileSource(image, name);
    }

    std::shared_ptr<FakeTextStore> store = std::make_shared<FakeTextStore>();
    std::shared_ptr<WatchedRecognizer> recognizer = std::make_shared<WatchedRecognizer>();
    std::unique_ptr<test::LogCapture> logs;
    std::unique_ptr<OCRService> service;
};

} // namespace

TEST_F(OCRServiceTest, RecognisesAScreenshotOnceAndCachesItsText) {
    const auto source = textFile({QStringLiteral("Harbor schedule for Monday"), QStringLiteral("Ticket office closing")},
                                 QStringLiteral("light.png"));
    EXPECT_EQ(blockingWait(service->recognizeAndCacheIfNeeded(source)), Outcome::recognized);
    EXPECT_EQ(store->rows.value(source.id()), QStringLiteral("Harbor schedule for Monday Ticket office closing"));
    EXPECT_EQ(blockingWait(service->cachedText(source.id())),
              QStringLiteral("Harbor schedule for Monday Ticket office closing"));

    EXPECT_EQ(blockingWait(service->recognizeAndCacheIfNeeded(source)), Outcome::alreadyCached);
    EXPECT_EQ(recognizer->calls.load(), 1);
}

TEST_F(OCRServiceTest, RecognisesDarkScreenshotsAndTheGivenImage) {
    const auto dark = textFile({QStringLiteral("Evening weather report")}, QStringLiteral("dark.png"), true);
    EXPECT_EQ(blockingWait(service->recognizeAndCacheIfNeeded(dark)), Outcome::recognized);
    EXPECT_EQ(store->rows.value(dark.id()), QStringLiteral("Evening weather report"));

    // The pipeline hands over the image it has already loaded; the file is not read again.
    const auto given = fixtures::renderLines({QStringLiteral("Garden workshop invoice")}, {900, 100});
    const auto other = blankFile(QStringLiteral("other.png"));
    EXPECT_EQ(blockingWait(service->recognizeAndCacheIfNeeded(other, given.image)), Outcome::recognized);
    EXPECT_EQ(store->rows.value(other.id()), QStringLiteral("Garden workshop invoice"));
}

TEST_F(OCRServiceTest, AScreenshotWithoutTextIsStoredEmptyAndNotRecognisedAgain) {
    const auto source = blankFile(QStringLiteral("blank.png"));
    EXPECT_EQ(blockingWait(service->recognizeAndCacheIfNeeded(source)), Outcome::recognized);
    ASSERT_TRUE(store->rows.contains(source.id()));
    EXPECT_EQ(store->rows.value(source.id()), QString());
    EXPECT_EQ(logs->messages(SystemLogType::error, QStringLiteral("[OCR] Text recognition failed for ")).size(), 1);

    EXPECT_TRUE(blockingWait(service->hasCachedText(source.id())));
    EXPECT_FALSE(blockingWait(service->cachedText(source.id())).has_value());
    EXPECT_EQ(blockingWait(service->cachedTexts({source.id()})), (QHash<QString, QString>{{source.id(), QString()}}));
    const auto useful = blockingWait(service->usefulTextAssetIDs(EmbeddingCatalogSnapshot::available({source.id()})));
    EXPECT_TRUE(useful.isAvailable);
    EXPECT_TRUE(useful.ids.isEmpty());
    EXPECT_EQ(blockingWait(service->recognizeAndCacheIfNeeded(source)), Outcome::alreadyCached);
    EXPECT_EQ(recognizer->calls.load(), 1);
}

TEST_F(OCRServiceTest, AnImageThatCannotBeLoadedStoresNothing) {
    const ScreenshotSource missing(CustomAsset(QUrl::fromLocalFile(path(QStringLiteral("gone.png")))));
    EXPECT_EQ(blockingWait(service->recognizeAndCacheIfNeeded(missing)), Outcome::imageNotLoaded);
    EXPECT_TRUE(store->rows.isEmpty());
    EXPECT_EQ(store->calls[FakeTextStore::write], 0);
    EXPECT_EQ(recognizer->calls.load(), 0);
    EXPECT_EQ(logs->messages(SystemLogType::error, QStringLiteral("[OCR] Failed to load image for OCR: ")).size(), 1);
}

TEST_F(OCRServiceTest, CancelledRecognitionStoresNothing) {
    const auto source = textFile({QStringLiteral("Budget review")}, QStringLiteral("a.png"));
    CancellationSource before;
    before.cancel();
    EXPECT_EQ(blockingWait(service->recognizeAndCacheIfNeeded(source, std::nullopt, before.token())), Outcome::cancelled);
    EXPECT_EQ(recognizer->calls.load(), 0);

    // Cancelled while the recogniser runs: it stops and nothing is written, in or out of a session.
    const auto session = service->beginSession();
    CancellationSource during;
    recognizer->beforeRecognition = [&] { during.cancel(); };
    EXPECT_EQ(blockingWait(service->recognizeAndCacheIfNeeded(source, std::nullopt, during.token())), Outcome::cancelled);
    EXPECT_EQ(recognizer->calls.load(), 1);
    EXPECT_TRUE(store->rows.isEmpty());
    EXPECT_EQ(store->calls[FakeTextStore::write], 0);
    EXPECT_EQ(service->sessionEntry(source.id()), OCRService::SessionEntry::absent());
    service->endSession(session);
}

TEST_F(OCRServiceTest, ARecognitionFailureStoresNothing) {
    recognizer->failWith = QStringLiteral("model missing");
    const auto source = textFile({QStringLiteral("Budget review")}, QStringLiteral("a.png"));
    EXPECT_EQ(blockingWait(service->recognizeAndCacheIfNeeded(source)), Outcome::failed);
    EXPECT_TRUE(store->rows.isEmpty());
}

TEST_F(OCRServiceTest, AReadErrorNeverLetsAnEmptyTextReplaceAStoredOne) {
    const auto blank = blankFile(QStringLiteral("blank.png"));
    store->rows.insert(blank.id(), QStringLiteral("text read last week"));
    store->failing.insert(FakeTextStore::read);
    EXPECT_EQ(blockingWait(service->recognizeAndCacheIfNeeded(blank)), Outcome::notStored);
    EXPECT_EQ(store->rows.value(blank.id()), QStringLiteral("text read last week"));
    EXPECT_EQ(store->calls[FakeTextStore::write], 0);

    // Real text may still be written.
    const auto text = textFile({QStringLiteral("Village library")}, QStringLiteral("t.png"));
    EXPECT_EQ(blockingWait(service->recognizeAndCacheIfNeeded(text)), Outcome::recognized);
    EXPECT_EQ(store->rows.value(text.id()), QStringLiteral("Village library"));
}

TEST_F(OCRServiceTest, AFailedWriteIsLoggedAndReportedAsNotCached) {
    store->failing.insert(FakeTextStore::write);
    const auto text = textFile({QStringLiteral("Village library")}, QStringLiteral("t.png"));
    EXPECT_EQ(blockingWait(service->recognizeAndCacheIfNeeded(text)), Outcome::notStored);
    EXPECT_EQ(logs->messages(SystemLogType::error, QStringLiteral("[OCR] OCR cache save failed: ")).size(), 1);
    const auto blank = blankFile(QStringLiteral("blank.png"));
    EXPECT_EQ(blockingWait(service->recognizeAndCacheIfNeeded(blank)), Outcome::notStored);
    EXPECT_EQ(logs->messages(SystemLogType::error, QStringLiteral("[OCR] OCR cache save empty failed: ")).size(), 1);
}

TEST_F(OCRServiceTest, RecognitionsRunInParallelOnePerRecognitionThread) {
    const int threads = OCRService::recognitionThreadCount();
    auto gated = std::make_shared<GatedRecognizer>(threads + 1);
    OCRService parallel(store, gated);
    QImage image(320, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    QList<ScreenshotSource> sources;
    std::vector<QCoro::Task<Outcome>> tasks;
    for (int i = 0; i <= threads; ++i) {
        sources << blankFile(QStringLiteral("s%1.png").arg(i));
        tasks.push_back(parallel.recognizeAndCacheIfNeeded(sources.back(), image));
    }

    // Every permit is taken and held; the one recognition too many waits for a permit.
    blockingWait(gated->started(threads - 1));
    EXPECT_EQ(gated->runningCount(), threads);
    EXPECT_EQ(gated->enteredCount(), threads);

    // One ends: its permit goes to the waiting recognition.
    gated->release(1);
    blockingWait(gated->started(threads));
    EXPECT_EQ(gated->enteredCount(), threads + 1);
    EXPECT_EQ(gated->maxRunningCount(), threads);

    gated->release(threads);
    for (auto& task : tasks) EXPECT_EQ(blockingWait(std::move(task)), Outcome::recognized);
    for (const auto& source : sources) EXPECT_EQ(store->rows.value(source.id()), GatedRecognizer::text());
}

TEST(OCRServiceThreads, OneRecognitionThreadPerCoreFromOneToTwelve) {
    const std::pair<int, int> cases[] = {{-1, 1}, {0, 1}, {1, 1}, {2, 2}, {11, 11}, {12, 12}, {13, 12}, {64, 12}};
    for (const auto& [cores, expected] : cases)
        EXPECT_EQ(OCRService::recognitionThreadCount(cores), expected) << cores << " cores";
}

TEST_F(OCRServiceTest, ThinFirstPassesAreReadAgainAtHigherResolution) {
    // A 3000 × 2000 screenshot with small text; the pipeline hands over a 300 × 200 copy on which
    // the text is unreadable.
    QImage full(3000, 2000, QImage::Format_RGB32);
    full.fill(Qt::white);
    {
        const auto lines = fixtures::renderLines({QStringLiteral("Quarterly finance summary"),
                                                  QStringLiteral("Payment schedule for the harbor office")},
                                                 {1200, 160}, false, 26);
        QPainter p(&full);
        p.drawImage(QPoint(900, 900), lines.image);
    }
    const auto source = fileSource(full, QStringLiteral("large.png"));
    const QImage small = full.scaled(300, 200, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    EXPECT_EQ(blockingWait(service->recognizeAndCacheIfNeeded(source, small)), Outcome::recognized);
    EXPECT_EQ(store->rows.value(source.id()),
              QStringLiteral("Quarterly finance summary Payment schedule for the harbor office"));
    ASSERT_EQ(recognizer->sizes.size(), 2);
    EXPECT_EQ(recognizer->sizes[0], QSize(300, 200));
    EXPECT_EQ(recognizer->sizes[1], QSize(3000, 2000));
    EXPECT_EQ(logs->messages(SystemLogType::debug, QStringLiteral("Retrying OCR at up to 3000 pixels after a first pass with ")).size(), 1);
    EXPECT_EQ(logs->messages(SystemLogType::debug, QStringLiteral("Higher-resolution OCR retry recovered 64 characters")).size(), 1);
}

TEST_F(OCRServiceTest, TheSecondPassIsSkippedWhenItCannotHelp) {
    // Enough text in the first pass (35 characters).
    QImage readable(3000, 2000, QImage::Format_RGB32);
    readable.fill(Qt::white);
    {
        QPainter p(&readable);
        p.drawImage(QPoint(100, 100), fixtures::renderLines({QStringLiteral("Weekly planning meeting notes today")},
                                                            {2800, 400}, false, 110).image);
    }
    const auto big = fileSource(readable, QStringLiteral("big.png"));
    EXPECT_EQ(blockingWait(service->recognizeAndCacheIfNeeded(big, readable.scaled(1200, 800))), Outcome::recognized);
    EXPECT_EQ(recognizer->calls.load(), 1);

    // Long side not above 1600.
    const auto mid = blankFile(QStringLiteral("mid.png"), {1500, 1000});
    QImage midCopy(750, 500, QImage::Format_RGB32);
    midCopy.fill(Qt::white);
    EXPECT_EQ(blockingWait(service->recognizeAndCacheIfNeeded(mid, midCopy)), Outcome::recognized);
    EXPECT_EQ(recognizer->calls.load(), 2);

    // First pass already at the source's size.
    const auto native = blankFile(QStringLiteral("native.png"), {1920, 1080});
    EXPECT_EQ(blockingWait(service->recognizeAndCacheIfNeeded(native)), Outcome::recognized);
    EXPECT_EQ(recognizer->calls.load(), 3);
    EXPECT_EQ(recognizer->sizes.last(), QSize(1920, 1080));
}

TEST(OCRServiceRetryTarget, Table) {
    struct Case {
        double w, h;
        std::optional<int> expected;
    };
    for (const Case& c : {Case{3000, 2000, 3000}, Case{10000, 10000, 4096}, Case{20000, 500, 8192}, Case{1920, 1080, 1920},
                          Case{9000, 9000, 4096}, Case{0, 100, std::nullopt}, Case{-5, 100, std::nullopt},
                          Case{std::numeric_limits<double>::infinity(), 100, std::nullopt},
                          Case{std::nan(""), 100, std::nullopt}, Case{1, 1, 1}}) {
        EXPECT_EQ(OCRService::ocrRetryTargetLongSide(c.w, c.h), c.expected) << c.w << "x" << c.h;
    }
}

TEST_F(OCRServiceTest, SessionsServeReadsFromTheirCopy) {
    store->rows = {{QStringLiteral("a"), QStringLiteral("alpha")}, {QStringLiteral("b"), QString()}};
    const auto session = service->beginSession();
    blockingWait(service->preloadCachedText({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, session));
    EXPECT_EQ(service->sessionEntryCount(), 2);
    EXPECT_EQ(logs->messages(SystemLogType::debug, QStringLiteral("Session: Pre-loading OCR for 3 assets")).size(), 1);
    EXPECT_EQ(logs->messages(SystemLogType::debug, QStringLiteral("Session: Pre-loaded 2 cached entries")).size(), 1);

    EXPECT_TRUE(blockingWait(service->hasCachedText(QStringLiteral("a"))));
    EXPECT_TRUE(blockingWait(service->hasCachedText(QStringLiteral("b"))));
    EXPECT_EQ(blockingWait(service->cachedText(QStringLiteral("a"))), QStringLiteral("alpha"));
    EXPECT_FALSE(blockingWait(service->cachedText(QStringLiteral("b"))).has_value());
    EXPECT_EQ(store->calls[FakeTextStore::read], 0);

    // "c" has no row: one read, then answered from the copy.
    EXPECT_FALSE(blockingWait(service->hasCachedText(QStringLiteral("c"))));
    EXPECT_FALSE(blockingWait(service->hasCachedText(QStringLiteral("c"))));
    EXPECT_EQ(store->calls[FakeTextStore::read], 1);
    EXPECT_EQ(service->sessionEntry(QStringLiteral("c")), OCRService::SessionEntry::absent());

    // Removing during a session answers false without a read.
    blockingWait(service->removeCachedText(QStringLiteral("a")));
    EXPECT_FALSE(blockingWait(service->hasCachedText(QStringLiteral("a"))));
    EXPECT_EQ(store->calls[FakeTextStore::read], 1);

    // Batch reads neither use nor fill the copy.
    store->rows.insert(QStringLiteral("d"), QStringLiteral("delta"));
    EXPECT_EQ(blockingWait(service->cachedTexts({QStringLiteral("d")})).value(QStringLiteral("d")), QStringLiteral("delta"));
    EXPECT_FALSE(service->sessionEntry(QStringLiteral("d")).has_value());
    service->endSession(session);
}

TEST_F(OCRServiceTest, TheLastSessionToEndEmptiesTheCopy) {
    store->rows = {{QStringLiteral("a"), QStringLiteral("alpha")}};
    const auto first = service->beginSession();
    const quint64 generation = service->sessionGeneration();
    const auto second = service->beginSession();
    EXPECT_EQ(service->sessionGeneration(), generation);
    blockingWait(service->preloadCachedText({QStringLiteral("a")}, second));

    service->endSession(OCRService::SessionToken{QUuid::createUuid()});
    EXPECT_EQ(service->sessionEntryCount(), 1);
    service->endSession(first);
    EXPECT_EQ(service->sessionEntryCount(), 1);
    service->endSession(second);
    EXPECT_EQ(service->sessionEntryCount(), 0);
    EXPECT_FALSE(service->hasOpenSession());
    EXPECT_EQ(logs->messages(SystemLogType::debug, QStringLiteral("Session: Ended final lease and flushed 1 cached entries")).size(), 1);

    // Outside a session nothing is kept.
    EXPECT_TRUE(blockingWait(service->hasCachedText(QStringLiteral("a"))));
    EXPECT_EQ(service->sessionEntryCount(), 0);
    service->beginSession();
    EXPECT_EQ(service->sessionGeneration(), generation + 1);
}

TEST_F(OCRServiceTest, APreloadThatFinishesAfterAClearAddsNothing) {
    store->rows = {{QStringLiteral("a"), QStringLiteral("alpha")}};
    const auto session = service->beginSession();
    auto gate = store->hold(FakeTextStore::readMany);
    auto preload = service->preloadCachedText({QStringLiteral("a")}, session);
    ASSERT_EQ(gate->waiterCount(), 1u);
    blockingWait(service->clearAllCachedText());
    store->rows.insert(QStringLiteral("a"), QStringLiteral("alpha again"));
    gate->open();
    blockingWait(std::move(preload));
    EXPECT_EQ(service->sessionEntryCount(), 0);
    EXPECT_FALSE(service->hasOpenSession());
    service->endSession(session); // already closed by the clear: nothing to remove
    EXPECT_EQ(service->sessionEntryCount(), 0);
}

TEST_F(OCRServiceTest, APreloadThatFinishesAfterTheLastSessionEndedAddsNothing) {
    store->rows = {{QStringLiteral("a"), QStringLiteral("alpha")}};
    const auto session = service->beginSession();
    auto gate = store->hold(FakeTextStore::readMany);
    auto preload = service->preloadCachedText({QStringLiteral("a")}, session);
    service->endSession(session);
    const auto next = service->beginSession();
    gate->open();
    blockingWait(std::move(preload));
    EXPECT_EQ(service->sessionEntryCount(), 0);
    service->endSession(next);
}

TEST_F(OCRServiceTest, AReadFromAnEarlierSessionRoundIsNotRecorded) {
    store->rows = {{QStringLiteral("a"), QStringLiteral("alpha")}};
    const auto first = service->beginSession();
    auto gate = store->hold(FakeTextStore::read);
    auto read = service->hasCachedText(QStringLiteral("a"));
    service->endSession(first);
    const auto second = service->beginSession();
    gate->open();
    EXPECT_TRUE(blockingWait(std::move(read)));
    EXPECT_FALSE(service->sessionEntry(QStringLiteral("a")).has_value());

    // The same read within one round is recorded.
    auto sameRound = service->hasCachedText(QStringLiteral("a"));
    EXPECT_TRUE(blockingWait(std::move(sameRound)));
    EXPECT_EQ(service->sessionEntry(QStringLiteral("a")), OCRService::SessionEntry::stored(QStringLiteral("alpha")));
    service->endSession(second);
}

TEST_F(OCRServiceTest, RecognitionDuringASessionRecordsTheTextAndClearIsRespected) {
    const auto source = textFile({QStringLiteral("Kitchen inventory")}, QStringLiteral("k.png"));
    const auto session = service->beginSession();
    blockingWait(service->preloadCachedText({source.id()}, session));
    EXPECT_EQ(blockingWait(service->recognizeAndCacheIfNeeded(source)), Outcome::recognized);
    EXPECT_EQ(service->sessionEntry(source.id()), OCRService::SessionEntry::stored(QStringLiteral("Kitchen inventory")));

    blockingWait(service->clearAllCachedText());
    EXPECT_TRUE(store->rows.isEmpty());
    EXPECT_EQ(service->sessionEntryCount(), 0);
    EXPECT_FALSE(blockingWait(service->hasCachedText(source.id())));
}

TEST_F(OCRServiceTest, CatalogueAndUsefulTextIDs) {
    QSet<QString> ids;
    for (int i = 0; i < 1001; ++i) {
        const QString id = QStringLiteral("id%1").arg(i, 4, 10, QLatin1Char('0'));
        ids.insert(id);
        if (i % 3 == 0) store->rows.insert(id, QStringLiteral("some text"));
        else if (i % 3 == 1) store->rows.insert(id, QStringLiteral(" \n\t "));
    }
    const auto catalog = blockingWait(service->cachedTextCatalog());
    EXPECT_TRUE(catalog.isAvailable);
    EXPECT_EQ(catalog.ids.size(), 668);

    const auto useful = blockingWait(service->usefulTextAssetIDs(EmbeddingCatalogSnapshot::available(ids)));
    EXPECT_TRUE(useful.isAvailable);
    EXPECT_EQ(useful.ids.size(), 334);
    EXPECT_TRUE(useful.ids.contains(QStringLiteral("id0000")));
    EXPECT_FALSE(useful.ids.contains(QStringLiteral("id0001")));
    EXPECT_EQ(store->batchSizes, (QList<qsizetype>{500, 500, 1}));

    EXPECT_EQ(blockingWait(service->usefulTextAssetIDs(EmbeddingCatalogSnapshot::unavailable())),
              EmbeddingCatalogSnapshot::unavailable());
    EXPECT_EQ(blockingWait(service->usefulTextAssetIDs(EmbeddingCatalogSnapshot::available({}))),
              EmbeddingCatalogSnapshot::available({}));

    store->failing = {FakeTextStore::readMany, FakeTextStore::all};
    EXPECT_EQ(blockingWait(service->usefulTextAssetIDs(EmbeddingCatalogSnapshot::available(ids))),
              EmbeddingCatalogSnapshot::unavailable());
    EXPECT_EQ(blockingWait(service->cachedTextCatalog()), EmbeddingCatalogSnapshot::unavailable());
    EXPECT_TRUE(blockingWait(service->cachedTexts({QStringLiteral("id0000")})).isEmpty());
    EXPECT_EQ(logs->messages(SystemLogType::error, QStringLiteral("[OCR] OCR cache useful text catalog failed: disk I/O error")).size(), 1);
    EXPECT_EQ(logs->messages(SystemLogType::error, QStringLiteral("[OCR] OCR cache get all keys failed: ")).size(), 1);
    EXPECT_EQ(logs->messages(SystemLogType::error, QStringLiteral("[OCR] OCR cache batch read failed: ")).size(), 1);
}

TEST_F(OCRServiceTest, StorageFailuresOfReadsAndWritesTurnIntoNeutralAnswers) {
    store->rows = {{QStringLiteral("a"), QStringLiteral("alpha")}};
    store->failing = {FakeTextStore::read, FakeTextStore::remove, FakeTextStore::removeAll};
    EXPECT_FALSE(blockingWait(service->hasCachedText(QStringLiteral("a"))));
    EXPECT_FALSE(blockingWait(service->cachedText(QStringLiteral("a"))).has_value());
    blockingWait(service->removeCachedText(QStringLiteral("a")));
    blockingWait(service->clearAllCachedText());
    EXPECT_EQ(store->rows.size(), 1);
    EXPECT_EQ(logs->messages(SystemLogType::error, QStringLiteral("[OCR] OCR cache read failed: ")).size(), 1);
    EXPECT_EQ(logs->messages(SystemLogType::error, QStringLiteral("[OCR] OCR cache remove failed: ")).size(), 1);
    EXPECT_EQ(logs->messages(SystemLogType::error, QStringLiteral("[OCR] OCR cache clear failed: ")).size(), 1);
}

TEST_F(OCRServiceTest, EveryStoredOrRemovedTextIsPostedAsAChange) {
    OCRTextChanges changes;
    const auto text = textFile({QStringLiteral("Village library")}, QStringLiteral("t.png"));
    const auto blank = blankFile(QStringLiteral("blank.png"));
    EXPECT_EQ(blockingWait(service->recognizeAndCacheIfNeeded(text)), Outcome::recognized);
    EXPECT_EQ(blockingWait(service->recognizeAndCacheIfNeeded(blank)), Outcome::recognized);
    EXPECT_EQ(blockingWait(service->recognizeAndCacheIfNeeded(text)), Outcome::alreadyCached);
    // The file was edited in place: its row goes and it is recognised again.
    blockingWait(service->removeCachedText(text.id()));
    EXPECT_EQ(blockingWait(service->recognizeAndCacheIfNeeded(text)), Outcome::recognized);
    // A row cloned behind the service.
    service->forgetSessionEntry(blank.id());
    blockingWait(service->clearAllCachedText());

    const QList<std::optional<QStringList>> expected{QStringList{text.id()}, QStringList{blank.id()},
                                                     QStringList{text.id()}, QStringList{text.id()},
                                                     QStringList{blank.id()}, std::nullopt};
    EXPECT_EQ(changes.posted, expected);
}

TEST_F(OCRServiceTest, NothingIsPostedWhenNoTextWasStoredOrRemoved) {
    OCRTextChanges changes;
    store->rows = {{QStringLiteral("a"), QStringLiteral("alpha")}};
    store->failing = {FakeTextStore::write, FakeTextStore::remove, FakeTextStore::removeAll};
    const auto text = textFile({QStringLiteral("Village library")}, QStringLiteral("t.png"));
    EXPECT_EQ(blockingWait(service->recognizeAndCacheIfNeeded(text)), Outcome::notStored);
    EXPECT_EQ(blockingWait(service->recognizeAndCacheIfNeeded(blankFile(QStringLiteral("blank.png")))),
              Outcome::notStored);
    blockingWait(service->removeCachedText(QStringLiteral("a")));
    blockingWait(service->clearAllCachedText());
    recognizer->failWith = QStringLiteral("model missing");
    store->failing.clear();
    EXPECT_EQ(blockingWait(service->recognizeAndCacheIfNeeded(text)), Outcome::failed);
    EXPECT_TRUE(changes.posted.isEmpty());
}

TEST_F(OCRServiceTest, TheSourceSizeComesFromPhotosOrTheFileHeader) {
    using library::PhotosAsset;
    EXPECT_EQ(OCRService::sourcePixelSize(ScreenshotSource(PhotosAsset{QStringLiteral("A1"), std::nullopt, 2880, 1800})),
              QSize(2880, 1800));
    EXPECT_FALSE(OCRService::sourcePixelSize(ScreenshotSource(PhotosAsset{QStringLiteral("A2"), std::nullopt, 0, 1800}))
                     .has_value());
    EXPECT_EQ(OCRService::sourcePixelSize(blankFile(QStringLiteral("f.png"), {1700, 900})), QSize(1700, 900));
    EXPECT_FALSE(OCRService::sourcePixelSize(
                     ScreenshotSource(CustomAsset(QUrl::fromLocalFile(path(QStringLiteral("none.png"))))))
                     .has_value());
}

TEST_F(OCRServiceTest, ASecondPassNeedsFewerThanThirtyCharactersTrimmed) {
    const auto source = blankFile(QStringLiteral("big.png"), {3000, 2000});
    const QString twentyNine = QStringLiteral("  ") + QString(29, QLatin1Char('x')) + QStringLiteral(" \n");
    const QString thirty = QString(30, QLatin1Char('x'));
    EXPECT_EQ(blockingWait(service->recognizeWithHigherResolutionRetry(thirty, source, 1200)), thirty);
    EXPECT_EQ(recognizer->calls.load(), 0);
    // The retry finds nothing better on the blank full-size image: the first pass stands.
    EXPECT_EQ(blockingWait(service->recognizeWithHigherResolutionRetry(twentyNine, source, 1200)), twentyNine);
    EXPECT_EQ(recognizer->calls.load(), 1);
    EXPECT_EQ(recognizer->sizes.last(), QSize(3000, 2000));
    // No first-pass text at all also retries; a first pass at the source's size does not.
    EXPECT_FALSE(blockingWait(service->recognizeWithHigherResolutionRetry(std::nullopt, source, 1200)).has_value());
    EXPECT_EQ(recognizer->calls.load(), 2);
    EXPECT_FALSE(blockingWait(service->recognizeWithHigherResolutionRetry(std::nullopt, source, 3000)).has_value());
    EXPECT_EQ(recognizer->calls.load(), 2);
}
