#include "library/QueryService.h"

#include "logging/AppLogger.h"

#include <algorithm>

namespace glimmerdeck::library {

namespace {

void logSearchError(const QString& message, std::source_location location = std::source_location::current()) {
    AppLogger::log(LoggingConfig::LogLevel::error, message, LoggingConfig::Category::searchIndexing, true, std::nullopt,
                   location);
}

} // namespace

QueryService::QueryService(SQLiteCacheService& cache, Services services) : m_cache(cache), m_services(std::move(services)) {}

QCoro::Task<PersistentIDCatalogSnapshot> QueryService::getProcessedAssetIDs() {
    try {
        auto ids = co_await m_cache.allKeys(markerTable);
        co_return PersistentIDCatalogSnapshot{std::move(ids), true};
    } catch (const std::exception& error) {
        logSearchError(QStringLiteral("Failed to get processed asset IDs: ") + describe(error));
        co_return PersistentIDCatalogSnapshot::unavailable();
    }
}

QCoro::Task<PersistentIDCatalogSnapshot> QueryService::usefulVisualDescriptionAssetIDs() {
    try {
        const QSet<QString> keySet = co_await m_cache.allKeys(descriptionTable);
        if (keySet.isEmpty()) co_return PersistentIDCatalogSnapshot{{}, true};
        QStringList keys(keySet.cbegin(), keySet.cend());
        std::sort(keys.begin(), keys.end());
        const QString digest = m_services.visualDescriptions->settingsDigest();
        QSet<QString> useful;
        for (qsizetype start = 0; start < keys.size(); start += SQLiteCacheService::kMaxBoundParameters) {
            const auto records = co_await m_cache.getCodableValues<LowOCRVisualDescriptionRecord>(
                keys.mid(start, SQLiteCacheService::kMaxBoundParameters), descriptionTable);
            for (auto it = records.cbegin(); it != records.cend(); ++it) {
                if (it->matchesCurrentSettings(digest) && it->description && !it->description->isEmpty()) {
                    useful.insert(it.key());
                }
            }
        }
        co_return PersistentIDCatalogSnapshot{std::move(useful), true};
    } catch (const std::exception& error) {
        logSearchError(QStringLiteral("Failed to enumerate useful visual descriptions: ") + describe(error));
        co_return PersistentIDCatalogSnapshot::unavailable();
    }
}

QCoro::Task<bool> QueryService::isProcessed(QString assetId) {
    try {
        const auto value = co_await m_cache.getString(assetId, markerTable);
        co_return value.has_value();
    } catch (const std::exception& error) {
        logSearchError(QStringLiteral("Failed to check if asset processed: ") + describe(error));
        co_return false;
    }
}

QCoro::Task<bool> QueryService::processScreenshot(ScreenshotSource source, QImage image) {
    const QString assetId = source.id();
    if (co_await isProcessed(assetId)) co_return true;
    if (const CustomAsset* file = source.customAsset()) {
        co_await m_services.captureContext->captureContext(assetId, file->creationDate);
    }
    const TextRecognitionOutcome outcome =
        co_await m_services.textRecognition->recognizeAndCacheIfNeeded(source, std::move(image));
    // Without a text row the screenshot could never be found by its text: it stays unmarked, so the
    // next run examines it again.
    co_return outcome == TextRecognitionOutcome::alreadyCached || outcome == TextRecognitionOutcome::recognized;
}

QCoro::Task<> QueryService::markProcessed(QString assetId) {
    try {
        co_await m_cache.setString(markerData, assetId, markerTable);
    } catch (const std::exception& error) {
        logSearchError(QStringLiteral("Failed to save processing marker: ") + describe(error));
    }
}

QCoro::Task<QSet<QString>> QueryService::rebuildProcessingMarkers(QStringList assetIds) {
    assetIds.removeDuplicates();
    QSet<QString> rebuilt;
    constexpr qsizetype kChunk = 200;
    for (qsizetype start = 0; start < assetIds.size(); start += kChunk) {
        const QStringList chunk = assetIds.mid(start, kChunk);
        const auto texts = co_await m_services.textRecognition->cachedTexts(chunk);
        for (const QString& assetId : chunk) {
            if (!texts.contains(assetId)) continue;
            try {
                co_await m_cache.setString(markerData, assetId, markerTable);
                rebuilt.insert(assetId);
            } catch (const std::exception& error) {
                logSearchError(QStringLiteral("Failed to rebuild cached query metadata for %1: %2").arg(assetId, describe(error)));
            }
        }
    }
    if (!rebuilt.isEmpty()) {
        AppLogger::debug(QStringLiteral("Rebuilt cached processing markers from OCR cache for %1 asset(s)").arg(rebuilt.size()),
                         LoggingConfig::Category::searchIndexing);
    }
    co_return rebuilt;
}

QCoro::Task<std::optional<QString>> QueryService::getCachedInfo(QString assetId) {
    try {
        if (!(co_await m_cache.getString(assetId, markerTable))) co_return std::nullopt;
        const auto record = co_await m_cache.getCodableValue<LowOCRVisualDescriptionRecord>(assetId, descriptionTable);
        if (!record || !record->matchesCurrentSettings(m_services.visualDescriptions->settingsDigest())) co_return std::nullopt;
        co_return record->description;
    } catch (const std::exception& error) {
        logSearchError(QStringLiteral("Failed to get cached info: ") + describe(error));
        co_return std::nullopt;
    }
}

QCoro::Task<QHash<QString, std::optional<QString>>> QueryService::getCachedInfos(QStringList assetIds) {
    QHash<QString, std::optional<QString>> result;
    if (assetIds.isEmpty()) co_return result;
    try {
        const auto markers = co_await m_cache.getStrings(assetIds, markerTable);
        const auto records = co_await m_cache.getCodableValues<LowOCRVisualDescriptionRecord>(assetIds, descriptionTable);
        const QString digest = m_services.visualDescriptions->settingsDigest();
        for (auto it = markers.cbegin(); it != markers.cend(); ++it) {
            const auto record = records.constFind(it.key());
            result.insert(it.key(), record != records.cend() && record->matchesCurrentSettings(digest)
                                        ? record->description
                                        : std::nullopt);
        }
        co_return result;
    } catch (const std::exception& error) {
        logSearchError(QStringLiteral("Failed to batch load cached info: ") + describe(error));
        co_return QHash<QString, std::optional<QString>>();
    }
}

QCoro::Task<> QueryService::removeCachedInfo(QString assetId) {
    co_await m_services.visualDescriptions->noteAssetRevision(assetId);
    try {
        co_await m_cache.deleteValue(assetId, markerTable);
        co_await m_cache.deleteValue(assetId, descriptionTable);
    } catch (const std::exception& error) {
        logSearchError(QStringLiteral("Failed to remove cached info: ") + describe(error));
    }
}

QCoro::Task<> QueryService::clearCache() {
    try {
        co_await m_cache.deleteAll(markerTable);
    } catch (const std::exception& error) {
        logSearchError(QStringLiteral("Failed to clear query cache: ") + describe(error));
    }
}

} // namespace glimmerdeck::library
