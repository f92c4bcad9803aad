#include "processing/LiveFingerprintPersister.h"

namespace glimmerdeck::processing {

QCoro::Task<bool> LiveFingerprintPersister::ensureDuplicateSignature(QString assetId) {
    return m_cache.ensureDuplicateSignature(std::move(assetId));
}

QCoro::Task<> LiveFingerprintPersister::recordFingerprint(QString fingerprint, QString assetId) {
    return m_cache.recordFingerprint(std::move(fingerprint), std::move(assetId));
}

} // namespace glimmerdeck::processing
