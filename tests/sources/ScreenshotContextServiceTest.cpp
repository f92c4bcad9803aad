/*
 * Tests how a screenshot is given the context of a window capture made near its creation, and how
 * that context is stored, read, removed and announced. A capture is buffered by the rig's
 * `service`; `captureContext` looks for one close enough in time, takes it out of the buffer and
 * writes it as JSON to a real SQLite cache. The tests read the raw text as well as the parsed
 * context, so the stored format is pinned too. Change notifications are collected in `posted`, and
 * failures are checked through the log.
 */
#include "CaptureServiceRig.h"

#include "core/NotificationCenter.h"
#include "core/RecordJSON.h"
#include "library/AppNotifications.h"
#include "library/SQLiteCacheService.h"
#include "sources/ScreenshotContextService.h"

#include <QDir>

#include <gtest/gtest.h>

namespace glimmerdeck::sources::rigs {
namespace {

using namespace std::chrono_literals;

const QString kTable = ScreenshotContextService::tableName;
const QString kAsset = QStringLiteral("/home/ann/Pictures/Screenshots/Screenshot 1.png");
const QString kOther = QStringLiteral("/home/ann/Pictures/Screenshots/Screenshot 2.png");

// Seconds since 2001-01-01 UTC, as the stored records write dates.
qint64 referenceSeconds(const QDateTime& date) {
    // Integer division drops the milliseconds, so a fraction has to be written into the expected
    // text separately.
    return (date.toMSecsSinceEpoch() - RecordJSON::kReferenceDateMSecsSince1970) / 1000;
}

// Joins the capture rig with a context service over a database file in the test's own directory.
// `cache` has to outlive `contexts`, which is built on it.
class ScreenshotContextServiceTest : public CaptureServiceRig {
protected:
    void SetUp() override {
        CaptureServiceRig::SetUp();
        cache = std::make_unique<library::SQLiteCacheService>(path(QStringLiteral("cache.sqlite")));
        // The capture service is passed as a function, so `service` is looked up when it is needed
        // rather than at construction.
        contexts = std::make_unique<ScreenshotContextService>(
            *cache, guard, [this]() -> ActiveWindowCaptureService& { return *service; });
        observation = NotificationCenter::defaultCenter().addObserver(
            library::AppNotification::searchMetadataDidChange, nullptr, &receiver,
            [this](const Notification& n) { posted.append(n.userInfo); });
        openGates();
    }
    // Runs against the order of set-up: the observer goes first, so nothing more is appended to
    // `posted`, then the context service before the cache it works on, and last the rig that owns
    // `guard` and `service`.
    void TearDown() override {
        observation.reset();
        contexts.reset();
        cache.reset();
        CaptureServiceRig::TearDown();
    }

    std::optional<QString> storedText(const QString& assetId) { return blockingWait(cache->getString(assetId, kTable)); }
    void store(const QString& assetId, const QString& text) { blockingWait(cache->setString(text, assetId, kTable)); }
    void capture(const QString& assetId, const QDateTime& time) { blockingWait(contexts->captureContext(assetId, time)); }
    // Delivers events already queued for this thread before returning the list, so an announcement
    // that travels through the event queue is included. The list is not cleared and grows over the
    // whole test.
    QList<QVariantMap> notifications() {
        QCoreApplication::sendPostedEvents();
        return posted;
    }

    std::unique_ptr<library::SQLiteCacheService> cache;
    std::unique_ptr<ScreenshotContextService> contexts;
    QObject receiver;
    NotificationObservation observation;
    QList<QVariantMap> posted;
};

// The capture is at 1.5 s and the screenshot at 3 s, near enough to match. The stored timestamp is
// that of the capture.
TEST_F(ScreenshotContextServiceTest, TheMatchedCaptureIsStoredWithItsKeysAndAnnounced) {
    const auto chrome = application(11, "Google Chrome", "Google-chrome", 300);
    provider->setFrontmost(chrome);
    provider->setRunning({chrome});
    runner->answer(Browsers::config(QStringLiteral("google chrome"))->urlScript, QStringLiteral("https://a.example.com/x"));
    captureAt(1500ms);
    capture(kAsset, kStart.addSecs(3));
    // `%1` is the whole second and `.5` the rest of 1500 ms. Slashes in the address are escaped,
    // and the absent window title leaves no key behind.
    EXPECT_EQ(storedText(kAsset), QStringLiteral(R"({"timestamp":%1.5,"appName":"Google Chrome","bundleIdentifier":"Google-chrome",)"
                                                 R"("url":"https:\/\/a.example.com\/x","captureSource":"matchedFolderEvent"})")
                                      .arg(referenceSeconds(kStart.addSecs(1))));
    const ScreenshotContext expected{kStart.addMSecs(1500), QStringLiteral("Google Chrome"), QStringLiteral("Google-chrome"),
                                     QStringLiteral("https://a.example.com/x"), std::nullopt,
                                     ScreenshotContextCaptureSource::matchedFolderEvent};
    EXPECT_EQ(blockingWait(contexts->context(kAsset)), expected);
    EXPECT_EQ(notifications(), (QList<QVariantMap>{{{library::AppNotificationKey::assetIds, QStringList{kAsset}}}}));
    // A match uses the capture up, so it cannot be given to another screenshot.
    EXPECT_TRUE(service->capturedWindows().captures.empty());
}

// A record with no `captureSource` reads as if it were absent, both singly and in a batch, and
// does not block a new capture from being stored.
TEST_F(ScreenshotContextServiceTest, AContextWithoutCaptureSourceDoesNotCountAndIsOverwritten) {
    store(kAsset, QStringLiteral(R"({"timestamp":700000000})"));
    store(kOther, QStringLiteral(R"({"timestamp":700000000.25,"appName":"Files","captureSource":"matchedFolderEvent"})"));
    EXPECT_EQ(blockingWait(contexts->context(kAsset)), std::nullopt);
    // Ids without a usable context are left out of the result instead of being mapped to an empty
    // one: kAsset lacks the source and the third id has no row.
    const auto all = blockingWait(contexts->cachedContexts({kAsset, kOther, QStringLiteral("photos://none")}));
    EXPECT_EQ(all.keys(), QList<QString>{kOther});
    EXPECT_EQ(all.value(kOther).appName, QStringLiteral("Files"));
    // The stored fraction survives at millisecond precision: 700000000.25 s becomes 700000000250
    // ms.
    EXPECT_EQ(all.value(kOther).timestamp,
              QDateTime::fromMSecsSinceEpoch(RecordJSON::kReferenceDateMSecsSince1970 + 700000000250LL, Qt::UTC));

    provider->setFrontmost(application(7, "Terminal", "Gnome-terminal", 100));
    captureAt(1s);
    capture(kAsset, kStart.addSecs(1));
    EXPECT_EQ(storedText(kAsset),
              QStringLiteral(R"({"timestamp":%1,"appName":"Terminal","bundleIdentifier":"Gnome-terminal","windowTitle":"Terminal",)"
                             R"("captureSource":"matchedFolderEvent"})")
                  .arg(referenceSeconds(kStart.addSecs(1))));
}

// Unlike a missing source, an unrecognised one makes the read fail. The caller still gets no
// context, but the failure is logged.
TEST_F(ScreenshotContextServiceTest, AnUnknownCaptureSourceIsAFailedReadThatIsLogged) {
    store(kAsset, QStringLiteral(R"({"timestamp":700000000,"captureSource":"clipboard"})"));
    EXPECT_EQ(blockingWait(contexts->context(kAsset)), std::nullopt);
    const QStringList lines = logs->messages();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& line) {
        return line.startsWith(QStringLiteral("Failed to get context: "));
    })) << lines.join(QLatin1Char('\n')).toStdString();

    // The capture goes on as if nothing were stored.
    provider->setFrontmost(application(7, "Terminal", "Gnome-terminal", 100));
    captureAt(1s);
    capture(kAsset, kStart.addSecs(1));
    // This list still holds the earlier lines; the different prefix tells the check made by
    // `captureContext` from the failed read above.
    const QStringList later = logs->messages();
    EXPECT_TRUE(std::any_of(later.begin(), later.end(), [](const QString& line) {
        return line.startsWith(QStringLiteral("Failed to check existing context: "));
    }));
    EXPECT_TRUE(blockingWait(contexts->context(kAsset)).has_value());
}

// The steps run in order on the same buffer and cache, so each depends on what the earlier ones
// left. A gap of 5 s matches and one of 6 s does not.
TEST_F(ScreenshotContextServiceTest, WhichCaptureAScreenshotGets) {
    provider->setFrontmost(application(7, "Terminal", "Gnome-terminal", 100));
    struct Step {
        const char* what;
        std::function<void()> arrange;
        QString assetId;
        qint64 createdMsecs; // the screenshot's creation, from the start
        bool stored;
        std::size_t buffered; // captures left afterwards
    };
    // The capture at 10 s survives the first step and is taken in the second. The one at 20 s is
    // left alone by kAsset, which already has a context, then goes to kOther at 21 s, leaving none
    // for the asset at 19 s.
    const Step steps[] = {
        {"6 s before the capture: none", [this] { captureAt(10s); }, kAsset, 4'000, false, 1},
        {"5 s before it: taken", [] {}, kAsset, 5'000, true, 0},
        {"a counted context stays; the capture stays for another asset", [this] { captureAt(20s); }, kAsset, 20'000, false, 1},
        {"two assets near one capture: the first takes it", [] {}, kOther, 21'000, true, 0},
        {"the second finds nothing", [] {}, QStringLiteral("/x/third.png"), 19'000, false, 0},
        {"during onboarding nothing is taken",
         [this] {
             // The capture is made before onboarding is switched on, so there is one in the buffer
             // to be left untaken.
             captureAt(30s);
             guard->setOnboardingActive(true);
         },
         QStringLiteral("/x/fourth.png"), 30'000, false, 1},
    };
    for (const Step& step : steps) {
        step.arrange();
        // Compares the text before and after, because in the third step kAsset has a context
        // already and mere presence would prove nothing.
        const auto before = storedText(step.assetId);
        capture(step.assetId, kStart.addMSecs(step.createdMsecs));
        EXPECT_EQ(storedText(step.assetId) != before, step.stored) << step.what;
        EXPECT_EQ(service->capturedWindows().captures.size(), step.buffered) << step.what;
    }
    EXPECT_TRUE(logs->messages().contains(QStringLiteral("🎯 ScreenshotContextService: Onboarding active, skipping context capture")));

    guard->setOnboardingActive(false);
    // Onboarding is off again, so here it is the lack of a creation time that leaves the capture
    // at 30 s in the buffer.
    blockingWait(contexts->captureContext(QStringLiteral("/x/fourth.png"), std::nullopt)); // no creation time
    EXPECT_EQ(service->capturedWindows().captures.size(), 1u);
}

TEST_F(ScreenshotContextServiceTest, RemovingAContextAnnouncesIt) {
    store(kAsset, QStringLiteral(R"({"timestamp":1,"captureSource":"matchedFolderEvent"})"));
    blockingWait(contexts->removeContext(kAsset));
    EXPECT_EQ(storedText(kAsset), std::nullopt);
    EXPECT_EQ(notifications(), (QList<QVariantMap>{{{library::AppNotificationKey::assetIds, QStringList{kAsset}}}}));
    EXPECT_TRUE(logs->messages().contains(QStringLiteral("ScreenshotContextService: Removed captured context for 1 asset")));

    // An empty list means that nothing changed and posts nothing, while no list posts with empty
    // user info. With the removal that makes 1 + 0 + 1 = 2.
    ScreenshotContextService::postSearchMetadataDidChange(QStringList{});
    ScreenshotContextService::postSearchMetadataDidChange(std::nullopt);
    EXPECT_EQ(notifications().size(), 2);
    EXPECT_TRUE(notifications().last().isEmpty()); // any asset may have changed
}

// A directory cannot be opened as a database file, so reads and writes fail. Both calls must end
// normally, with the error in the log and not passed on to the caller.
TEST_F(ScreenshotContextServiceTest, StoreFailuresAreLoggedAndAnEmptyListTouchesNothing) {
    QDir().mkpath(path(QStringLiteral("not-a-database"))); // a folder where the database file should be
    library::SQLiteCacheService broken(path(QStringLiteral("not-a-database")));
    ScreenshotContextService failing(broken, guard, [this]() -> ActiveWindowCaptureService& { return *service; });
    EXPECT_TRUE(blockingWait(failing.cachedContexts({})).isEmpty());
    // Marks the end of the log, so that just the lines of the two failing calls are searched.
    const qsizetype first = logs->messages().size();
    EXPECT_TRUE(blockingWait(failing.cachedContexts({kAsset})).isEmpty());
    blockingWait(failing.removeContext(kAsset));
    const QStringList lines = logSince(first);
    for (const char* prefix : {"Failed to batch load contexts: ", "ScreenshotContextService: Failed to remove captured context: "}) {
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                [&](const QString& line) { return line.startsWith(QString::fromUtf8(prefix)); }))
            << prefix;
    }
    // A removal that failed changed nothing and must not be announced.
    EXPECT_TRUE(notifications().isEmpty());
}

} // namespace
} // namespace glimmerdeck::sources::rigs
