#include "processing/ScreenshotProcessingRunner.h"

#include "core/AsyncKit.h"
#include "processing/ProcessingLog.h"
#include "processing/ProcessingMigrationError.h"

#include <exception>
#include <stdexcept>
#include <string>

namespace glimmerdeck::processing {

namespace {


template <typename T> void require(const T& dependency, const char* name) {
    if (!dependency) throw std::invalid_argument(std::string("ScreenshotProcessingRunner needs ") + name);
}

} // namespace

ScreenshotProcessingRunner::ScreenshotProcessingRunner(Dependencies dependencies) : m_deps(std::move(dependencies)) {
    require(m_deps.processing, "processing");
    require(m_deps.coreProcessingLifecycle, "coreProcessingLifecycle");
    require(m_deps.photosRepository, "photosRepository");
    require(m_deps.embeddingIndexMigrator, "embeddingIndexMigrator");
    require(m_deps.orphanedAssetReclaimer, "orphanedAssetReclaimer");
    require(m_deps.semanticSearch, "semanticSearch");
    require(m_deps.imageLoading.decodeLimiter, "imageLoading.decodeLimiter");
    require(m_deps.photosAssetExists, "photosAssetExists");
}

QCoro::Task<ProcessingPreflightResult> ScreenshotProcessingRunner::preflight(QList<library::ScreenshotSource> assets,
                                                                             ProcessingPreflightSnapshot snapshot,
                                                                             CancellationToken token) {
    ProcessingPreflightResult result;
    const qsizetype total = assets.size();
    const bool checksFingerprints = total <= fingerprintCheckLimit && snapshot.isInitialLoadComplete;
    if (!snapshot.isInitialLoadComplete) {
        ProcessingLog::debug(QStringLiteral(" Skipping fingerprint checks (initial import - nothing to match against)"));
    } else if (!checksFingerprints) {
        ProcessingLog::debug(QStringLiteral(" Skipping fingerprint checks for large batch (%1 assets)").arg(total));
    }

    QSet<QString> seen;
    seen.reserve(total);
    for (qsizetype index = 0; index < total; ++index) {
        if (token.isCancelled()) break;
        const qsizetype position = index + 1;
        if (position % progressInterval == 0) {
            ProcessingLog::debug(QStringLiteral(" Filtering progress: %1/%2").arg(position).arg(total));
        }
        const library::ScreenshotSource& screenshot = assets.at(index);
        const QString id = screenshot.id();
        const bool isPhotos = screenshot.photosAsset() != nullptr;
        const qsizetype seenBefore = seen.size();
        seen.insert(id);
        if (seen.size() == seenBefore) {
            ++result.duplicateInputCount;
        } else if (isPhotos && !snapshot.isPhotosLibraryEnabled) {
            ++result.photosDisabledCount;
        } else if (snapshot.skipListAssetIDs.contains(id)) {
            ++result.skipListCount;
        } else if (snapshot.processedAssetIDs.contains(id) || snapshot.knownEmbeddingIDs.contains(id) ||
                   snapshot.pendingOrProcessingIDs.contains(id)) {
            ++result.alreadyHandledCount;
        } else if (!checksFingerprints || !isPhotos) {
            result.assetsToProcess.append(screenshot);
        } else {
            auto checking = checkFingerprint(screenshot, snapshot, token);
            const FingerprintAnswer answer = co_await std::move(checking);
            if (answer == FingerprintAnswer::stop) break;
            if (answer == FingerprintAnswer::migrated) {
                result.migratedProcessedAssetIds.append(id);
                ++result.migratedCount;
            } else {
                result.assetsToProcess.append(screenshot);
            }
        }
    }
    co_return result;
}

QCoro::Task<ScreenshotProcessingRunner::FingerprintAnswer> ScreenshotProcessingRunner::checkFingerprint(
    library::ScreenshotSource screenshot, const ProcessingPreflightSnapshot& snapshot, const CancellationToken& token) {
    auto loading = screenshot.loadThumbnailImage(m_deps.imageLoading, fingerprintThumbnailSize);
    const library::ImageLoadResult thumbnail = co_await std::move(loading);
    if (!thumbnail.isSuccess()) co_return FingerprintAnswer::process;
    if (token.isCancelled()) co_return FingerprintAnswer::stop;

    auto hashing = screenshot.photosAsset()->contentFingerprint(thumbnail.image());
    const std::optional<QString> fingerprint = co_await std::move(hashing);
    if (!fingerprint) co_return FingerprintAnswer::process;
    auto lookup = m_deps.photosRepository->assetIdForFingerprint(*fingerprint);
    const std::optional<QString> storedId = co_await std::move(lookup);
    if (!storedId) co_return FingerprintAnswer::process;
    if (!snapshot.processedAssetIDs.contains(*storedId) && !snapshot.knownEmbeddingIDs.contains(*storedId)) {
        co_return FingerprintAnswer::process;
    }
    auto resolving = m_deps.photosAssetExists(*storedId);
    if (co_await std::move(resolving)) co_return FingerprintAnswer::process;

    ProcessingLog::debug(QStringLiteral("iCloud identifier change detected by content fingerprint"));
    std::exception_ptr failure;
    try {
        auto migration = migrateAssetIdentity(*storedId, screenshot.id(), true);
        co_await std::move(migration);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return FingerprintAnswer::migrated;
    ProcessingLog::error(QStringLiteral("Failed to migrate an iCloud asset identifier"));
    co_return FingerprintAnswer::process;
}

QCoro::Task<> ScreenshotProcessingRunner::migrateAssetIdentity(QString oldAssetId, QString newAssetId,
                                                               bool reclaimOrphanOnFailure) {
    auto vectors = m_deps.embeddingIndexMigrator->migrateEmbeddingIdentity(oldAssetId, newAssetId);
    if (!co_await std::move(vectors)) {
        throw ProcessingMigrationError(ProcessingMigrationError::Case::embeddingMigrationFailed);
    }
    std::exception_ptr failure;
    try {
        auto rows = m_deps.photosRepository->migrateAssetIdentity(oldAssetId, newAssetId);
        co_await std::move(rows);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        auto search = m_deps.semanticSearch->migrateAsset(oldAssetId, newAssetId);
        co_await std::move(search);
        co_return;
    }
    auto undo = m_deps.embeddingIndexMigrator->migrateEmbeddingIdentity(newAssetId, oldAssetId);
    if (!co_await std::move(undo)) ProcessingLog::error(QStringLiteral("Failed to roll back an embedding identifier migration"));
    if (reclaimOrphanOnFailure) {
        auto reclaim = m_deps.orphanedAssetReclaimer->reclaimOrphanedAsset(oldAssetId);
        if (!co_await std::move(reclaim)) {
            ProcessingLog::error(QStringLiteral("An orphaned asset identity remains tombstoned after a failed rekey"));
        }
    }
    std::rethrow_exception(failure);
}

QCoro::Task<> ScreenshotProcessingRunner::migrateRenamedAsset(QString oldAssetId, library::ScreenshotSource screenshot) {
    auto migration = migrateAssetIdentity(std::move(oldAssetId), screenshot.id(), false);
    co_await std::move(migration);
}

QCoro::Task<ScreenshotProcessingService::ProcessingResult> ScreenshotProcessingRunner::process(
    QList<library::ScreenshotSource> assets, CancellationToken token) {
    auto batch = m_deps.processing->processScreenshots(std::move(assets), std::move(token));
    ScreenshotProcessingService::BatchResult outcome = co_await std::move(batch);
    if (outcome.coreProcessingToken) {
        const auto& completed = outcome.result.coreCompletedAssets;
        auto closing = m_deps.coreProcessingLifecycle->end(
            *outcome.coreProcessingToken, QList<library::ScreenshotSource>(completed.begin(), completed.end()));
        co_await std::move(closing);
    }
    co_return std::move(outcome.result);
}

QCoro::Task<bool> ScreenshotProcessingRunner::photosLibraryHasAsset(std::shared_ptr<library::PhotosLibraryService> photos,
                                                                   QString assetId) {
    if (!assetId.startsWith(library::PhotosAsset::idPrefix)) co_return false;
    const QString localIdentifier = assetId.mid(library::PhotosAsset::idPrefix.size());
    // The library may look on disk: off the calling thread.
    auto fetching = runOn(Executor::pool(), [photos, localIdentifier] {
        return library::PhotosAsset::fetch(photos.get(), localIdentifier).has_value();
    });
    co_return co_await std::move(fetching);
}

} // namespace glimmerdeck::processing
