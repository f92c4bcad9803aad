#pragma once

#include "library/SQLiteCacheService.h"
#include "processing/ProcessingPersistenceProviding.h"

namespace glimmerdeck::processing {

// The state machine's records in the app's cache store, which must outlive this object.
class LiveProcessingPersistence final : public ProcessingPersistenceProviding {
public:
    explicit LiveProcessingPersistence(library::SQLiteCacheService& cache) : m_cache(cache) {}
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

private:
    library::SQLiteCacheService& m_cache;
};

} // namespace glimmerdeck::processing
