#pragma once

#include "ui/models/SceneModelRig.h"

#include "analysis/OCRTextRecognitionCache.h"
#include "library/LibraryMaintenanceService.h"
#include "library/ScreenshotProcessingStatsService.h"
#include "sources/PhotosProviderLibraryService.h"
#include "support/ScriptedPhotoAssetProvider.h"
#include "support/TestGate.h"
#include "support/TestImages.h"
#include "support/ui/OnePictureCache.h"

#include <mutex>

namespace glimmerdeck::ui::test {

// The vector side of index removals (the models' stores): notes the ids whose text vector it was
// asked to delete, after holding each at `gate` while one is set (set it before the work starts).
class RecordingVectorDeletion final : public library::VectorIndexDeletion {
public:
    QCoro::Task<bool> deleteTextEmbedding(QString assetId) override {
        if (const auto held = gate) co_await held->pass();
        std::lock_guard lock(m_mutex);
        m_deleted.append(assetId);
        co_return true;
    }
    QCoro::Task<bool> deleteVisualEmbedding(QString) override { co_return true; }
    QStringList deleted() const {
        std::lock_guard lock(m_mutex);
        QStringList sorted = m_deleted;
        sorted.sort();
        return sorted;
    }

    std::shared_ptr<glimmerdeck::test::TestGate> gate;

private:
    mutable std::mutex m_mutex;
    QStringList m_deleted;
};

// A scene model whose removals reach real stores: the maintenance service and the processing counters
// over the window's cache database (recognised text, query and capture-context rows, tombstones), and
// the photo library service over a scripted photo library with access granted.
class SceneRemovalRig : public SceneModelRig {
protected:
    void SetUp() override {
        SceneModelRig::SetUp();
        // A world whose library keeps its Photos rows, as the app's does.
        world.reset();
        photosRows = std::make_shared<library::SQLiteCacheService>(path(QStringLiteral("library-cache.sqlite")));
        world = std::make_unique<SceneWorld>(root(), [this](sources::ScreenshotLibrary::Dependencies& made) {
            made.persistence = photosRows;
        });
        auto& services = world->windowSearch.services;
        maintenance = std::make_shared<library::LibraryMaintenanceService>(
            services.cache, library::LibraryMaintenanceService::Services{
                                vectors, std::make_shared<OCRTextRecognitionCache>(services.ocr),
                                std::shared_ptr<library::CaptureContextStore>(std::shared_ptr<void>(), &services.contexts),
                                std::shared_ptr<library::QueryService>(std::shared_ptr<void>(), &services.queries)});
        stats = std::make_shared<library::ScreenshotProcessingStatsService>(services.cache);
        photoProvider->setAuthorizationStatus(platform::PhotoAuthorizationStatus::authorized);
        photosLibrary = std::make_shared<sources::PhotosProviderLibraryService>(
            sources::PhotosProviderLibraryService::Dependencies{photoProvider, world->rig.clock, world->settings,
                                                                [] { return true; }});
    }
    void TearDown() override {
        model.reset();
        // Purges and clean-ups still running end before the stores they use.
        if (vectors->gate) vectors->gate->open();
        glimmerdeck::test::drainBackgroundWork();
        turns();
        glimmerdeck::test::drainBackgroundWork();
        // Each cache's own thread takes its work in order: a call queued now comes back once a deletion's
        // clean-up there (the thumbnails', the library's Photos rows') has ended, and the clean-up's
        // resumption runs in the drain after it.
        blockingWait(world->windowSearch.services.cache.ensureInitialized());
        blockingWait(photosRows->ensureInitialized());
        glimmerdeck::test::drainBackgroundWork();
        photosLibrary.reset();
        maintenance.reset();
        stats.reset();
        SceneModelRig::TearDown();
    }

    // Bound, with the removal services in its dependencies.
    MainWindowSceneModel& removalModel() {
        MainWindowSceneModel::Dependencies dependencies = world->sceneDependencies();
        dependencies.maintenance = maintenance;
        dependencies.processingStats = stats;
        dependencies.photosLibrary = photosLibrary;
        dependencies.thumbnails = pictures;
        model = std::make_unique<MainWindowSceneModel>(world->session, std::move(dependencies));
        model->bindScene();
        settle();
        return *model;
    }

    // A screenshot whose PNG is written for real in `folder` (the Shots folder when empty).
    library::ScreenshotSource pngShot(const QString& name, const QString& folder = {}) {
        const library::ScreenshotSource source = shot(name, {}, 1, folder);
        glimmerdeck::test::writeImage(glimmerdeck::test::twoToneImage(32, 24), source.customAsset()->url.toLocalFile());
        return source;
    }
    // A Photos screenshot the scripted library holds.
    library::ScreenshotSource photoItem(const QString& localIdentifier) {
        photoProvider->addAsset(platform::PhotoAsset{localIdentifier, world->rig.clock->wallNow().addDays(-1), 40, 30});
        return processing::test::photoShot(localIdentifier);
    }

    // The events of a kind the state machine was handed, as it logged them, after the first `from` lines.
    QStringList machineEvents(const QString& kind, qsizetype from = 0) const {
        QStringList events;
        for (const QString& line : logMessages().mid(from)) {
            const qsizetype at = line.indexOf(QStringLiteral(" + ") + kind);
            if (!line.startsWith(QStringLiteral("StateMachine: ")) || at < 0) continue;
            const QString event = line.mid(at + 3);
            if (event == kind || event.startsWith(kind + QLatin1Char('('))) events.append(event);
        }
        return events;
    }
    qsizetype countLines(const QString& text, qsizetype from = 0) const { return logMessages().mid(from).filter(text).size(); }
    qsizetype logMark() const { return logMessages().size(); }
    bool logged(const QString& text) const { return countLines(text) > 0; }
    QStringList libraryIDs() const { return idsOf(world->library.assets()); }
    // The ids with a tombstone still waiting for their purge.
    QSet<QString> tombstones() { return blockingWait(world->windowSearch.cache.readPendingIndexDeletions()); }
    bool hasText(const QString& assetId) { return blockingWait(world->windowSearch.texts->readText(assetId)).has_value(); }

    std::shared_ptr<library::SQLiteCacheService> photosRows;
    std::shared_ptr<RecordingVectorDeletion> vectors = std::make_shared<RecordingVectorDeletion>();
    std::shared_ptr<library::LibraryMaintenanceService> maintenance;
    std::shared_ptr<library::ScreenshotProcessingStatsService> stats;
    std::shared_ptr<OnePictureCache> pictures = std::make_shared<OnePictureCache>();
    std::shared_ptr<glimmerdeck::test::ScriptedPhotoAssetProvider> photoProvider =
        std::make_shared<glimmerdeck::test::ScriptedPhotoAssetProvider>();
    std::shared_ptr<sources::PhotosProviderLibraryService> photosLibrary;
};

} // namespace glimmerdeck::ui::test
