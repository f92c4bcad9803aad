// The model of one detail sheet over real PNG files and the real detail-image coordinator, with the
// other services as seams whose calls wait at gates: late results of a previous screenshot are
// dropped, the presenter's image is released once and never shown again after a move, hiding and
// showing the app loads the image again, and the same-session and related lists are built as asked.
#include "ui/detail/ScreenshotDetailLoader.h"
#include "ui/images/DetailImageCoordinator.h"

#include "support/EventLoopWait.h"
#include "support/LoggedTempRootTest.h"
#include "support/TestGate.h"
#include "support/TestImages.h"

#include "core/GlimmerdeckError.h"
#include "core/TaskHandle.h"
#include "core/VirtualClock.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace glimmerdeck::ui::test {
namespace {

using glimmerdeck::test::TestGate;
using glimmerdeck::test::waitUntil;
using library::ScreenshotSource;
using search::RelatedScreenshotMatchKind;
using search::RelatedScreenshotMatches;
using sources::ActiveWindowInfo;

// One call of a seam: what it was asked, and the gate it waits at (open at once unless held).
struct SeamCall {
    QString assetID;
    // Shared between this record and the suspended coroutine, so the list of calls may reallocate
    // or be cleared while a call still waits. Once a record is cleared, though, the test has no
    // handle left to open that gate, so open the gates of a list before clearing it.
    std::shared_ptr<TestGate> gate;
    void open() const { gate->open(); }
};

// The flag comes by value and counts at the moment of the call: switching a hold flag afterwards
// neither frees a call that already waits nor stops one that has passed. The list is taken by
// reference, so it has to outlive the coroutine; it is a fixture member, and TearDown waits for
// the tasks.
QCoro::Task<> passSeam(std::vector<SeamCall>& calls, QString assetID, bool held) {
    auto gate = std::make_shared<TestGate>();
    if (!held) gate->open();
    // Recorded before the wait, so a test can wait for the list to grow and then knows that the
    // call has been made and which gate holds it.
    calls.push_back(SeamCall{std::move(assetID), gate});
    co_await gate->pass();
}

QStringList idsOf(const QList<ScreenshotSource>& assets) {
    QStringList ids;
    for (const auto& asset : assets) ids.append(asset.id());
    return ids;
}

// Runs the event loop a few turns, for checks that something does not happen.
void settleTurns() {
    // Handles what is pending and does not wait for events still to come, so call it after the
    // thing that could cause the unwanted change has happened, such as an opened gate or a
    // finished task.
    for (int turn = 0; turn < 8; ++turn) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

class ScreenshotDetailLoaderTest : public glimmerdeck::test::LoggedTempRootTest {
protected:
    void SetUp() override {
        LoggedTempRootTest::SetUp();
        DetailImageCoordinator::Configuration configuration;
        configuration.observesSystemEvents = false;
        // The clock is shared with the fixture and no test here advances it, so a slow decode or a
        // long hold at a gate does not use up the limit.
        configuration.clock = clock; // times the coordinator's load limit
        coordinator = std::make_unique<DetailImageCoordinator>(std::move(configuration));
    }

    void TearDown() override {
        // The order matters. The loader goes first, so results let through below find no sheet to
        // change. Then the gates open, because a task held at one could not finish, and the
        // coordinator goes last, because an image call that has just passed its gate still uses
        // it. Gates that a test opened itself are simply opened again.
        loader.reset();
        for (auto* calls : {&imageCalls, &contextCalls, &hiddenCalls, &sittingCalls, &relatedCalls, &resolveCalls}) {
            for (const auto& call : *calls) call.open();
        }
        // The seams and task bodies capture the fixture, so it may not be destroyed while one of
        // them is still running.
        ASSERT_TRUE(waitUntil([&] {
            for (const auto& task : tasks) {
                if (!task->isFinished()) return false;
            }
            return true;
        }));
        glimmerdeck::test::drainBackgroundWork();
        coordinator.reset();
        glimmerdeck::test::drainBackgroundWork();
        LoggedTempRootTest::TearDown();
    }

    // A real PNG, 2800 × 1400, so the detail image comes out fitted to 1400 × 700.
    ScreenshotSource screenshot(const QString& name) {
        const QString file = path(name + QStringLiteral(".png"));
        // The file path is also the id. Asking for the same name again rewrites the same file and
        // gives the same id, which the tests that loop over cases rely on.
        glimmerdeck::test::writeImage(glimmerdeck::test::twoToneImage(2800, 1400), file);
        auto asset = ScreenshotSource::fromAssetId(file);
        EXPECT_TRUE(asset);
        return *asset;
    }
    // A file that ends in .png but holds no image: the coordinator gives nothing for it.
    ScreenshotSource brokenScreenshot(const QString& name) {
        const QString file = path(name + QStringLiteral(".png"));
        // The source itself is still created, since the name and the file are there; the failure
        // shows only when the image is loaded.
        glimmerdeck::test::writeBytes(file, QByteArrayLiteral("not an image"));
        return *ScreenshotSource::fromAssetId(file);
    }
    // The id of a screenshot whose file is gone.
    QString goneID(const QString& name) {
        // Written first and then removed, so the id has the same form as a valid one and differs
        // only in that the lookup finds no file.
        const auto asset = screenshot(name);
        EXPECT_TRUE(QFile::remove(asset.id()));
        return asset.id();
    }

    // The gallery shows the screenshot: the coordinator loads its detail image ahead and keeps it.
    std::optional<QImage> precache(const ScreenshotSource& asset) {
        // The size has to be the one the loader asks for, because the cached image is looked up by
        // screenshot and size. Call this before makeLoader when the test needs the image to be
        // there at creation.
        coordinator->updateVisibleAssets({asset}, ScreenshotDetailLoader::detailImageSize);
        EXPECT_TRUE(waitUntil([&] { return coordinator->cachedImage(asset, ScreenshotDetailLoader::detailImageSize).has_value(); }));
        return coordinator->cachedImage(asset, ScreenshotDetailLoader::detailImageSize);
    }

    // The asynchronous seams are coroutine lambdas that read the captured fixture again after
    // their gate, through the closure object. That closure must therefore stay alive while a call
    // is suspended, even if the loader is gone by then. Their arguments are taken by value for the
    // same reason: a reference could dangle after the wait.
    ScreenshotDetailLoader::Dependencies dependencies() {
        ScreenshotDetailLoader::Dependencies seams;
        seams.image = [this](ScreenshotSource asset, QSizeF size) -> QCoro::Task<std::optional<QImage>> {
            imageSizes.push_back(size);
            co_await passSeam(imageCalls, asset.id(), holdImages);
            // The gate only delays the request. Once it opens, the real coordinator decodes the
            // file, so a held image still ends in a true result, or in none for a broken file.
            co_return co_await coordinator->image(asset, size);
        };
        // Answers at once, without a gate and without a record. An empty imageCalls therefore
        // means that no full load was asked for, even when the cache was consulted.
        seams.cachedImage = [this](const ScreenshotSource& asset, QSizeF size) {
            return coordinator->cachedImage(asset, size);
        };
        seams.sourceContext = [this](ScreenshotSource asset) -> QCoro::Task<std::optional<ActiveWindowInfo>> {
            co_await passSeam(contextCalls, asset.id(), holdContexts);
            // An id without an entry answers with a default-constructed info, not with an empty
            // optional. A loader that shows no context was thus never given an answer, or dropped
            // it; the seam does not report that there was none.
            co_return contexts.value(asset.id());
        };
        seams.hiddenAssets.isHidden = [this](QString assetID) -> QCoro::Task<bool> {
            co_await passSeam(hiddenCalls, assetID, holdHidden);
            // Thrown after the gate, so a test can cancel the load first and let the failure
            // arrive at a cancelled task. The set of hidden ids is likewise read only when the
            // answer is given.
            if (hiddenFailures.contains(assetID)) throw GlimmerdeckError(hiddenFailures.value(assetID));
            co_return hiddenIDs.contains(assetID);
        };
        seams.sittingAssetIDs = [this](QString assetID) -> QCoro::Task<QStringList> {
            co_await passSeam(sittingCalls, assetID, holdSitting);
            co_return sessions.value(assetID);
        };
        seams.relatedScreenshots = [this](QString assetID, ScreenshotSource, int limit)
            -> QCoro::Task<RelatedScreenshotMatches> {
            // The limit is recorded but not applied: the prepared answer comes back whole, however
            // long it is.
            relatedLimits.push_back(limit);
            co_await passSeam(relatedCalls, assetID, holdRelated);
            co_return related.value(assetID);
        };
        return seams;
    }

    // The library lookup of the sheet: an id names a screenshot while its file exists.
    ScreenshotDetailLoader::Resolve resolver() {
        return [this](QString assetID) -> QCoro::Task<std::optional<ScreenshotSource>> {
            // Held by id and not by a single flag, so a test can stop a list of lookups in the
            // middle, for example at the first related id after the session ids have passed.
            co_await passSeam(resolveCalls, assetID, holdResolving.contains(assetID));
            // The file is looked for after the gate, so what counts is whether it exists when the
            // lookup answers.
            co_return ScreenshotSource::fromAssetId(assetID);
        };
    }

    void makeLoader(std::optional<ScreenshotSource> asset, std::optional<QImage> preloaded = std::nullopt) {
        std::optional<ScreenshotDetailLoader::PreloadedImage> handed;
        // The loader gets a copy that shares its pixels with the caller's image. That lets a test
        // see through the reference count whether the loader still holds on to it. The callback
        // counts how often the loader says it is done with the image.
        if (preloaded) handed = ScreenshotDetailLoader::PreloadedImage{*preloaded, [this] { ++releases; }};
        // The new loader is built before the assignment destroys the old one, so for a moment both
        // exist. Signal spies have to be attached after this call, which also means they do not
        // see what the constructor sets.
        loader = std::make_unique<ScreenshotDetailLoader>(dependencies(), std::move(asset), std::move(handed));
    }

    // The tasks the detail view keys by the displayed screenshot, started as it starts them.
    std::shared_ptr<TaskHandle> startLoad(const ScreenshotSource& asset) {
        // Loads through the public entry that takes a ready callback, so imageReadyCount tells
        // whether this load reported its image. startDisplayedLoad passes no callback and leaves
        // the count alone.
        return keep(TaskHandle::start([this, asset](CancellationToken token) {
            return loader->load(asset, [this] { ++imageReadyCount; }, std::move(token));
        }));
    }
    std::shared_ptr<TaskHandle> startDisplayedLoad() {
        return keep(TaskHandle::start([this](CancellationToken token) { return loader->loadDisplayedScreenshot(std::move(token)); }));
    }
    std::shared_ptr<TaskHandle> startRelated(const ScreenshotSource& asset) {
        return keep(TaskHandle::start(
            [this, asset](CancellationToken token) { return loader->loadRelated(asset, resolver(), std::move(token)); }));
    }
    std::shared_ptr<TaskHandle> keep(std::shared_ptr<TaskHandle> task) {
        // Remembered so that TearDown waits for it. Reload tasks are started by the loader itself
        // and do not come through here; the tests push those by hand.
        tasks.push_back(task);
        return task;
    }
    static bool finishes(const std::shared_ptr<TaskHandle>& task) {
        return waitUntil([&] { return task->isFinished(); });
    }

    // Arrow-key stepping or a related pick, as the sheet moves: the old screenshot's state goes first.
    void moveTo(const ScreenshotSource& asset) {
        // Preparing clears the image and its id; setting the asset then raises the image
        // generation, which makes requests still on their way stale. With the second call alone, a
        // test would not cover the clearing.
        loader->prepareForNavigation();
        loader->setDisplayedAsset(asset);
    }

    bool sameImage(const std::optional<QImage>& image, const std::optional<QImage>& expected) const {
        // Compares identity, not pixels: copies of a QImage share a cache key, while a redraw with
        // equal pixels has another one. Two empty optionals count as the same, and the check for
        // an empty image comes before either key is read.
        return image.has_value() == expected.has_value() && (!image || image->cacheKey() == expected->cacheKey());
    }

    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::unique_ptr<DetailImageCoordinator> coordinator;
    std::unique_ptr<ScreenshotDetailLoader> loader;
    std::vector<std::shared_ptr<TaskHandle>> tasks;

    // Each flag is read when its seam is called. Set it before starting the load that should wait,
    // and clear it as soon as that call is recorded if later ones should pass.
    bool holdImages = false;
    bool holdContexts = false;
    bool holdHidden = false;
    bool holdSitting = false;
    bool holdRelated = false;
    QSet<QString> holdResolving;
    // One list per seam, in the order of the calls, which is why the tests can address a request
    // by index: imageCalls[1] is the second full load since the list was last cleared.
    std::vector<SeamCall> imageCalls, contextCalls, hiddenCalls, sittingCalls, relatedCalls, resolveCalls;
    std::vector<QSizeF> imageSizes;
    std::vector<int> relatedLimits;

    QHash<QString, ActiveWindowInfo> contexts;
    QSet<QString> hiddenIDs;
    // Maps an id to the error text thrown in place of an answer. It wins over hiddenIDs, because
    // it is checked first.
    QHash<QString, QString> hiddenFailures;
    QHash<QString, QStringList> sessions;
    QHash<QString, RelatedScreenshotMatches> related;

    int imageReadyCount = 0;
    int releases = 0;
};

ActiveWindowInfo windowOf(const QString& title) {
    // Everything but the title is fixed, the time included, so two calls with the same title give
    // equal values and a test can build the expected info anew.
    return ActiveWindowInfo{title, QStringLiteral("Browser"), QStringLiteral("browser"),
                            QStringLiteral("https://example.org/") + title,
                            QDateTime::fromSecsSinceEpoch(1'700'000'000, QTimeZone::utc()), std::nullopt};
}

TEST_F(ScreenshotDetailLoaderTest, ACachedDetailImageShowsAtCreationAndLoadStartsNoFullLoad) {
    const auto opened = screenshot(QStringLiteral("opened"));
    const auto cached = precache(opened);
    ASSERT_TRUE(cached);

    makeLoader(opened);
    EXPECT_TRUE(sameImage(loader->image(), cached));
    EXPECT_EQ(loader->imageAssetID(), opened.id());
    EXPECT_EQ(loader->currentAssetID(), opened.id());
    EXPECT_TRUE(imageCalls.empty());

    // Attached after creation, so it counts only what the load does. The image shown by the
    // constructor is not in the count.
    QSignalSpy imageChanges(loader.get(), &ScreenshotDetailLoader::imageChanged);
    ASSERT_TRUE(finishes(startLoad(opened)));
    // The ready callback has to run although no full load took place, and the context and the
    // hidden mark are still asked for.
    EXPECT_EQ(imageReadyCount, 1);
    EXPECT_TRUE(imageCalls.empty()); // no full load
    EXPECT_EQ(imageChanges.count(), 0); // the same image again is no change
    EXPECT_EQ(contextCalls.size(), 1u);
    EXPECT_EQ(hiddenCalls.size(), 1u);

    // Nothing cached: nothing shown, and nothing is current yet.
    makeLoader(screenshot(QStringLiteral("uncached")));
    EXPECT_FALSE(loader->image());
    EXPECT_FALSE(loader->imageAssetID());
    EXPECT_FALSE(loader->currentAssetID());
}

TEST_F(ScreenshotDetailLoaderTest, AFullLoadShowsTheDecodedImageAndEndsOnceContextAndMarkHaveAnswered) {
    const auto opened = screenshot(QStringLiteral("opened"));
    contexts.insert(opened.id(), windowOf(QStringLiteral("page")));
    hiddenIDs.insert(opened.id());
    // All three seams are held so that they can be opened one by one. Each step then shows that
    // the task is still waiting for the remaining answers.
    holdImages = holdContexts = holdHidden = true;
    makeLoader(opened);

    const auto task = startLoad(opened);
    // The three requests run side by side.
    ASSERT_TRUE(waitUntil([&] { return imageCalls.size() == 1 && contextCalls.size() == 1 && hiddenCalls.size() == 1; }));
    EXPECT_EQ(imageSizes, std::vector<QSizeF>{QSizeF(1400, 1400)});

    imageCalls[0].open();
    ASSERT_TRUE(waitUntil([&] { return loader->image().has_value(); }));
    // The 2800 × 1400 file is fitted into the requested 1400 × 1400: the smaller of the factors
    // 1400/2800 and 1400/1400 is 0.5, which gives 1400 × 700.
    EXPECT_EQ(loader->image()->size(), QSize(1400, 700));
    EXPECT_EQ(loader->imageAssetID(), opened.id());
    EXPECT_FALSE(loader->didFailToLoadImage());
    // Ready is reported as soon as the image is there, while the context and the mark are still
    // held at their gates.
    EXPECT_EQ(imageReadyCount, 1);
    settleTurns();
    EXPECT_FALSE(task->isFinished());

    contextCalls[0].open();
    ASSERT_TRUE(waitUntil([&] { return loader->capturedWindowInfo().has_value(); }));
    EXPECT_EQ(loader->capturedWindowInfo(), windowOf(QStringLiteral("page")));
    settleTurns();
    EXPECT_FALSE(task->isFinished());

    hiddenCalls[0].open();
    ASSERT_TRUE(finishes(task));
    EXPECT_TRUE(loader->isHidden());
}

TEST_F(ScreenshotDetailLoaderTest, LateResultsForThePreviousScreenshotAreDropped) {
    struct Case {
        const char* name;
        // Runs while the image, the context and the mark of the previous screenshot are all held,
        // so whatever it does comes before their answers.
        std::function<void(const ScreenshotSource& next)> act;
        bool contextAndMarkStillApply; // only the image is made stale
    };
    const std::vector<Case> cases{
        {"moved inside the sheet", [this](const ScreenshotSource& next) { moveTo(next); }, false},
        {"newer load of another screenshot",
         [this](const ScreenshotSource& next) {
             // Waits for the second image request, so that imageCalls[0] is surely the old load
             // and imageCalls[1] the new one. The new one stays held during the checks and cannot
             // hide a late result by overwriting it.
             startLoad(next);
             EXPECT_TRUE(waitUntil([&] { return imageCalls.size() == 2; }));
         },
         false},
        {"sheet reset", [this](const ScreenshotSource&) { loader->reset(); }, false},
        {"task cancelled", [this](const ScreenshotSource&) { tasks.front()->cancel(); }, false},
        {"app hidden", [this](const ScreenshotSource&) { loader->applicationDidHide(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto previous = screenshot(QStringLiteral("previous"));
        const auto next = screenshot(QStringLiteral("next"));
        contexts.insert(previous.id(), windowOf(QStringLiteral("previous")));
        hiddenIDs.insert(previous.id());
        holdImages = holdContexts = holdHidden = true;
        // The lists are cleared only after the previous case has opened its gates and finished its
        // tasks. Clearing the tasks matters too: the case that cancels takes tasks.front(), which
        // must be this case's own load.
        imageCalls.clear();
        contextCalls.clear();
        hiddenCalls.clear();
        tasks.clear();
        imageReadyCount = 0;
        makeLoader(previous);

        const auto task = startLoad(previous);
        ASSERT_TRUE(waitUntil([&] { return imageCalls.size() == 1 && contextCalls.size() == 1 && hiddenCalls.size() == 1; }));
        c.act(next);
        // Taken after the action and before the gates open, so the checks below compare the state
        // that the action left with the state after the late answers.
        const auto shown = loader->image();
        const auto shownID = loader->imageAssetID();
        imageCalls[0].open();
        contextCalls[0].open();
        hiddenCalls[0].open();
        ASSERT_TRUE(finishes(task));
        settleTurns();

        EXPECT_TRUE(sameImage(loader->image(), shown));
        EXPECT_EQ(loader->imageAssetID(), shownID);
        EXPECT_NE(loader->imageAssetID(), previous.id());
        EXPECT_EQ(imageReadyCount, 0);
        EXPECT_FALSE(loader->didFailToLoadImage());
        // Hiding the app gives up only the image. The sheet still shows the same screenshot, so
        // its context and mark are welcome even when they arrive late.
        EXPECT_EQ(loader->capturedWindowInfo().has_value(), c.contextAndMarkStillApply);
        EXPECT_EQ(loader->isHidden(), c.contextAndMarkStillApply);

        // The case with a newer load still has that one waiting. Its gates open here so that its
        // task ends before the loader is dropped and the next case begins.
        for (auto* calls : {&imageCalls, &contextCalls, &hiddenCalls}) {
            for (const auto& call : *calls) call.open();
        }
        for (const auto& started : tasks) ASSERT_TRUE(finishes(started));
        loader.reset();
    }
}

TEST_F(ScreenshotDetailLoaderTest, ARelatedAnswerForThePreviousScreenshotIsDropped) {
    const auto previous = screenshot(QStringLiteral("previous"));
    const auto next = screenshot(QStringLiteral("next"));
    const auto previousNeighbour = screenshot(QStringLiteral("previous-neighbour"));
    const auto nextNeighbour = screenshot(QStringLiteral("next-neighbour"));
    // The two answers differ in kind as well as in ids, so a late answer that replaced only one of
    // the two would still be noticed.
    related.insert(previous.id(), {RelatedScreenshotMatchKind::semantic, {previousNeighbour.id()}});
    related.insert(next.id(), {RelatedScreenshotMatchKind::visual, {nextNeighbour.id()}});
    makeLoader(previous);

    holdRelated = true;
    const auto late = startRelated(previous);
    ASSERT_TRUE(waitUntil([&] { return relatedCalls.size() == 1; }));
    // The call for the previous screenshot keeps waiting, since the flag was read when it was
    // made. Only the query for the next one passes freely, so the answers arrive in the opposite
    // order to the requests.
    holdRelated = false;
    moveTo(next);
    ASSERT_TRUE(finishes(startRelated(next)));
    EXPECT_EQ(idsOf(loader->relatedAssets()), QStringList{nextNeighbour.id()});

    relatedCalls[0].open();
    ASSERT_TRUE(finishes(late));
    EXPECT_EQ(idsOf(loader->relatedAssets()), QStringList{nextNeighbour.id()});
    EXPECT_EQ(loader->relatedMatchKind(), RelatedScreenshotMatchKind::visual);
    EXPECT_FALSE(loader->isLoadingRelated());
}

TEST_F(ScreenshotDetailLoaderTest, AFailedFullLoadKeepsAnImageOfTheSameScreenshotAndStillReportsReady) {
    struct Case {
        const char* name;
        bool placeholderOfSameScreenshot;
        bool placeholderOfAnother;
        bool keepsImage;
    };
    const std::vector<Case> cases{
        {"nothing shown", false, false, false},
        {"placeholder of the same screenshot", true, false, true},
        {"image of another screenshot", false, true, false},
    };
    const QImage thumbnail = glimmerdeck::test::twoToneImage(200, 100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto broken = brokenScreenshot(QStringLiteral("broken"));
        imageReadyCount = 0;
        makeLoader(broken);
        if (c.placeholderOfSameScreenshot) loader->setPlaceholderImage(thumbnail, broken.id());
        // Simulates an image left over from another screenshot. A failed load must take it away,
        // as it would otherwise stand for a screenshot it does not show.
        if (c.placeholderOfAnother) loader->setPlaceholderImage(thumbnail, QStringLiteral("/elsewhere/other.png"));

        ASSERT_TRUE(finishes(startLoad(broken)));
        EXPECT_TRUE(loader->didFailToLoadImage());
        // Failure also reports ready, so a caller that waits for the callback is not left waiting
        // when the file cannot be decoded.
        EXPECT_EQ(imageReadyCount, 1);
        EXPECT_TRUE(sameImage(loader->image(), c.keepsImage ? std::optional(thumbnail) : std::nullopt));
        EXPECT_EQ(loader->imageAssetID(), c.keepsImage ? std::optional(broken.id()) : std::nullopt);
    }
}

TEST_F(ScreenshotDetailLoaderTest, TheCaptureContextIsLoadedOnlyForTheScreenshotTheSheetOpenedWith) {
    const auto opened = screenshot(QStringLiteral("opened"));
    const auto other = screenshot(QStringLiteral("other"));
    contexts.insert(opened.id(), windowOf(QStringLiteral("opened")));
    // The second screenshot has a context ready too. That none is shown for it therefore proves
    // that it was not asked for, which the count of calls confirms.
    contexts.insert(other.id(), windowOf(QStringLiteral("other")));
    makeLoader(opened);
    ASSERT_TRUE(finishes(startLoad(opened)));
    EXPECT_EQ(loader->capturedWindowInfo(), windowOf(QStringLiteral("opened")));

    moveTo(other);
    ASSERT_TRUE(finishes(startLoad(other)));
    EXPECT_FALSE(loader->capturedWindowInfo());
    // Back on the opened screenshot, but after a move: still not asked.
    moveTo(opened);
    ASSERT_TRUE(finishes(startLoad(opened)));
    EXPECT_FALSE(loader->capturedWindowInfo());
    // Three loads have run: opened, other, and opened again. The context was asked for once, with
    // the first, and the hidden mark three times.
    EXPECT_EQ(contextCalls.size(), 1u);
    EXPECT_EQ(hiddenCalls.size(), 3u);
}

TEST_F(ScreenshotDetailLoaderTest, AHiddenMarkThatCannotBeReadIsLoggedUnlessTheLoadWasCancelled) {
    struct Case {
        const char* name;
        bool cancelled;
    };
    for (const Case& c : {Case{"load running", false}, Case{"load cancelled", true}}) {
        SCOPED_TRACE(c.name);
        const auto asset = screenshot(QStringLiteral("unreadable"));
        hiddenFailures.insert(asset.id(), QStringLiteral("the cache database is locked"));
        holdHidden = true;
        hiddenCalls.clear();
        // Log lines and reports pile up across the cases, so each case looks only at what came
        // after these two marks.
        const qsizetype loggedBefore = logMessages().size();
        const std::size_t reportedBefore = logs->reporter->captures.size();
        makeLoader(asset);
        // Set to true beforehand so that a failure treated as not hidden would show: the mark
        // would fall back to false.
        loader->setIsHidden(true);

        const auto task = startLoad(asset);
        ASSERT_TRUE(waitUntil([&] { return hiddenCalls.size() == 1; }));
        // Cancelled while the call is held, so the error reaches a load that nobody waits for any
        // more and must leave neither a log line nor a report.
        if (c.cancelled) task->cancel();
        hiddenCalls[0].open();
        ASSERT_TRUE(finishes(task));
        settleTurns();

        EXPECT_TRUE(loader->isHidden()); // the mark keeps its value
        const QStringList failures =
            logMessages().mid(loggedBefore).filter(QStringLiteral("Failed to load hidden status for asset "));
        const auto reported = logs->reporter->captures.size() - reportedBefore;
        if (c.cancelled) {
            EXPECT_TRUE(failures.isEmpty());
            EXPECT_EQ(reported, 0u);
        } else {
            ASSERT_EQ(failures.size(), 1);
            EXPECT_TRUE(failures.front().endsWith(QStringLiteral(": the cache database is locked")));
            ASSERT_EQ(reported, 1u);
            EXPECT_EQ(logs->reporter->captures.back().category, LoggingConfig::Category::appLifecycle);
        }
    }
}

TEST_F(ScreenshotDetailLoaderTest, SameSessionScreenshotsAreLeftOutOfTheRelatedOnesAndGoneOnesAreSkipped) {
    const auto shown = screenshot(QStringLiteral("shown"));
    const QString s1 = screenshot(QStringLiteral("session-1")).id();
    const QString s2 = screenshot(QStringLiteral("session-2")).id();
    const QString r1 = screenshot(QStringLiteral("related-1")).id();
    const QString r2 = screenshot(QStringLiteral("related-2")).id();
    const QString r3 = screenshot(QStringLiteral("related-3")).id();
    const QString goneSession = goneID(QStringLiteral("gone-session"));
    const QString goneRelated = goneID(QStringLiteral("gone-related"));
    struct Case {
        const char* name;
        QStringList session;
        RelatedScreenshotMatches answer;
        QStringList sitting;
        QStringList related;
        QStringList resolved; // every id tried, in order
    };
    // In the first case, s2 and goneSession are dropped from the related answer because they are
    // session ids, so neither is looked up a second time. That holds for goneSession although it
    // resolved to nothing. Of the six answered ids, r1, goneRelated, r2 and r3 are tried, and the
    // three with a file are shown in the order of the answer.
    const std::vector<Case> cases{
        {"overlapping lists",
         {s1, goneSession, s2},
         {RelatedScreenshotMatchKind::semantic, {s2, r1, goneRelated, goneSession, r2, r3}},
         {s1, s2},
         {r1, r2, r3},
         {s1, goneSession, s2, r1, goneRelated, r2, r3}},
        {"no session id resolves",
         {goneSession},
         {RelatedScreenshotMatchKind::visual, {goneSession, r1}},
         {},
         {r1},
         {goneSession, r1}},
        {"no session", {}, {RelatedScreenshotMatchKind::semantic, {r2, r1}}, {}, {r2, r1}, {r2, r1}},
        {"empty related answer", {s1}, {RelatedScreenshotMatchKind::visual, {}}, {s1}, {}, {s1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Inserting under the same id replaces the answer of the previous case, so the cases do
        // not add up.
        sessions.insert(shown.id(), c.session);
        related.insert(shown.id(), c.answer);
        resolveCalls.clear();
        relatedLimits.clear();
        const qsizetype loggedBefore = logMessages().size();
        makeLoader(shown);
        QSignalSpy relatedChanges(loader.get(), &ScreenshotDetailLoader::relatedAssetsChanged);

        ASSERT_TRUE(finishes(startRelated(shown)));
        EXPECT_EQ(idsOf(loader->sittingAssets()), c.sitting);
        EXPECT_EQ(idsOf(loader->relatedAssets()), c.related);
        EXPECT_EQ(loader->relatedMatchKind(), c.answer.kind);
        EXPECT_FALSE(loader->isLoadingRelated());
        // The limit goes to the query before session ids and gone files are taken out, so fewer
        // may be shown: in the first case six come back and three remain.
        EXPECT_EQ(relatedLimits, std::vector<int>{6});
        QStringList tried;
        for (const auto& call : resolveCalls) tried.append(call.assetID);
        EXPECT_EQ(tried, c.resolved);
        // Published once, at the end.
        EXPECT_EQ(relatedChanges.count(), c.related.isEmpty() ? 0 : 1);

        const QStringList lines = logMessages().mid(loggedBefore);
        ASSERT_EQ(lines.size(), 2);
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Starting related screenshot load for assetId: ")));
        // The logged number is the size of the raw answer, not of the list shown: the first case
        // logs 6 while 3 screenshots appear.
        EXPECT_EQ(lines[1], QStringLiteral("Loaded %1 related screenshot IDs").arg(c.answer.assetIDs.size()));
    }
}

TEST_F(ScreenshotDetailLoaderTest, ACancelledRelatedLoadPublishesNothingAndStaysLoading) {
    const auto shown = screenshot(QStringLiteral("shown"));
    const QString s1 = screenshot(QStringLiteral("session-1")).id();
    const QString s2 = screenshot(QStringLiteral("session-2")).id();
    const QString r1 = screenshot(QStringLiteral("related-1")).id();
    const QString r2 = screenshot(QStringLiteral("related-2")).id();
    sessions.insert(shown.id(), {s1, s2});
    related.insert(shown.id(), {RelatedScreenshotMatchKind::semantic, {r1, r2}});
    struct Case {
        const char* name;
        bool holdQuery;
        // Empty when no lookup is held; the case then waits at the similarity query instead.
        QString heldResolution;
        bool logsCancelledQuery;
        std::size_t queries;
        QStringList tried;
        QStringList sitting; // published before the cancellation
    };
    // The steps run in the order session ids, query, related ids. Holding the query leaves both
    // session ids tried and published. Holding s1 stops everything before the query, with nothing
    // published, because the session list appears only when it is complete. Holding r1 means one
    // query has run, the session is shown, and r2 is never tried.
    const std::vector<Case> cases{
        {"during the similarity query", true, {}, true, 1, {s1, s2}, {s1, s2}},
        {"while resolving the session", false, s1, false, 0, {s1}, {}},
        {"while resolving the related ones", false, r1, false, 1, {s1, s2, r1}, {s1, s2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        holdRelated = c.holdQuery;
        holdResolving = c.heldResolution.isEmpty() ? QSet<QString>{} : QSet<QString>{c.heldResolution};
        resolveCalls.clear();
        relatedCalls.clear();
        const qsizetype loggedBefore = logMessages().size();
        makeLoader(shown);

        const auto task = startRelated(shown);
        ASSERT_TRUE(waitUntil([&] {
            return c.holdQuery ? relatedCalls.size() == 1 : !resolveCalls.empty() && resolveCalls.back().assetID == c.heldResolution;
        }));
        // Resolutions run one at a time: nothing after the held one has started.
        settleTurns();
        EXPECT_EQ(resolveCalls.back().assetID, c.holdQuery ? s2 : c.heldResolution);
        EXPECT_TRUE(loader->isLoadingRelated());
        // Cancelled before the gates open, so the held answer still arrives but finds its task
        // cancelled. In the other order the load could run on to its end.
        task->cancel();
        for (const auto& call : relatedCalls) call.open();
        for (const auto& call : resolveCalls) call.open();
        ASSERT_TRUE(finishes(task));

        // A cancelled load does not clear the loading state.
        EXPECT_TRUE(loader->isLoadingRelated());
        EXPECT_EQ(idsOf(loader->sittingAssets()), c.sitting);
        EXPECT_TRUE(loader->relatedAssets().isEmpty());
        EXPECT_FALSE(loader->relatedMatchKind());
        EXPECT_EQ(relatedCalls.size(), c.queries);
        QStringList tried;
        for (const auto& call : resolveCalls) tried.append(call.assetID);
        EXPECT_EQ(tried, c.tried);
        const QStringList cancelled = logMessages().mid(loggedBefore).filter(
            QStringLiteral("Canceled related screenshot load after similarity query for assetId: "));
        // The message belongs to a cancellation noticed right after the query, so a stop during
        // the lookups before or after it does not log it.
        EXPECT_EQ(cancelled.size(), c.logsCancelledQuery ? 1 : 0);
    }
}

TEST_F(ScreenshotDetailLoaderTest, ThePreloadedImageIsReleasedOnceAndNotShownAgainAfterSteppingBack) {
    const auto opened = screenshot(QStringLiteral("opened"));
    const auto next = screenshot(QStringLiteral("next"));
    struct Case {
        const char* name;
        bool stepsBeforeTheImageIsReady;
    };
    for (const Case& c : {Case{"released when the image is ready", false}, Case{"released by the step", true}}) {
        SCOPED_TRACE(c.name);
        releases = 0;
        imageCalls.clear();
        holdImages = true;
        QImage preloaded = glimmerdeck::test::twoToneImage(300, 150);
        makeLoader(opened, preloaded);
        QSignalSpy preloadedChanges(loader.get(), &ScreenshotDetailLoader::preloadedImageChanged);
        EXPECT_TRUE(sameImage(loader->preloadedImage(), preloaded));

        const auto first = startDisplayedLoad();
        ASSERT_TRUE(waitUntil([&] { return imageCalls.size() == 1; }));
        EXPECT_TRUE(sameImage(loader->preloadedImage(), preloaded));
        EXPECT_EQ(releases, 0);
        // In the other case the first image stays held through both moves and is let through only
        // after the sheet is back on the opened screenshot. Its answer then carries the right id
        // but belongs to an older request.
        if (!c.stepsBeforeTheImageIsReady) {
            imageCalls[0].open();
            ASSERT_TRUE(finishes(first));
            EXPECT_EQ(loader->imageAssetID(), opened.id());
        }
        // Affects only later requests; the first one keeps the gate it was given.
        holdImages = false;
        moveTo(next);
        // One release in both cases: either the ready image caused it and the move adds none, or
        // the move itself did.
        EXPECT_EQ(releases, 1);
        EXPECT_FALSE(loader->preloadedImage());
        EXPECT_EQ(preloadedChanges.count(), 1);
        // The sheet kept no reference: the presenter's copy is the last one.
        EXPECT_TRUE(preloaded.isDetached());
        ASSERT_TRUE(finishes(startDisplayedLoad()));
        EXPECT_EQ(loader->imageAssetID(), next.id());

        // Back on the opened screenshot: its own detail image, never the presenter's again.
        moveTo(opened);
        const auto back = startDisplayedLoad();
        for (const auto& call : imageCalls) call.open();
        ASSERT_TRUE(finishes(back));
        ASSERT_TRUE(finishes(first));
        EXPECT_EQ(loader->imageAssetID(), opened.id());
        // Tells the two images apart: the presenter's was 300 × 150, the decoded one is 1400 ×
        // 700.
        EXPECT_EQ(loader->image()->size(), QSize(1400, 700));
        EXPECT_FALSE(loader->preloadedImage());
        EXPECT_EQ(releases, 1);
        EXPECT_EQ(preloadedChanges.count(), 1);
        loader.reset();
    }

    // Without a preloaded image there is nothing to release.
    releases = 0;
    makeLoader(opened);
    EXPECT_FALSE(loader->preloadedImage());
    ASSERT_TRUE(finishes(startDisplayedLoad()));
    loader->reset();
    EXPECT_EQ(releases, 0);
}

TEST_F(ScreenshotDetailLoaderTest, HidingAndShowingTheAppReleasesTheImageAndLoadsItAgain) {
    const auto opened = screenshot(QStringLiteral("opened"));
    holdImages = true;
    const QImage preloaded = glimmerdeck::test::twoToneImage(300, 150);
    makeLoader(opened, preloaded);
    const auto load = startDisplayedLoad();
    ASSERT_TRUE(waitUntil([&] { return imageCalls.size() == 1; }));

    // Hidden while the first image is on its way: the presenter's image goes, the late image is dropped.
    loader->applicationDidHide();
    EXPECT_EQ(releases, 1);
    EXPECT_FALSE(loader->preloadedImage());
    imageCalls[0].open();
    ASSERT_TRUE(finishes(load));
    EXPECT_FALSE(loader->image());
    EXPECT_FALSE(loader->imageAssetID());

    // Shown again without an image: a reload, whose image comes from the coordinator.
    loader->applicationDidUnhide();
    const auto reload = loader->reloadImageTask();
    ASSERT_TRUE(reload);
    // The loader started this task itself, so it is added by hand for TearDown to wait for.
    tasks.push_back(reload);
    ASSERT_TRUE(waitUntil([&] { return imageCalls.size() == 2; }));
    imageCalls[1].open();
    ASSERT_TRUE(finishes(reload));
    ASSERT_TRUE(loader->image());
    EXPECT_EQ(loader->image()->size(), QSize(1400, 700));
    EXPECT_EQ(loader->imageAssetID(), opened.id());
    EXPECT_FALSE(loader->preloadedImage());
    EXPECT_EQ(releases, 1);

    // Shown with an image: nothing to do.
    loader->applicationDidUnhide();
    // The finished task is still kept, and the same handle shows that no new reload was started.
    // Hiding the app is what drops it.
    EXPECT_EQ(loader->reloadImageTask(), reload);

    // Hidden again: the image goes; a reload still running when the app hides again is stopped.
    loader->applicationDidHide();
    EXPECT_FALSE(loader->image());
    EXPECT_FALSE(loader->reloadImageTask());
    loader->applicationDidUnhide();
    const auto stopped = loader->reloadImageTask();
    tasks.push_back(stopped);
    ASSERT_TRUE(waitUntil([&] { return imageCalls.size() == 3; }));
    // Hides while the third request is held, so this reload has to be cancelled and its late image
    // ignored, just like that of the first load.
    loader->applicationDidHide();
    EXPECT_TRUE(stopped->isCancelled());
    imageCalls[2].open();
    ASSERT_TRUE(finishes(stopped));
    EXPECT_FALSE(loader->image());
    EXPECT_FALSE(loader->reloadImageTask());
}

TEST_F(ScreenshotDetailLoaderTest, AReloadReplacesTheRunningOneAndResetStopsItKeepingOnlyTheFlags) {
    const auto shown = screenshot(QStringLiteral("shown"));
    const auto neighbour = screenshot(QStringLiteral("neighbour"));
    sessions.insert(shown.id(), {neighbour.id()});
    related.insert(shown.id(), {RelatedScreenshotMatchKind::visual, {}});
    makeLoader(shown);
    // Loaded, then given up while the app was hidden: the state a reload starts from.
    ASSERT_TRUE(finishes(startLoad(shown)));
    // Takes the image away again. The load before it made request 0, so the two reloads below are
    // requests 1 and 2.
    loader->applicationDidHide();
    holdImages = true;
    int firstReady = 0;
    int secondReady = 0;
    // The callbacks hold references to locals of this test, so these reloads have to finish before
    // it returns.
    loader->reloadImage(shown, [&] { ++firstReady; });
    const auto first = loader->reloadImageTask();
    tasks.push_back(first);
    ASSERT_TRUE(waitUntil([&] { return imageCalls.size() == 2; }));
    loader->reloadImage(shown, [&] { ++secondReady; });
    const auto second = loader->reloadImageTask();
    tasks.push_back(second);
    EXPECT_TRUE(first->isCancelled());
    EXPECT_NE(first, second);
    ASSERT_TRUE(waitUntil([&] { return imageCalls.size() == 3; }));
    // The replaced reload answers first, while the newer one is still held, so an image or a
    // callback at this point could only come from the stale request.
    imageCalls[1].open();
    ASSERT_TRUE(finishes(first));
    EXPECT_EQ(firstReady, 0);
    EXPECT_FALSE(loader->image());
    imageCalls[2].open();
    ASSERT_TRUE(finishes(second));
    EXPECT_EQ(secondReady, 1);
    EXPECT_EQ(loader->imageAssetID(), shown.id());

    // Everything the sheet shows, then a reset with a reload under way.
    ASSERT_TRUE(finishes(startRelated(shown)));
    loader->setIsHidden(true);
    const auto broken = brokenScreenshot(QStringLiteral("broken"));
    holdImages = false;
    moveTo(broken);
    ASSERT_TRUE(finishes(startLoad(broken)));
    ASSERT_TRUE(loader->didFailToLoadImage());
    // Set again because the load of the broken screenshot asked for its mark and was told it is
    // not hidden. Without this line the check after the reset could not tell a kept flag from a
    // cleared one.
    loader->setIsHidden(true);
    // The failed load left no image, so this gives the reset one to clear.
    loader->setPlaceholderImage(glimmerdeck::test::twoToneImage(20, 10), broken.id());
    holdImages = true;
    loader->reloadImage(broken, [&] { ++secondReady; });
    const auto running = loader->reloadImageTask();
    tasks.push_back(running);
    // The fifth request: the first load, two reloads, the load of the broken file and now this
    // reload, which makes it imageCalls[4].
    ASSERT_TRUE(waitUntil([&] { return imageCalls.size() == 5; }));
    const std::uint64_t generation = loader->imageGeneration();

    loader->reset();
    EXPECT_TRUE(running->isCancelled());
    EXPECT_FALSE(loader->reloadImageTask());
    // The higher generation makes the request still held at its gate stale, in addition to the
    // cancellation of its task.
    EXPECT_GT(loader->imageGeneration(), generation);
    EXPECT_FALSE(loader->currentAssetID());
    EXPECT_FALSE(loader->displayedAsset());
    EXPECT_FALSE(loader->image());
    EXPECT_FALSE(loader->imageAssetID());
    EXPECT_FALSE(loader->capturedWindowInfo());
    EXPECT_TRUE(loader->relatedAssets().isEmpty());
    EXPECT_FALSE(loader->relatedMatchKind());
    EXPECT_TRUE(loader->sittingAssets().isEmpty());
    EXPECT_FALSE(loader->isLoadingRelated());
    EXPECT_TRUE(loader->isHidden());
    EXPECT_TRUE(loader->didFailToLoadImage());

    imageCalls[4].open();
    ASSERT_TRUE(finishes(running));
    EXPECT_FALSE(loader->image());
    EXPECT_EQ(secondReady, 1);
}

TEST_F(ScreenshotDetailLoaderTest, ChangeSignalsFireOnlyOnRealChanges) {
    const auto shown = screenshot(QStringLiteral("shown"));
    makeLoader(shown);
    QSignalSpy images(loader.get(), &ScreenshotDetailLoader::imageChanged);
    QSignalSpy imageIDs(loader.get(), &ScreenshotDetailLoader::imageAssetIDChanged);
    QSignalSpy hidden(loader.get(), &ScreenshotDetailLoader::isHiddenChanged);
    QSignalSpy displayed(loader.get(), &ScreenshotDetailLoader::displayedAssetChanged);

    const QImage thumbnail = glimmerdeck::test::twoToneImage(40, 20);
    const QImage copy = thumbnail; // the same image
    const QImage redrawn = thumbnail.copy(); // equal pixels, another image
    struct Step {
        const char* name;
        std::function<void()> act;
        // Running totals since the spies were attached, not changes per step.
        int images;
        int imageIDs;
    };
    // The totals for the image run 1, 1, 2, 3, 3 and for its id 1, 1, 1, 2, 2. The equal redraw
    // has a new cache key and so counts as a new image, but it belongs to the same screenshot, so
    // the id stays. Preparing a move clears both, and a second time finds nothing left to clear.
    const std::vector<Step> steps{
        {"a placeholder", [&] { loader->setPlaceholderImage(thumbnail, shown.id()); }, 1, 1},
        {"the same placeholder", [&] { loader->setPlaceholderImage(copy, shown.id()); }, 1, 1},
        {"an equal redraw", [&] { loader->setPlaceholderImage(redrawn, shown.id()); }, 2, 1},
        {"preparing a move", [&] { loader->prepareForNavigation(); }, 3, 2},
        {"preparing again", [&] { loader->prepareForNavigation(); }, 3, 2},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(images.count(), step.images);
        EXPECT_EQ(imageIDs.count(), step.imageIDs);
    }

    loader->setIsHidden(true);
    loader->setIsHidden(true);
    EXPECT_EQ(hidden.count(), 1);

    // Setting the same screenshot again is no change, but it still makes what is in flight stale.
    loader->setDisplayedAsset(shown);
    const std::uint64_t generation = loader->imageGeneration();
    loader->setDisplayedAsset(shown);
    // Of the two calls only the first was a change; the second set the screenshot that was already
    // displayed.
    EXPECT_EQ(displayed.count(), 1);
    // The generation still rises by exactly one, so setting the same screenshot again is enough to
    // make a request under way stale.
    EXPECT_EQ(loader->imageGeneration(), generation + 1);
    EXPECT_EQ(loader->currentAssetID(), shown.id());
}

TEST_F(ScreenshotDetailLoaderTest, TasksThatOutliveTheLoaderApplyNothing) {
    const auto shown = screenshot(QStringLiteral("shown"));
    const auto neighbour = screenshot(QStringLiteral("neighbour"));
    sessions.insert(shown.id(), {neighbour.id()});
    related.insert(shown.id(), {RelatedScreenshotMatchKind::semantic, {neighbour.id()}});
    holdImages = holdContexts = holdHidden = holdSitting = true;
    makeLoader(shown);
    const auto load = startLoad(shown);
    const auto relatedLoad = startRelated(shown);
    // Counts into the same number as the callback of startLoad, so the single check for zero at
    // the end covers both loads.
    loader->reloadImage(shown, [this] { ++imageReadyCount; });
    const auto reload = loader->reloadImageTask();
    tasks.push_back(reload);
    // Two image requests, one from the load and one from the reload. The related load is held at
    // its first step, the session query, so it has not reached the similarity query yet.
    ASSERT_TRUE(waitUntil([&] { return imageCalls.size() == 2 && contextCalls.size() == 1 && sittingCalls.size() == 1; }));

    loader.reset();
    // Only the reload belongs to the loader and is cancelled with it. The other two tasks are the
    // view's; they run on after their gates open and have to end without touching the loader that
    // is gone.
    EXPECT_TRUE(reload->isCancelled());
    for (auto* calls : {&imageCalls, &contextCalls, &hiddenCalls, &sittingCalls}) {
        for (const auto& call : *calls) call.open();
    }
    ASSERT_TRUE(finishes(load));
    ASSERT_TRUE(finishes(relatedLoad));
    ASSERT_TRUE(finishes(reload));
    EXPECT_EQ(imageReadyCount, 0);
    EXPECT_TRUE(relatedCalls.empty()); // the related query is not asked for a gone sheet
}

} // namespace
} // namespace glimmerdeck::ui::test
