#pragma once

#include "library/SQLiteCacheService.h"
#include "processing/PersistentCustomAssetFailureRegistry.h"
#include "processing/ProcessingPersistenceProviding.h"

namespace glimmerdeck::processing {

// The state machine's records in the app's cache store, which must outlive this object, and the
// permanent-failure registry's records.
class LiveProcessingPersistence final : public ProcessingPersistenceProviding {
public:
    LiveProcessingPersistence(library::SQLiteCacheService& cache, std::shared_ptr<PersistentCustomAssetFailureRegistry> failureRegistry)
        : m_cache(cache), m_failureRegistry(std::move(failureRegistry)) {}
    QCoro::Task<library::PersistentIDCatalogSnapshot> assetDateCatalogSnapshot() override;
    QCoro::Task<> recordAssetDates(QList<library::AssetDateRecord> records) override {
        return m_cache.upsertAssetDates(std::move(records));
    }
    QCoro::Task<std::optional<ActiveProcessingCheckpoint>> loadCheckpoint() override {
        return ActiveProcessingCheckpoint::load(m_cache);
    }
    QCoro::Task<> storeCheckpoint(ActiveProcessingCheckpoint checkpoint) override {
        return ActiveProcessingCheckpoint::store(m_cache, std::move(checkpoint));
    }
    QCoro::Task<> removeCheckpoint() override { return ActiveProcessingCheckpoint::remove(m_cache); }
    QCoro::Task<> clearPermanentFailures() override;

private:
    library::SQLiteCacheService& m_cache;
    const std::shared_ptr<PersistentCustomAssetFailureRegistry> m_failureRegistry;
};

} // namespace glimmerdeck::processing
