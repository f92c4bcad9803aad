#include "processing/LiveProcessingPersistence.h"

#include "core/GlimmerdeckError.h"
#include "processing/ProcessingLog.h"

#include <exception>

namespace glimmerdeck::processing {

QCoro::Task<library::PersistentIDCatalogSnapshot> LiveProcessingPersistence::assetDateCatalogSnapshot() {
    // A scan that stops on an error is not a short table: only a read to the end counts.
    bool failed = false;
    QSet<QString> ids;
    try {
        ids = co_await m_cache.readAssetDateIDs();
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception&) {
        failed = true;
    }
    if (failed) {
        ProcessingLog::error(QStringLiteral("StateMachine: asset-date catalog is unavailable"),
                               AppLogger::Category::appLifecycle);
        co_return library::PersistentIDCatalogSnapshot::unavailable();
    }
    co_return library::PersistentIDCatalogSnapshot{std::move(ids), true};
}

QCoro::Task<> LiveProcessingPersistence::clearPermanentFailures() {
    m_failureRegistry->resetFailures();
    co_return;
}

} // namespace glimmerdeck::processing
