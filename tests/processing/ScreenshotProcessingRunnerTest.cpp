#include "support/processing/PhotosLibraryFake.h"
#include "support/processing/ProcessingFakes.h"
#include "support/processing/TestScreenshots.h"

#include "core/AsyncKit.h"
#include "core/AsyncSemaphore.h"
#include "library/PerceptualHashService.h"
#include "processing/LiveScreenshotProcessingProvider.h"
#include "processing/ScreenshotProcessingRunner.h"
#include "support/LoggerHarness.h"
#include "support/TempRoot.h"
#include "support/TestGate.h"

#include <gtest/gtest.h>

namespace glimmerdeck::processing {
namespace {

using library::PhotosAsset;
using library::ScreenshotSource;
using test::fileShot;
using test::idsOf;
using test::photoShot;

// The runner's four stores in one: fingerprints as the test sets them, migrations answered as told,
// and every call recorded in order.
class FakeRunnerServices final : public PhotosPersisting,
                                 public EmbeddingIndexMigrating,
                                 public OrphanedAssetReclaiming,
                                 public SearchAssetMigrating {
public:
    QCoro::Task<std::optional<QString>> assetIdForFingerprint(QString fingerprint) override {
        calls.append(QStringLiteral("lookup ") + fingerprint);
        if (afterLookup) afterLookup();
        if (!fingerprints.contains(fingerprint)) co_return std::nullopt;
        co_return fingerprints.value(fingerprint);
    }
    QCoro::Task<> migrateAssetIdentity(QString oldId, QString newId) override {
        calls.append(QStringLiteral("rows %1 -> %2").arg(oldId, newId));
        if (rowsFail) throw GlimmerdeckError(QStringLiteral("rows stuck"));
        co_return;
    }
    QCoro::Task<QSet<QString>> fingerprintCatalog() override { co_return {}; }
    QCoro::Task<QSet<QString>> photosMetadataFingerprints(QSet<QString>) override { co_return {}; }
    QCoro::Task<bool> migrateEmbeddingIdentity(QString oldId, QString newId) override {
        calls.append(QStringLiteral("vectors %1 -> %2").arg(oldId, newId));
        const bool answer = vectorAnswers.isEmpty() ? true : vectorAnswers.takeFirst();
        co_return answer;
    }
    QCoro::Task<bool> reclaimOrphanedAsset(QString assetId) override {
        calls.append(QStringLiteral("reclaim ") + assetId);
        co_return reclaimSucceeds;
    }
    QCoro::Task<> migrateAsset(QString oldId, QString newId) override {
        calls.append(QStringLiteral("search %1 -> %2").arg(oldId, newId));
        co_return;
    }

    QHash<QString, QString> fingerprints;
    QList<bool> vectorAnswers; // in call order; true once used up
    bool rowsFail = false;
    bool reclaimSucceeds = true;
    std::function<void()> afterLookup;
    QStringList calls;
};

// Closes core-processing windows on the test's word: each close waits at `gate` and is then noted.
class RecordingLifecycle final : public CoreProcessingLifecycle {
public:
    QCoro::Task<std::int64_t> begin() override { co_return 0; }
    QCoro::Task<> end(std::int64_t token, QList<ScreenshotSource> screenshots) override {
        co_await gate->pass();
        closed.append(QStringLiteral("%1: %2").arg(token).arg(idsOf(screenshots).join(QLatin1Char(','))));
    }
    std::shared_ptr<glimmerdeck::test::TestGate> gate = std::make_shared<glimmerdeck::test::TestGate>();
    QStringList closed;
};

class ScreenshotProcessingRunnerTest : public glimmerdeck::test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        services = std::make_shared<FakeRunnerServices>();
        library = std::make_shared<test::PhotosLibraryFake>();
    }

    ScreenshotProcessingRunner::Dependencies dependencies() {
        return {std::make_shared<LiveScreenshotProcessingProvider>(batches), lifecycle, services, services, services,
                services, {library, nullptr, &decodeLimiter},
                [this](QString assetId) -> QCoro::Task<bool> { co_return stillResolving.contains(assetId); }};
    }
    ScreenshotProcessingRunner runner() { return ScreenshotProcessingRunner(dependencies()); }
    ProcessingPreflightResult preflight(const QList<ScreenshotSource>& assets, const ProcessingPreflightSnapshot& snapshot,
                                        CancellationToken token = {}) {
        auto r = runner();
        return blockingWait(r.preflight(assets, snapshot, std::move(token)));
    }
    // A Photos screenshot in the library whose thumbnail is `picture`; answers the content
    // fingerprint the preflight will compute for it.
    QString addPhoto(const ScreenshotSource& screenshot, const QImage& picture) {
        const PhotosAsset& asset = *screenshot.photosAsset();
        library->add(asset, picture);
        const QImage thumbnail = picture.scaled(256, 256, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        return asset.revisionToken() + QLatin1Char('_') + *library::PerceptualHashService::computeHash(thumbnail);
    }

    AsyncSemaphore decodeLimiter{2};
    std::shared_ptr<FakeRunnerServices> services;
    std::shared_ptr<test::PhotosLibraryFake> library;
    QSet<QString> stillResolving;
    // The real batch service over the pipeline's fakes, one screenshot at a time so that results keep
    // the input order.
    test::ProcessingRig rig;
    std::shared_ptr<ScreenshotProcessingService> batches = std::make_shared<ScreenshotProcessingService>(rig.dependencies(1));
    std::shared_ptr<RecordingLifecycle> lifecycle = std::make_shared<RecordingLifecycle>();
};

TEST_F(ScreenshotProcessingRunnerTest, EachScreenshotIsCountedByTheFirstRuleThatApplies) {
    struct Case {
        const char* name;
        QList<ScreenshotSource> assets;
        bool photosEnabled;
        QStringList toProcess;
        std::int64_t photosDisabled, skipList, alreadyHandled, duplicates;
    };
    const ScreenshotSource skipped = photoShot(QStringLiteral("count/skipped"));
    const ScreenshotSource fresh = photoShot(QStringLiteral("count/fresh"));
    const ScreenshotSource processed = photoShot(QStringLiteral("count/processed"));
    const ScreenshotSource known = photoShot(QStringLiteral("count/known"));
    const ScreenshotSource pending = photoShot(QStringLiteral("count/pending"));
    const ScreenshotSource shot = fileShot(QStringLiteral("a.png")), skippedShot = fileShot(QStringLiteral("skip.png"));
    const Case cases[] = {
        {"nothing", {}, true, {}, 0, 0, 0, 0},
        {"a repeat counts even when the first was filtered", {skipped, skipped, fresh, fresh}, true,
         {fresh.id()}, 0, 1, 0, 2},
        {"Photos disabled comes before the skip list", {skipped, fresh}, false, {}, 2, 0, 0, 0},
        {"a file never counts as Photos-disabled", {shot, skippedShot, processed}, false, {shot.id()}, 1, 1, 0, 0},
        {"processed, known or queued", {processed, known, pending, shot}, true, {shot.id()}, 0, 0, 3, 0},
        {"a repeat of a file", {shot, shot}, true, {shot.id()}, 0, 0, 0, 1},
    };
    ProcessingPreflightSnapshot snapshot;
    snapshot.skipListAssetIDs = {skipped.id(), skippedShot.id()};
    snapshot.processedAssetIDs = {processed.id()};
    snapshot.knownEmbeddingIDs = {known.id()};
    snapshot.pendingOrProcessingIDs = {pending.id()};
    snapshot.isInitialLoadComplete = false; // no fingerprint checks here
    for (const Case& c : cases) {
        snapshot.isPhotosLibraryEnabled = c.photosEnabled;
        const auto result = preflight(c.assets, snapshot);
        EXPECT_EQ(idsOf(result.assetsToProcess), c.toProcess) << c.name;
        EXPECT_EQ(result.photosDisabledCount, c.photosDisabled) << c.name;
        EXPECT_EQ(result.skipListCount, c.skipList) << c.name;
        EXPECT_EQ(result.alreadyHandledCount, c.alreadyHandled) << c.name;
        EXPECT_EQ(result.duplicateInputCount, c.duplicates) << c.name;
        EXPECT_EQ(result.migratedCount, 0) << c.name;
        EXPECT_TRUE(result.migratedProcessedAssetIds.isEmpty()) << c.name;
    }
    EXPECT_TRUE(library->loads.isEmpty());
}

// Fingerprint checks run for at most 50 screenshots, and only after the initial load.
TEST_F(ScreenshotProcessingRunnerTest, FingerprintChecksAndTheirSkipLines) {
    struct Case {
        const char* name;
        int count;
        bool initialLoadComplete;
        int thumbnails;
        QStringList lines;
    };
    const Case cases[] = {
        {"50 after the initial load", 50, true, 50, {}},
        {"51 after the initial load", 51, true, 0, {QStringLiteral(" Skipping fingerprint checks for large batch (51 assets)")}},
        {"3 during the initial load", 3, false, 0,
         {QStringLiteral(" Skipping fingerprint checks (initial import - nothing to match against)")}},
        {"nothing after the initial load", 0, true, 0, {}},
    };
    for (const Case& c : cases) {
        glimmerdeck::test::LoggerHarness logs(paths(), LoggingConfig::Environment{QStringLiteral("1"), QStringLiteral("debug"), {}, {}});
        library->loads.clear();
        QList<ScreenshotSource> assets;
        for (int i = 0; i < c.count; ++i) {
            assets.append(photoShot(QStringLiteral("%1/%2").arg(QString::fromLatin1(c.name)).arg(i)));
            addPhoto(assets.last(), test::bandedPicture(i));
        }
        ProcessingPreflightSnapshot snapshot;
        snapshot.isInitialLoadComplete = c.initialLoadComplete;
        snapshot.isPhotosLibraryEnabled = true;
        const auto result = preflight(assets, snapshot);
        EXPECT_EQ(result.assetsToProcess, assets) << c.name;
        EXPECT_EQ(library->loads.size(), c.thumbnails) << c.name;
        EXPECT_EQ(logs.messages().filter(QStringLiteral("Skipping fingerprint checks")), c.lines) << c.name;
    }
    EXPECT_TRUE(std::all_of(library->loadSizes.cbegin(), library->loadSizes.cend(), [](int size) { return size == 256; }));
}

// What a matching fingerprint leads to, by what is known of the id stored for it.
TEST_F(ScreenshotProcessingRunnerTest, AFingerprintMatchMovesOnlyAProcessedIdentityThatIsGone) {
    struct Case {
        const char* name;
        bool withPicture;
        std::optional<QString> storedId;
        bool storedIdResolves;
        QList<bool> vectorAnswers;
        bool migrated;
        QStringList calls; // after the lookup
        QStringList errorLines;
    };
    const QString processed = QStringLiteral("photos://old/processed"), known = QStringLiteral("photos://old/known");
    const Case cases[] = {
        {"no thumbnail", false, processed, false, {}, false, {}, {}},
        {"no stored id", true, std::nullopt, false, {}, false, {}, {}},
        {"a stored id neither processed nor known", true, QStringLiteral("photos://old/unknown"), false, {}, false, {}, {}},
        {"a processed id that still resolves (burst twins)", true, processed, true, {}, false, {}, {}},
        {"a processed id that is gone", true, processed, false, {true}, true,
         {QStringLiteral("vectors %1 -> NEW"), QStringLiteral("rows %1 -> NEW"), QStringLiteral("search %1 -> NEW")}, {}},
        {"a known id that is gone", true, known, false, {true}, true,
         {QStringLiteral("vectors %1 -> NEW"), QStringLiteral("rows %1 -> NEW"), QStringLiteral("search %1 -> NEW")}, {}},
        {"the vectors do not move", true, processed, false, {false}, false, {QStringLiteral("vectors %1 -> NEW")},
         {QStringLiteral("Failed to migrate an iCloud asset identifier")}},
    };
    int round = 0;
    for (const Case& c : cases) {
        glimmerdeck::test::LoggerHarness logs(paths(), LoggingConfig::Environment{QStringLiteral("1"), QStringLiteral("debug"), {}, {}});
        services = std::make_shared<FakeRunnerServices>();
        const ScreenshotSource screenshot = photoShot(QStringLiteral("new/%1").arg(++round));
        const QString fingerprint = addPhoto(screenshot, test::bandedPicture(round));
        if (!c.withPicture) library->pictures.remove(screenshot.photosAsset()->localIdentifier);
        if (c.storedId) services->fingerprints.insert(fingerprint, *c.storedId);
        services->vectorAnswers = c.vectorAnswers;
        stillResolving = c.storedIdResolves ? QSet<QString>{*c.storedId} : QSet<QString>{};
        ProcessingPreflightSnapshot snapshot;
        snapshot.processedAssetIDs = {processed};
        snapshot.knownEmbeddingIDs = {known};
        snapshot.isInitialLoadComplete = true;
        snapshot.isPhotosLibraryEnabled = true;

        const auto result = preflight({screenshot}, snapshot);
        EXPECT_EQ(result.migratedCount, c.migrated ? 1 : 0) << c.name;
        EXPECT_EQ(result.migratedProcessedAssetIds, c.migrated ? QStringList{screenshot.id()} : QStringList{}) << c.name;
        EXPECT_EQ(idsOf(result.assetsToProcess), c.migrated ? QStringList{} : QStringList{screenshot.id()}) << c.name;
        QStringList expectedCalls;
        if (c.withPicture) expectedCalls.append(QStringLiteral("lookup ") + fingerprint);
        for (const QString& call : c.calls) {
            expectedCalls.append(call.arg(c.storedId.value_or(QString())).replace(QStringLiteral("NEW"), screenshot.id()));
        }
        EXPECT_EQ(services->calls, expectedCalls) << c.name;
        const bool detected = !c.calls.isEmpty();
        EXPECT_EQ(logs.messages().count(QStringLiteral("iCloud identifier change detected by content fingerprint")),
                  detected ? 1 : 0)
            << c.name;
        EXPECT_EQ(logs.messages().filter(QStringLiteral("iCloud asset identifier")), c.errorLines) << c.name;
    }
}

// The token is checked before every screenshot and after every thumbnail load; what was decided
// before stays in the result.
TEST_F(ScreenshotProcessingRunnerTest, CancellationReturnsThePartialResult) {
    const ScreenshotSource first = photoShot(QStringLiteral("cancel/1")), second = photoShot(QStringLiteral("cancel/2"));
    const ScreenshotSource third = photoShot(QStringLiteral("cancel/3"));
    const ScreenshotSource handled = photoShot(QStringLiteral("cancel/handled"));
    for (int i = 0; i < 3; ++i) addPhoto(QList{first, second, third}[i], test::bandedPicture(40 + i));
    ProcessingPreflightSnapshot snapshot;
    snapshot.processedAssetIDs = {handled.id()};
    snapshot.isInitialLoadComplete = true;
    snapshot.isPhotosLibraryEnabled = true;

    {
        SCOPED_TRACE("cancelled while the second thumbnail loads");
        CancellationSource cancel;
        library->beforeLoad = [&](const QString& id) {
            if (id == second.photosAsset()->localIdentifier) cancel.cancel();
        };
        const auto result = preflight({handled, first, second, third}, snapshot, cancel.token());
        EXPECT_EQ(result.assetsToProcess, QList{first});
        EXPECT_EQ(result.alreadyHandledCount, 1);
        EXPECT_EQ(library->loads.size(), 2);
        EXPECT_EQ(services->calls.size(), 1) << "no lookup after the cancelled load";
    }
    {
        SCOPED_TRACE("cancelled during the first fingerprint lookup");
        library->beforeLoad = nullptr;
        library->loads.clear();
        services->calls.clear();
        CancellationSource cancel;
        services->afterLookup = [&] { cancel.cancel(); };
        const auto result = preflight({first, second, handled}, snapshot, cancel.token());
        EXPECT_EQ(result.assetsToProcess, QList{first}) << "the screenshot under way is finished";
        EXPECT_EQ(result.alreadyHandledCount, 0) << "later screenshots are neither counted nor listed";
        EXPECT_EQ(library->loads, QStringList{first.photosAsset()->localIdentifier});
    }
}

TEST_F(ScreenshotProcessingRunnerTest, ProgressIsLoggedEvery500Screenshots) {
    for (const int count : {499, 1000}) {
        glimmerdeck::test::LoggerHarness logs(paths(), LoggingConfig::Environment{QStringLiteral("1"), QStringLiteral("debug"), {}, {}});
        QList<ScreenshotSource> assets;
        for (int i = 0; i < count; ++i) assets.append(fileShot(QStringLiteral("%1.png").arg(i)));
        ProcessingPreflightSnapshot snapshot;
        snapshot.isInitialLoadComplete = true;
        EXPECT_EQ(preflight(assets, snapshot).assetsToProcess.size(), count);
        const QStringList expected = count == 1000 ? QStringList{QStringLiteral(" Filtering progress: 500/1000"),
                                                                 QStringLiteral(" Filtering progress: 1000/1000")}
                                                   : QStringList{};
        EXPECT_EQ(logs.messages().filter(QStringLiteral("Filtering progress")), expected) << count;
    }
}

// A batch that opened the core-processing window has it closed with its core-completed screenshots
// before the result comes back; a batch stopped before opening one closes nothing.
TEST_F(ScreenshotProcessingRunnerTest, ProcessClosesTheWindowOnlyWhenTheBatchOpenedOne) {
    auto r = runner();
    const QList<ScreenshotSource> batch{fileShot(QStringLiteral("one.png")), fileShot(QStringLiteral("two.png"))};

    rig.onboarded = false;
    const auto stopped = blockingWait(r.process(batch));
    ASSERT_EQ(stopped.failures.size(), 1);
    EXPECT_EQ(stopped.failures.first().reason.kind(), test::ReasonKind::onboardingIncomplete);
    EXPECT_TRUE(lifecycle->closed.isEmpty());
    EXPECT_EQ(rig.services->windowsOpened, 0);

    rig.onboarded = true;
    std::optional<ScreenshotProcessingService::ProcessingResult> result;
    auto running = [&]() -> QCoro::Task<> { result = co_await r.process(batch); };
    auto task = running();
    ASSERT_TRUE(test::pumpUntil([&] { return lifecycle->gate->waiterCount() == 1; }));
    EXPECT_FALSE(result) << "the result waits for the window to close";
    lifecycle->gate->open();
    ASSERT_TRUE(test::pumpUntil([&] { return result.has_value(); }));
    EXPECT_EQ(rig.services->windowsOpened, 1);
    EXPECT_EQ(lifecycle->closed, QStringList{QStringLiteral("41: %1").arg(idsOf(batch).join(QLatin1Char(',')))});
    EXPECT_EQ(idsOf(result->coreCompletedAssets), idsOf(batch));
    EXPECT_EQ(idsOf(result->processedAssets), idsOf(batch));
}

// Without any of its services the runner cannot be built.
TEST_F(ScreenshotProcessingRunnerTest, ThePhotosCheckAsksOnlyTheServiceItIsGiven) {
    const ScreenshotSource kept = photoShot(QStringLiteral("kept")), elsewhere = photoShot(QStringLiteral("elsewhere"));
    const QImage picture(8, 8, QImage::Format_RGB32);
    library->add(*kept.photosAsset(), picture);
    auto installed = std::make_shared<test::PhotosLibraryFake>();
    installed->add(*kept.photosAsset(), picture);
    installed->add(*elsewhere.photosAsset(), picture);
    library::PhotosLibraryService::setShared(installed);
    const struct {
        std::shared_ptr<library::PhotosLibraryService> photos;
        QString assetId;
        bool exists;
    } cases[] = {
        {library, kept.id(), true},
        {library, elsewhere.id(), false}, // only the installed service has it
        {library, QStringLiteral("kept"), false}, // the local identifier alone is no Photos id
        {library, fileShot(QStringLiteral("kept")).id(), false},
        {nullptr, kept.id(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.assetId.toStdString() + (c.photos ? "" : " without a service"));
        EXPECT_EQ(blockingWait(ScreenshotProcessingRunner::photosLibraryHasAsset(c.photos, c.assetId)), c.exists);
    }
    library::PhotosLibraryService::setShared(nullptr);
}

TEST_F(ScreenshotProcessingRunnerTest, EveryDependencyIsRequired) {
    const auto complete = dependencies();
    EXPECT_NO_THROW(ScreenshotProcessingRunner{complete});
    const std::function<void(ScreenshotProcessingRunner::Dependencies&)> removals[] = {
        [](auto& d) { d.processing = nullptr; },
        [](auto& d) { d.coreProcessingLifecycle = nullptr; },
        [](auto& d) { d.photosRepository = nullptr; },
        [](auto& d) { d.embeddingIndexMigrator = nullptr; },
        [](auto& d) { d.orphanedAssetReclaimer = nullptr; },
        [](auto& d) { d.semanticSearch = nullptr; },
        [](auto& d) { d.imageLoading.decodeLimiter = nullptr; },
        [](auto& d) { d.photosAssetExists = nullptr; },
    };
    for (const auto& remove : removals) {
        auto deps = complete;
        remove(deps);
        EXPECT_THROW(ScreenshotProcessingRunner{deps}, std::invalid_argument);
    }
}

} // namespace
} // namespace glimmerdeck::processing
