#pragma once

#include "library/ScreenshotSource.h"

#include <QList>
#include <QStringList>

#include <cstdint>

namespace glimmerdeck::processing {

// What a preflight left to process, what it moved to a new identity, and why it dropped the rest.
// Every screenshot it looked at is in exactly one list or count.
struct ProcessingPreflightResult {
    // In input order.
    QList<library::ScreenshotSource> assetsToProcess;
    // The new ids of screenshots whose stored results were moved to them, in input order.
    QStringList migratedProcessedAssetIds;
    std::int64_t migratedCount = 0;
    // Photos screenshots while the Photos library is disabled.
    std::int64_t photosDisabledCount = 0;
    std::int64_t skipListCount = 0;
    // Processed, known to have stored embeddings, or queued or being processed.
    std::int64_t alreadyHandledCount = 0;
    // The id already occurred earlier in the same input.
    std::int64_t duplicateInputCount = 0;

    friend bool operator==(const ProcessingPreflightResult&, const ProcessingPreflightResult&) = default;
};

} // namespace glimmerdeck::processing
