#pragma once

#include "library/SQLiteCacheService.h"
#include "processing/ScreenshotProcessingDependencies.h"

namespace glimmerdeck::processing {

// Fingerprints and duplicate signatures, kept in the cache store.
class LiveFingerprintPersister final : public FingerprintPersisting {
public:
    explicit LiveFingerprintPersister(library::SQLiteCacheService& cache) : m_cache(cache) {}

    QCoro::Task<bool> ensureDuplicateSignature(QString assetId) override;
    QCoro::Task<> recordFingerprint(QString fingerprint, QString assetId) override;

private:
    library::SQLiteCacheService& m_cache;
};

} // namespace glimmerdeck::processing
