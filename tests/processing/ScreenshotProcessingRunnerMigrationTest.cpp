#include "support/processing/PhotosLibraryFake.h"
#include "support/processing/ProcessingFakes.h"
#include "support/processing/TestScreenshots.h"

#include "core/AsyncKit.h"
#include "core/AsyncSemaphore.h"
#include "core/ModelInferenceCoordinator.h"
#include "library/LibraryMaintenanceService.h"
#include "library/PerceptualHashService.h"
#include "library/QueryService.h"
#include "processing/LiveEmbeddingIndexMigrator.h"
#include "processing/LiveOrphanedAssetReclaimer.h"
#include "processing/LivePhotosPersister.h"
#include "processing/LiveScreenshotProcessingProvider.h"
#include "processing/LiveSearchAssetMigrator.h"
#include "processing/ProcessingMigrationError.h"
#include "processing/ScreenshotProcessingRunner.h"
#include "support/LoggerHarness.h"
#include "support/TempRoot.h"
#include "support/TestImages.h"
#include "vectors/CacheEmbeddingBookkeeping.h"
#include "vectors/SemanticSearchService.h"
#include "vectors/VectorStoreDeletion.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace glimmerdeck::processing {
namespace {

using library::PhotosAsset;
using library::ScreenshotSource;
using test::photoShot;

// The services of later subsystems that a purge notifies; only the cache store and the vectors matter here.
class NoTextRecognition final : public library::TextRecognitionCache {
public:
    QCoro::Task<library::TextRecognitionOutcome> recognizeAndCacheIfNeeded(ScreenshotSource, QImage) override {
        co_return library::TextRecognitionOutcome::failed;
    }
    QCoro::Task<QHash<QString, QString>> cachedTexts(QStringList) override { co_return {}; }
    QCoro::Task<> removeCachedText(QString) override { co_return; }
    QCoro::Task<> clearAllCachedText() override { co_return; }
};
class NoCaptureContext final : public library::CaptureContextStore {
public:
    QCoro::Task<> captureContext(QString, std::optional<QDateTime>) override { co_return; }
    QCoro::Task<> removeContext(QString) override { co_return; }
};
class NoVisualDescriptions final : public library::VisualDescriptionRevisions {
public:
    QCoro::Task<> noteAssetRevision(QString) override { co_return; }
    QString settingsDigest() const override { return QStringLiteral("digest"); }
};

std::vector<float> textVector(int seed) {
    std::vector<float> v(SemanticSearchService::dimensions);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = std::sin(float(i * std::size_t(seed + 1)) * 0.37f) * 0.05f;
    return v;
}
std::vector<TileVector> tiles(int count) {
    std::vector<TileVector> out;
    for (int i = 0; i < count; ++i) out.push_back({QStringLiteral("t%1").arg(i), {1.0f, float(i), 1.0f, 0.5f}});
    return out;
}

// Where a screenshot's stored results are: vectors, tiles, cached rows and a deletion tombstone under one id.
struct Stored {
    bool text, tiles, marker, ocr, tombstone;
    friend bool operator==(const Stored&, const Stored&) = default;
};
constexpr Stored everything{true, true, true, true, false};
constexpr Stored nothing{false, false, false, false, false};

// The runner over the real cache file, the real vector store, semantic search (with a stand-in for
// the model's query vector) and library maintenance, all in the test's temporary root.
class ScreenshotProcessingRunnerMigrationTest : public glimmerdeck::test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        cache = std::make_unique<library::SQLiteCacheService>(path(QStringLiteral("support/screenshot_cache.sqlite")));
        blockingWait(cache->ensureInitialized());

        ChromaEmbeddingStore::Dependencies storeDeps;
        storeDeps.persistentPath = path(QStringLiteral("chroma_data"));
        storeDeps.bookkeeping = std::make_shared<CacheEmbeddingBookkeeping>(*cache);
        storeDeps.prepareFolder = [](const QString& folder) { QDir().mkpath(folder); };
        store = std::make_unique<ChromaEmbeddingStore>(std::move(storeDeps));

        SemanticSearchService::Dependencies searchDeps;
        searchDeps.inferenceCoordinator = &coordinator;
        searchDeps.store = store.get();
        searchDeps.processor = std::make_shared<TextEmbeddingProcessor>(TextEmbeddingProcessor::Configuration{}, paths(),
                                                                        path(QStringLiteral("no-bundle")));
        searchDeps.settings = std::make_shared<Settings>(path(QStringLiteral("settings.ini")));
        searchDeps.queryOperations.preprocess = [](QString query) -> QCoro::Task<QString> { co_return query; };
        searchDeps.queryOperations.embed = [](QString) -> QCoro::Task<std::vector<float>> { co_return textVector(1); };
        search = std::make_unique<SemanticSearchService>(std::move(searchDeps));

        queries = std::make_shared<library::QueryService>(
            *cache, library::QueryService::Services{std::make_shared<NoTextRecognition>(),
                                                    std::make_shared<NoCaptureContext>(),
                                                    std::make_shared<NoVisualDescriptions>()});
        maintenance = std::make_unique<library::LibraryMaintenanceService>(
            *cache, library::LibraryMaintenanceService::Services{std::make_shared<VectorStoreDeletion>(*search, *store),
                                                                 std::make_shared<NoTextRecognition>(),
                                                                 std::make_shared<NoCaptureContext>(), queries});
        photos = std::make_shared<test::PhotosLibraryFake>();
        runner = std::make_unique<ScreenshotProcessingRunner>(ScreenshotProcessingRunner::Dependencies{
            std::make_shared<LiveScreenshotProcessingProvider>(batches), rig.services,
            std::make_shared<LivePhotosPersister>(*cache), std::make_shared<LiveEmbeddingIndexMigrator>(*store),
            std::make_shared<LiveOrphanedAssetReclaimer>(*maintenance), std::make_shared<LiveSearchAssetMigrator>(*search),
            library::ImageLoadingContext{photos, nullptr, &decodeLimiter},
            std::bind_front(&ScreenshotProcessingRunner::photosLibraryHasAsset, photos)});
    }
    void TearDown() override {
        runner.reset();
        maintenance.reset();
        queries.reset();
        search.reset();
        store.reset();
        cache.reset();
        TempRootTest::TearDown();
    }

    // A processed screenshot: text vector and four tiles, the processed marker, its recognised text,
    // registered with semantic search and found by a query (which caches that result).
    void index(const ScreenshotSource& screenshot) {
        const QString id = screenshot.id();
        ASSERT_TRUE(blockingWait(store->addEmbedding(id, textVector(1), QStringLiteral("harbor schedule"), 0)));
        ASSERT_TRUE(blockingWait(store->addVisualEmbeddingVariants(id, tiles(4), 0)));
        blockingWait(cache->setString(library::QueryService::markerData, id, library::QueryService::markerTable));
        blockingWait(cache->setString(QStringLiteral("harbor schedule"), id, QStringLiteral("ocr_cache")));
        blockingWait(search->registerAssets({screenshot}));
        ASSERT_EQ(searchIds(), QStringList{id});
    }
    QStringList searchIds() {
        QStringList ids;
        for (const auto& found : blockingWait(search->search(QStringLiteral("harbor"), 5))) ids.append(found.id());
        return ids;
    }
    Stored storedUnder(const QString& id) {
        return {blockingWait(store->hasTextEmbedding(id)), blockingWait(store->visualEmbeddingVariants(id)).size() == 4,
                blockingWait(cache->getString(id, library::QueryService::markerTable)).has_value(),
                blockingWait(cache->getString(id, QStringLiteral("ocr_cache"))).has_value(),
                blockingWait(cache->readPendingIndexDeletions()).contains(id)};
    }
    // Runs the migration; answers the description of what it threw, or nothing.
    std::optional<QString> migrate(const QString& oldId, const QString& newId, bool reclaim) {
        try {
            blockingWait(runner->migrateAssetIdentity(oldId, newId, reclaim));
            return std::nullopt;
        } catch (const ProcessingMigrationError& error) {
            EXPECT_EQ(error.errorCase(), ProcessingMigrationError::Case::embeddingMigrationFailed);
            return QStringLiteral("vectors: ") + error.description();
        } catch (const std::exception& error) {
            return describe(error);
        }
    }

    AsyncSemaphore decodeLimiter{2};
    ModelInferenceCoordinator coordinator;
    std::unique_ptr<library::SQLiteCacheService> cache;
    std::unique_ptr<ChromaEmbeddingStore> store;
    std::unique_ptr<SemanticSearchService> search;
    std::shared_ptr<library::QueryService> queries;
    std::unique_ptr<library::LibraryMaintenanceService> maintenance;
    std::shared_ptr<test::PhotosLibraryFake> photos;
    test::ProcessingRig rig; // batches are not run here
    std::shared_ptr<ScreenshotProcessingService> batches = std::make_shared<ScreenshotProcessingService>(rig.dependencies());
    std::unique_ptr<ScreenshotProcessingRunner> runner;
};

TEST_F(ScreenshotProcessingRunnerMigrationTest, VectorsThenRowsMoveAndSearchNamesTheNewId) {
    const ScreenshotSource before = photoShot(QStringLiteral("move/old")), after = photoShot(QStringLiteral("move/new"));
    index(before);
    EXPECT_EQ(migrate(before.id(), after.id(), true), std::nullopt);
    EXPECT_EQ(storedUnder(after.id()), everything);
    EXPECT_EQ(storedUnder(before.id()), nothing);
    EXPECT_EQ(searchIds(), QStringList{after.id()}) << "no cached result names the old id";

    // A renamed file takes the same path.
    const QString renamedFile = path(QStringLiteral("renamed.png"));
    glimmerdeck::test::writeImage(test::bandedPicture(1), renamedFile);
    const ScreenshotSource renamed(library::CustomAsset(QUrl::fromLocalFile(renamedFile)));
    blockingWait(runner->migrateRenamedAsset(after.id(), renamed));
    EXPECT_EQ(storedUnder(renamed.id()), everything);
    EXPECT_EQ(searchIds(), QStringList{renamed.id()});
}

TEST_F(ScreenshotProcessingRunnerMigrationTest, VectorsThatCannotMoveLeaveEverythingInPlace) {
    const ScreenshotSource before = photoShot(QStringLiteral("conflict/old")), taken = photoShot(QStringLiteral("conflict/taken"));
    index(before);
    ASSERT_TRUE(blockingWait(store->addEmbedding(taken.id(), textVector(2), std::nullopt, 0)));
    for (const bool reclaim : {true, false}) {
        glimmerdeck::test::LoggerHarness logs(paths());
        const auto error = migrate(before.id(), taken.id(), reclaim);
        ASSERT_TRUE(error.has_value()) << reclaim;
        EXPECT_TRUE(error->startsWith(QStringLiteral("vectors: "))) << error->toStdString();
        EXPECT_EQ(storedUnder(before.id()), everything) << "no row migration, no reclaim";
        EXPECT_FALSE(blockingWait(cache->getString(taken.id(), library::QueryService::markerTable)).has_value());
        EXPECT_TRUE(logs.messages().filter(QStringLiteral("rekey")).isEmpty());
    }
    EXPECT_EQ(searchIds(), QStringList{before.id()});
}

// The new id already holds a processed marker, so the store's row move fails: the vectors come back,
// and only the preflight's path (reclaim) retires the old identity.
TEST_F(ScreenshotProcessingRunnerMigrationTest, RowsThatCannotMoveBringTheVectorsBack) {
    struct Case {
        const char* name;
        bool reclaim;
        Stored oldAfterwards;
    };
    const Case cases[] = {
        {"renamed file", false, everything},
        {"preflight", true, nothing},
    };
    int round = 0;
    for (const Case& c : cases) {
        const ScreenshotSource before = photoShot(QStringLiteral("rows/%1/old").arg(++round));
        const ScreenshotSource taken = photoShot(QStringLiteral("rows/%1/taken").arg(round));
        index(before);
        blockingWait(cache->setString(library::QueryService::markerData, taken.id(), library::QueryService::markerTable));
        glimmerdeck::test::LoggerHarness logs(paths());

        const auto error = migrate(before.id(), taken.id(), c.reclaim);
        ASSERT_TRUE(error.has_value()) << c.name;
        EXPECT_FALSE(error->startsWith(QStringLiteral("vectors: "))) << c.name << ": the store's own error";
        EXPECT_EQ(storedUnder(before.id()), c.oldAfterwards) << c.name;
        EXPECT_FALSE(blockingWait(store->hasTextEmbedding(taken.id()))) << c.name;
        EXPECT_TRUE(blockingWait(store->visualEmbeddingVariants(taken.id())).empty()) << c.name;
        EXPECT_TRUE(logs.messages().filter(QStringLiteral("Failed to roll back")).isEmpty()) << c.name;
        EXPECT_TRUE(logs.messages().filter(QStringLiteral("rekey")).isEmpty()) << c.name;
        blockingWait(search->replaceRegisteredAssets({}));
    }
}

// A Photos screenshot back under a new local identifier, recognised by its recorded fingerprint: its
// results move only when the old identifier is gone from the library.
TEST_F(ScreenshotProcessingRunnerMigrationTest, PreflightMovesAReimportedScreenshotButNotALiveTwin) {
    for (const bool oldStillInLibrary : {true, false}) {
        const QString tag = oldStillInLibrary ? QStringLiteral("twin") : QStringLiteral("reimport");
        const ScreenshotSource before = photoShot(tag + QStringLiteral("/old")), after = photoShot(tag + QStringLiteral("/new"));
        const QImage picture = test::bandedPicture(oldStillInLibrary ? 7 : 8);
        photos->add(*after.photosAsset(), picture);
        if (oldStillInLibrary) photos->add(*before.photosAsset(), picture);
        index(before);
        const QImage thumbnail = picture.scaled(256, 256, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        const QString fingerprint = after.photosAsset()->revisionToken() + QLatin1Char('_') +
                                    *library::PerceptualHashService::computeHash(thumbnail);
        blockingWait(cache->recordFingerprint(fingerprint, before.id()));

        ProcessingPreflightSnapshot snapshot;
        snapshot.processedAssetIDs = {before.id()};
        snapshot.isInitialLoadComplete = true;
        snapshot.isPhotosLibraryEnabled = true;
        const auto result = blockingWait(runner->preflight({after}, snapshot));
        if (oldStillInLibrary) {
            EXPECT_EQ(result.assetsToProcess, QList{after});
            EXPECT_EQ(result.migratedCount, 0);
            EXPECT_EQ(storedUnder(before.id()), everything);
        } else {
            EXPECT_TRUE(result.assetsToProcess.isEmpty());
            EXPECT_EQ(result.migratedProcessedAssetIds, QStringList{after.id()});
            EXPECT_EQ(result.migratedCount, 1);
            EXPECT_EQ(storedUnder(after.id()), everything);
            EXPECT_EQ(storedUnder(before.id()), nothing);
            EXPECT_EQ(blockingWait(cache->assetIdForFingerprint(fingerprint)), after.id());
        }
        blockingWait(search->replaceRegisteredAssets({}));
    }
}

} // namespace
} // namespace glimmerdeck::processing
