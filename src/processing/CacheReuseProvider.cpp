/*
 * Turns a fingerprint match into reused results in steps that each depend on the one before: look
 * up the match, compare the bytes of both files, copy vectors, copy rows, register the asset. A
 * doubt before the copying ends in noMatch with nothing written, while a failure in copying rows
 * ends in cloneFailed.
 */
#include "processing/CacheReuseProvider.h"

#include "core/AsyncKit.h"
#include "core/FileNameCodec.h"
#include "logging/AppLogger.h"

#include <QCryptographicHash>
#include <QFile>

namespace glimmerdeck::processing {

using library::ScreenshotSource;

namespace {

// Read in chunks by the hash itself; none when the file cannot be read to its end.
std::optional<QByteArray> sha256OfFile(const QString& path) {
    QFile file;
    if (!openFileForReading(file, path)) return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // addData gives false when reading stops before the end, so a partial hash is never compared.
    if (!hash.addData(&file)) return std::nullopt;
    return hash.result();
}

QCoro::Task<bool> hasSameFileContents(ScreenshotSource source, QString matchedAssetId) {
    const auto* file = source.customAsset();
    if (!file || matchedAssetId.startsWith(QStringLiteral("photos://"))) co_return false;
    // The paths are copied into the lambda because it runs on a pool thread.
    auto hashing = runOn(Executor::pool(), [path = file->id, matchedPath = matchedAssetId] {
        const auto own = sha256OfFile(path);
        // Testing own first matters: two unreadable files both give nullopt, which would compare
        // equal. It also spares hashing the second file when the first cannot be read.
        return own && own == sha256OfFile(matchedPath);
    });
    co_return co_await std::move(hashing);
}

} // namespace

CacheReuseProvider::CacheReuseProvider(std::shared_ptr<CacheReuseFingerprintMatching> fingerprintMatcher,
                                       std::shared_ptr<CacheReuseSQLiteCloning> sqliteCloner,
                                       std::shared_ptr<CacheReuseEmbeddingCloning> embeddingCloner,
                                       std::shared_ptr<CacheReuseAssetRegistering> assetRegistrar)
    : m_fingerprintMatcher(std::move(fingerprintMatcher)), m_sqliteCloner(std::move(sqliteCloner)),
      m_embeddingCloner(std::move(embeddingCloner)), m_assetRegistrar(std::move(assetRegistrar)) {}

QCoro::Task<CacheReuseOutcome> CacheReuseProvider::reuseCachedProcessing(ScreenshotSource source, QString fingerprint) {
    std::optional<QString> matched;
    try {
        // A look-up that throws counts as no match.
        matched = co_await m_fingerprintMatcher->assetIdForFingerprint(fingerprint);
    } catch (const std::exception&) {
        co_return CacheReuseOutcome::noMatch();
    }
    const QString assetId = source.id();
    // The fingerprint may already be recorded under this very asset, whose file would equal itself
    // and be cloned onto itself.
    if (!matched || *matched == assetId) co_return CacheReuseOutcome::noMatch();
    const bool sameContents = co_await hasSameFileContents(source, *matched);
    if (!sameContents) co_return CacheReuseOutcome::noMatch();

    // The vectors first: the rows bring the processed marker, which must never be on disk without
    // them. Vectors left without rows by a failed copy are taken over by the full processing.
    co_await m_embeddingCloner->cloneEmbeddings(*matched, assetId);
    int rows = 0;
    try {
        rows = co_await m_sqliteCloner->cloneAssetData(*matched, assetId);
    } catch (const std::exception&) {
        AppLogger::log(AppLogger::LogLevel::error, QStringLiteral("Failed to clone cached processing for 1 duplicate asset"),
                       AppLogger::Category::searchIndexing);
        co_return CacheReuseOutcome::cloneFailed();
    }
    // Registration comes only after the rows were copied, since a failed copy has returned above.
    // A copy of 0 rows still registers the asset and answers reused(0); only the log line is left
    // out.
    auto registering = m_assetRegistrar->registerAssets({source});
    co_await std::move(registering);
    if (rows > 0) {
        AppLogger::debug(QStringLiteral("Reused %1 cached row(s) for 1 duplicate asset").arg(rows),
                         AppLogger::Category::searchIndexing);
    }
    co_return CacheReuseOutcome::reused(rows);
}

} // namespace glimmerdeck::processing
