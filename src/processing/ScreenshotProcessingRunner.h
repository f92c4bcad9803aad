#pragma once

#include "core/CancellationToken.h"
#include "library/ImageLoadingContext.h"
#include "library/ScreenshotSource.h"
#include "processing/EmbeddingIndexMigrating.h"
#include "processing/OrphanedAssetReclaiming.h"
#include "processing/PhotosPersisting.h"
#include "processing/ProcessingPreflightResult.h"
#include "processing/ProcessingPreflightSnapshot.h"
#include "processing/ScreenshotProcessingDependencies.h"
#include "processing/ScreenshotProcessingProviding.h"
#include "processing/SearchAssetMigrating.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace glimmerdeck::processing {

// Stands between the library's processing state machine and the batch service: filters candidates
// against the caller's bookkeeping, recognises a Photos screenshot that came back under a new local
// identifier by its content fingerprint, moves one screenshot's stored results (vectors, then cached
// rows) from an old asset id to a new one, undoing the vector move when the rows cannot follow, and
// runs batches, closing the core-processing window each batch opened.
//
// Keeps no state between calls. Its coroutines may run on any thread with an event loop: they never
// block, since thumbnails, hashes, SQL and vector work run on their own executors.
class ScreenshotProcessingRunner {
public:
    // Every field is required: the constructor throws std::invalid_argument naming a missing one.
    struct Dependencies {
        std::shared_ptr<ScreenshotProcessingProviding> processing;
        // The same window the batch service opens (the visual-description service in production).
        std::shared_ptr<CoreProcessingLifecycle> coreProcessingLifecycle;
        std::shared_ptr<PhotosPersisting> photosRepository;
        std::shared_ptr<EmbeddingIndexMigrating> embeddingIndexMigrator;
        std::shared_ptr<OrphanedAssetReclaiming> orphanedAssetReclaimer;
        std::shared_ptr<SearchAssetMigrating> semanticSearch;
        // Where fingerprint thumbnails are loaded from (its Photos service and decode limiter).
        library::ImageLoadingContext imageLoading;
        // Whether an asset id still names an item of the Photos library (photosLibraryHasAsset in
        // production). A fingerprint match moves stored results only away from an id that no longer
        // resolves: screenshots of one burst can share a fingerprint while both are alive.
        std::function<QCoro::Task<bool>(QString assetId)> photosAssetExists;
    };

    // Candidates above this count, or before the initial library load completes, are not
    // fingerprint-checked: each check costs a thumbnail, a hash and a database read.
    static constexpr qsizetype fingerprintCheckLimit = 50;
    static constexpr int fingerprintThumbnailSize = 256;
    static constexpr qsizetype progressInterval = 500;

    explicit ScreenshotProcessingRunner(Dependencies dependencies);

    // Filters `assets` against `snapshot`, in input order, and moves the stored results of
    // re-identified Photos screenshots. `token` is checked before every screenshot and after every
    // thumbnail load; a cancelled preflight returns what it had so far. Never throws.
    QCoro::Task<ProcessingPreflightResult> preflight(QList<library::ScreenshotSource> assets,
                                                     ProcessingPreflightSnapshot snapshot, CancellationToken token = {});

    // Moves the stored vectors, then the cached rows, from `oldAssetId` to `newAssetId`. Throws
    // ProcessingMigrationError when the vectors could not be moved (nothing changed), or the cache
    // store's error once the vectors are back under the old id; with `reclaimOrphanOnFailure` the old
    // id is then tombstoned and purged as well.
    QCoro::Task<> migrateAssetIdentity(QString oldAssetId, QString newAssetId, bool reclaimOrphanOnFailure);

    // A renamed file: its stored results move from its previous id to the screenshot's id, and are
    // left as they were when that fails. Throws as migrateAssetIdentity does.
    QCoro::Task<> migrateRenamedAsset(QString oldAssetId, library::ScreenshotSource screenshot);

    // Runs one batch, then, when the batch opened the core-processing
    // window, closes it with the batch's core-completed screenshots and waits for that. The result is
    // returned unchanged. Never throws.
    QCoro::Task<ScreenshotProcessingService::ProcessingResult> process(QList<library::ScreenshotSource> assets,
                                                                       CancellationToken token = {});

    // The production check for Dependencies::photosAssetExists, bound to the Photos service of the
    // image loading: the id is a Photos id whose local identifier `photos` still finds (none: never).
    static QCoro::Task<bool> photosLibraryHasAsset(std::shared_ptr<library::PhotosLibraryService> photos, QString assetId);

private:
    enum class FingerprintAnswer { process, migrated, stop };

    QCoro::Task<FingerprintAnswer> checkFingerprint(library::ScreenshotSource screenshot,
                                                    const ProcessingPreflightSnapshot& snapshot,
                                                    const CancellationToken& token);

    Dependencies m_deps;
};

} // namespace glimmerdeck::processing
