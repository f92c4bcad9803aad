#pragma once

#include "processing/AssetSkipRegistry.h"
#include "processing/ScreenshotAssetSet.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <memory>

namespace glimmerdeck::processing {

// The state machine's memory of individual screenshots: what waits, what a run holds, what is known
// to be done and what must be skipped. A plain record: the state machine's operations keep its
// invariants, on the main thread. Only `skippedAssets` is shared with the processing service, which
// reads it from its own context; the pointer never changes, so the service's check stays bound to it
// across resets.
struct ScreenshotWorkLedger {
    // Search data known to be complete.
    QSet<QString> processedAssetIDs;
    // Known to have their embeddings, or owned by a retry mechanism: library events do not admit them.
    QSet<QString> knownEmbeddingIDs;
    QSet<QString> knownMetadataFingerprints;
    // The queue, in arrival order.
    ScreenshotAssetSet pendingAssets;
    // Processed since launch or the last reset, in the order they finished; with their ids.
    ScreenshotAssetSet processedAssets;
    QSet<QString> processedSessionAssetIDs;
    // Handed to a run (or a retry run) and not yet released.
    QSet<QString> pendingOrProcessingIDs;
    // The current run's batch; empty while no run is current.
    ScreenshotAssetSet inFlightBatchAssets;
    // Photos screenshots whose processing failed for good this session, by id, with the revision that
    // failed: the failure registry keeps files only, so without this a Photos screenshot that can never
    // be processed would be queued again on every detection. A new revision is taken again.
    QHash<QString, QString> blockedPhotosRevisions;
    const std::shared_ptr<AssetSkipRegistry> skippedAssets = std::make_shared<AssetSkipRegistry>();
};

} // namespace glimmerdeck::processing
