#pragma once

#include "core/AsyncKit.h"
#include "core/Settings.h"
#include "library/LibraryMaintenanceService.h"
#include "library/QueryService.h"
#include "library/SQLiteCacheService.h"
#include "sources/PhotosImportCoordinator.h"
#include "sources/PhotosProviderLibraryService.h"
#include "support/RecordingLaunchTiming.h"
#include "support/ScriptedPhotoAssetProvider.h"
#include "support/TestGate.h"
#include "support/processing/StateMachineRig.h"
#include "sources/ScreenshotLibrary.h"

#include <QStringList>

#include <sqlite3.h>

#include <memory>

namespace glimmerdeck::sources::rigs {

// The index side of a purge: the vector deletions succeed unless a test says otherwise, and wait at
// `hold` when a test gives one; the text and context removals and description revisions only note
// what they were asked.
class PurgeRecorder final : public library::VectorIndexDeletion,
                            public library::TextRecognitionCache,
                            public library::CaptureContextStore,
                            public library::VisualDescriptionRevisions {
public:
    QCoro::Task<bool> deleteTextEmbedding(QString assetId) override {
        if (hold) co_await hold->pass();
        purged << assetId;
        co_return vectorsDelete;
    }
    QCoro::Task<bool> deleteVisualEmbedding(QString) override { co_return vectorsDelete; }
    QCoro::Task<library::TextRecognitionOutcome> recognizeAndCacheIfNeeded(library::ScreenshotSource, QImage) override {
        co_return library::TextRecognitionOutcome::failed;
    }
    QCoro::Task<QHash<QString, QString>> cachedTexts(QStringList) override { co_return {}; }
    QCoro::Task<> removeCachedText(QString) override { co_return; }
    QCoro::Task<> clearAllCachedText() override { co_return; }
    QCoro::Task<> captureContext(QString, std::optional<QDateTime>) override { co_return; }
    QCoro::Task<> removeContext(QString) override { co_return; }
    QCoro::Task<> noteAssetRevision(QString) override { co_return; }
    QString settingsDigest() const override { return {}; }

    bool vectorsDelete = true;
    std::shared_ptr<glimmerdeck::test::TestGate> hold;
    QStringList purged;
};

// The library over the real Photos service, reading a scripted photo library, a real
// cache database and library maintenance in a temporary folder, and a real state machine still in
// its first state (so that the batches it is sent wait, and are logged, in its queue). Virtual time.
class PhotosLibraryRig {
public:
    // Over the scripted library, or over `provider` (then `library` is none).
    explicit PhotosLibraryRig(const QString& root, std::shared_ptr<platform::PhotoAssetProvider> provider = nullptr);
    ~PhotosLibraryRig();
    PhotosLibraryRig(const PhotosLibraryRig&) = delete;
    PhotosLibraryRig& operator=(const PhotosLibraryRig&) = delete;

    // A screenshot in the library, created `days` days (and half a day more) before now.
    library::ScreenshotSource addToLibrary(const QString& localIdentifier, int days);
    // The same screenshot, not added anywhere.
    library::ScreenshotSource photoTakenDaysAgo(const QString& localIdentifier, int days) const;
    // Rows of the Photos cache, as a previous launch left them.
    void cacheRows(const std::vector<library::ScreenshotSource>& screenshots);
    // The local identifiers of the Photos cache rows, sorted.
    QStringList cachedIdentifiers();
    // The ids with a deletion tombstone, sorted; read on a connection of its own, so that it can be
    // asked at any moment.
    QStringList tombstones() const;
    // Runs `sql` on a connection of its own.
    void execute(const QByteArray& sql) const;

    // Photos import on in the settings, and the library's status read from them.
    void switchPhotosOn();
    // The launch: the start-up fetch in this call, then the live fetch as the import task, to its end.
    bool launchPhotos();
    bool importTaskEnded();

    sources::PhotosImportCoordinator& coordinator() { return screenshotLibrary->photosImportCoordinator(); }
    processing::ScreenshotStateMachine& machine() { return machineRig.machine; }
    QStringList assetIds() const;

    processing::test::StateMachineRig machineRig;
    const std::shared_ptr<VirtualClock> clock;
    const std::shared_ptr<Settings> settings;
    const std::shared_ptr<glimmerdeck::test::ScriptedPhotoAssetProvider> library;
    const std::shared_ptr<platform::PhotoAssetProvider> provider;
    const std::shared_ptr<sources::PhotosProviderLibraryService> photos;
    const QString databasePath;
    const std::shared_ptr<library::SQLiteCacheService> store;
    const std::shared_ptr<PurgeRecorder> purges = std::make_shared<PurgeRecorder>();
    const std::shared_ptr<library::QueryService> queries;
    const std::shared_ptr<library::LibraryMaintenanceService> maintenance;
    const std::shared_ptr<glimmerdeck::test::RecordingLaunchTiming> launchTiming =
        std::make_shared<glimmerdeck::test::RecordingLaunchTiming>();
    // The Photos folder watches the library started, and the last one (expired once released).
    int photosFolderWatches = 0;
    std::weak_ptr<void> photosFolderWatch;
    std::unique_ptr<ScreenshotLibrary> screenshotLibrary;
};

} // namespace glimmerdeck::sources::rigs
