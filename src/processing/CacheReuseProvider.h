#pragma once

#include "library/ScreenshotSource.h"
#include "processing/CacheReuseProviding.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace glimmerdeck::processing {

// The four services a duplicate's reuse reaches; the live parts forward to the app's services, tests
// give fakes.

class CacheReuseFingerprintMatching {
public:
    virtual ~CacheReuseFingerprintMatching() = default;
    // The asset recorded for this content fingerprint; none when there is none or the look-up fails.
    virtual QCoro::Task<std::optional<QString>> assetIdForFingerprint(QString fingerprint) = 0;
};

class CacheReuseSQLiteCloning {
public:
    virtual ~CacheReuseSQLiteCloning() = default;
    // Copies the source's cached rows to the target and answers how many were written; throws on failure.
    virtual QCoro::Task<int> cloneAssetData(QString sourceAssetId, QString targetAssetId) = 0;
};

class CacheReuseEmbeddingCloning {
public:
    virtual ~CacheReuseEmbeddingCloning() = default;
    // Copies the source's text and tile vectors to the target; reports its own failures, never throws.
    virtual QCoro::Task<> cloneEmbeddings(QString sourceAssetId, QString targetAssetId) = 0;
};

class CacheReuseAssetRegistering {
public:
    virtual ~CacheReuseAssetRegistering() = default;
    // Makes the screenshots findable by semantic search; never throws.
    virtual QCoro::Task<> registerAssets(QList<library::ScreenshotSource> screenshots) = 0;
};

// Lets a screenshot file take over the stored results of an indexed file with the same content: its
// vectors, its cached rows (the processed marker among them) and its registration with semantic search.
//
// A content fingerprint match alone does not prove equal content (it covers dimensions, byte size and
// a perceptual hash), so the results are taken over only when both assets are files that exist and
// their bytes have the same SHA-256, hashed on the pool. A match on a Photos item is never taken over.
// Holds no state of its own; never throws.
class CacheReuseProvider final : public CacheReuseProviding {
public:
    CacheReuseProvider(std::shared_ptr<CacheReuseFingerprintMatching> fingerprintMatcher,
                       std::shared_ptr<CacheReuseSQLiteCloning> sqliteCloner,
                       std::shared_ptr<CacheReuseEmbeddingCloning> embeddingCloner,
                       std::shared_ptr<CacheReuseAssetRegistering> assetRegistrar);

    QCoro::Task<CacheReuseOutcome> reuseCachedProcessing(library::ScreenshotSource source, QString fingerprint) override;

private:
    std::shared_ptr<CacheReuseFingerprintMatching> m_fingerprintMatcher;
    std::shared_ptr<CacheReuseSQLiteCloning> m_sqliteCloner;
    std::shared_ptr<CacheReuseEmbeddingCloning> m_embeddingCloner;
    std::shared_ptr<CacheReuseAssetRegistering> m_assetRegistrar;
};

} // namespace glimmerdeck::processing
