/*
 * Checks that a screenshot whose fingerprint is already recorded takes over the stored results of
 * the earlier asset, but only when both are files with equal bytes. Most tests run the provider
 * against one fake that plays all four services and logs the calls in order. The last test joins
 * the live parts to a real cache database, vector store and semantic search, and follows rows,
 * vectors and counters through one takeover and one refusal.
 */
#include "processing/CacheReuseProvider.h"

#include "analysis/OCRService.h"
#include "analysis/SQLiteOCRTextCache.h"
#include "core/AsyncKit.h"
#include "core/ModelInferenceCoordinator.h"
#include "library/SQLiteError.h"
#include "processing/LiveCacheReuseParts.h"
#include "support/LoggerHarness.h"
#include "support/TempRoot.h"
#include "vectors/CacheEmbeddingBookkeeping.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace glimmerdeck::processing {
namespace {

using library::CustomAsset;
using library::PhotosAsset;
using library::ScreenshotSource;
using Outcome = CacheReuseOutcome;

// The one fingerprint the fake knows; the tests hand it to the provider whatever the file holds,
// so a match never depends on computing it.
const QString kFingerprint = QStringLiteral("custom://4x3_12_8f3a");

// The four services in one, recording what reached them.
class FakeReuseServices final : public CacheReuseFingerprintMatching,
                                public CacheReuseSQLiteCloning,
                                public CacheReuseEmbeddingCloning,
                                public CacheReuseAssetRegistering {
public:
    // Can end in three ways: an exception, no row, or the recorded id, which may also be the id of
    // the screenshot being asked about.
    QCoro::Task<std::optional<QString>> assetIdForFingerprint(QString fingerprint) override {
        if (lookupFails) throw GlimmerdeckError(QStringLiteral("lookup failed"));
        if (fingerprint != kFingerprint) co_return std::nullopt;
        co_return recordedAssetId;
    }
    // The call is noted before the throw, so a failed copy still shows up in calls and its place
    // in the order can be checked.
    QCoro::Task<int> cloneAssetData(QString source, QString target) override {
        calls.append(QStringLiteral("rows %1 -> %2").arg(source, target));
        if (!rows) throw library::SQLiteError(library::SQLiteError::Code::cannotExecuteStatement);
        co_return *rows;
    }
    QCoro::Task<> cloneEmbeddings(QString source, QString target) override {
        calls.append(QStringLiteral("vectors %1 -> %2").arg(source, target));
        co_return;
    }
    // One entry per call with the ids joined by commas, so registering two assets together would
    // look different from two separate calls.
    QCoro::Task<> registerAssets(QList<ScreenshotSource> screenshots) override {
        QStringList ids;
        for (const auto& screenshot : screenshots) ids.append(screenshot.id());
        calls.append(QStringLiteral("register ") + ids.join(QLatin1Char(',')));
        co_return;
    }

    std::optional<QString> recordedAssetId; // for kFingerprint
    bool lookupFails = false;
    // Zero and none are different cases: 0 is a copy that succeeded and found nothing, none is a
    // copy that throws.
    std::optional<int> rows = 0; // none: the copy fails
    QStringList calls;
};

class CacheReuseProviderTest : public test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        // QFile does not create missing folders, so writeFile relies on this one being there.
        QDir().mkpath(path(QStringLiteral("shots")));
    }

    // The asset id follows from the path, so two names with the same bytes give two distinct
    // assets, which is what a duplicate is here.
    ScreenshotSource writeFile(const QString& name, const QByteArray& bytes) {
        QFile file(path(QStringLiteral("shots/") + name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        return ScreenshotSource(CustomAsset(QUrl::fromLocalFile(file.fileName())));
    }

    // The same object is passed for all four roles, so calls holds a single sequence across the
    // services and the tests can compare their order, not just their number.
    Outcome reuse(const std::shared_ptr<FakeReuseServices>& fake, const ScreenshotSource& source) {
        CacheReuseProvider provider(fake, fake, fake, fake);
        return blockingWait(provider.reuseCachedProcessing(source, kFingerprint));
    }
};

TEST_F(CacheReuseProviderTest, ADuplicateTakesOverTheIndexedResults) {
    const ScreenshotSource fresh = writeFile(QStringLiteral("new.png"), "same pixels!");
    const ScreenshotSource indexed = writeFile(QStringLiteral("old.png"), "same pixels!");
    const QString rowsCopied = QStringLiteral("rows %1 -> %2").arg(indexed.id(), fresh.id());
    const QString vectorsCopied = QStringLiteral("vectors %1 -> %2").arg(indexed.id(), fresh.id());
    const QString registered = QStringLiteral("register ") + fresh.id();

    struct Case {
        const char* name;
        std::optional<QString> recorded;
        bool lookupFails;
        std::optional<int> rows;
        Outcome expected;
        QStringList calls;
        QString line; // the line logged, if any
    };
    // A failed look-up counts as no match, and so does finding the screenshot's own id; otherwise
    // an asset would be copied onto itself. When the row copy fails, the vectors have already been
    // copied, but registration does not follow. Copying 0 rows is still a reuse with registration,
    // only without a log line.
    const Case cases[] = {
        {"no fingerprint row", std::nullopt, false, 0, Outcome::noMatch(), {}, {}},
        {"the look-up fails", indexed.id(), true, 0, Outcome::noMatch(), {}, {}},
        {"only itself found", fresh.id(), false, 3, Outcome::noMatch(), {}, {}},
        // The vectors before the rows, which hold the processed marker.
        {"rows copied", indexed.id(), false, 3, Outcome::reused(3), {vectorsCopied, rowsCopied, registered},
         QStringLiteral("Reused 3 cached row(s) for 1 duplicate asset")},
        {"no rows to copy", indexed.id(), false, 0, Outcome::reused(0), {vectorsCopied, rowsCopied, registered}, {}},
        {"the copy fails", indexed.id(), false, std::nullopt, Outcome::cloneFailed(), {vectorsCopied, rowsCopied},
         QStringLiteral("Failed to clone cached processing for 1 duplicate asset")},
    };
    for (const Case& c : cases) {
        // A new harness for each case keeps the lines of one case out of the next.
        test::LoggerHarness logs(paths(), LoggingConfig::Environment{QStringLiteral("1"), QStringLiteral("debug"), {}, {}});
        auto fake = std::make_shared<FakeReuseServices>();
        fake->recordedAssetId = c.recorded;
        fake->lookupFails = c.lookupFails;
        fake->rows = c.rows;
        EXPECT_EQ(reuse(fake, fresh), c.expected) << c.name;
        EXPECT_EQ(fake->calls, c.calls) << c.name;
        // Both expected messages contain these words, so unrelated log lines do not disturb the
        // comparison, while an unexpected message of this kind does.
        QStringList lines = logs.messages().filter(QStringLiteral("duplicate asset"));
        EXPECT_EQ(lines, c.line.isEmpty() ? QStringList() : QStringList{c.line}) << c.name;
    }
}

// The look-up succeeds in each of these cases, so the refusal has to come from the comparison that
// follows it.
TEST_F(CacheReuseProviderTest, AFingerprintMatchWithoutEqualBytesIsNoDuplicate) {
    const ScreenshotSource fresh = writeFile(QStringLiteral("new.png"), "same pixels!");
    PhotosAsset item;
    item.localIdentifier = QStringLiteral("ABC/L0/001");
    const ScreenshotSource photos(item);

    struct Case {
        const char* name;
        ScreenshotSource source;
        // Called inside the loop, so the files of a case are written just before that case runs.
        std::function<QString()> indexed; // writes what is needed, answers the recorded id
    };
    // "same pixels!" and "same pixelz!" are both 12 bytes long, so a comparison of sizes would
    // take them for equal and only the contents tell them apart. In the two Photos cases one side
    // has no file path to read.
    const Case cases[] = {
        {"same size, other bytes", fresh, [this] { return writeFile(QStringLiteral("other.png"), "same pixelz!").id(); }},
        {"the indexed file is gone",
         fresh,
         [this] {
             const QString id = writeFile(QStringLiteral("gone.png"), "same pixels!").id();
             // The id of a file asset is its path, so it can be passed to QFile::remove directly.
             EXPECT_TRUE(QFile::remove(id));
             return id;
         }},
        {"the indexed asset is a Photos item", fresh, [] { return QStringLiteral("photos://XYZ/L0/001"); }},
        {"the screenshot is a Photos item", photos, [this] { return writeFile(QStringLiteral("twin.png"), "same pixels!").id(); }},
    };
    for (const Case& c : cases) {
        auto fake = std::make_shared<FakeReuseServices>();
        fake->recordedAssetId = c.indexed();
        // Not zero, so that a copy made by mistake would come back as reused(2).
        fake->rows = 2;
        EXPECT_EQ(reuse(fake, c.source), Outcome::noMatch()) << c.name;
        EXPECT_TRUE(fake->calls.isEmpty()) << c.name;
    }
}

// Sixteen rising values from 0.1 to about 1.6, a vector that is not zero.
std::vector<float> textVector() {
    std::vector<float> v(16);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = 0.1f * float(i + 1);
    return v;
}

// The live parts over a real cache database, text recognition, vector store and semantic search.
TEST_F(CacheReuseProviderTest, TheLivePartsCopyRowsAndVectorsAndRetireCachedQueryResults) {
    library::SQLiteCacheService cache(path(QStringLiteral("cache/screenshot_cache.sqlite")));
    ChromaEmbeddingStore::Dependencies storeDeps;
    storeDeps.persistentPath = path(QStringLiteral("chroma_data"));
    storeDeps.bookkeeping = std::make_shared<CacheEmbeddingBookkeeping>(cache);
    storeDeps.prepareFolder = [](const QString& folder) { QDir().mkpath(folder); };
    ChromaEmbeddingStore store(std::move(storeDeps));
    ModelInferenceCoordinator coordinator;
    SemanticSearchService::Dependencies semanticDeps;
    // Semantic search gets plain pointers to the coordinator and the store. Both are declared
    // before it, so they are destroyed after it; moving them below would leave it with dangling
    // pointers.
    semanticDeps.inferenceCoordinator = &coordinator;
    semanticDeps.store = &store;
    semanticDeps.processor = std::make_shared<TextEmbeddingProcessor>(TextEmbeddingProcessor::Configuration{}, paths());
    semanticDeps.settings = std::make_shared<Settings>(path(QStringLiteral("config/semantic.ini")));
    SemanticSearchService semantic(std::move(semanticDeps));
    OCRService ocr(std::make_shared<SQLiteOCRTextCache>(cache));
    library::SQLitePhotosRepository repository(cache);
    CacheReuseProvider provider(std::make_shared<LiveCacheReuseFingerprintMatcher>(repository),
                                std::make_shared<LiveCacheReuseSQLiteCloner>(cache, ocr),
                                std::make_shared<LiveCacheReuseEmbeddingCloner>(store),
                                std::make_shared<LiveCacheReuseAssetRegistrar>(semantic));

    const ScreenshotSource indexed = writeFile(QStringLiteral("old.png"), "same pixels!");
    const ScreenshotSource fresh = writeFile(QStringLiteral("new.png"), "same pixels!");
    const ScreenshotSource lookalike = writeFile(QStringLiteral("other.png"), "same pixelz!");
    // The earlier asset gets its fingerprint, a query row and a text row directly through the
    // cache, without any recognition or analysis being run.
    blockingWait(cache.recordFingerprint(kFingerprint, indexed.id()));
    blockingWait(cache.setString(QStringLiteral("{}"), indexed.id(), QStringLiteral("query_cache")));
    blockingWait(cache.setString(QStringLiteral("invoice"), indexed.id(), SQLiteOCRTextCache::tableName));
    ASSERT_TRUE(blockingWait(store.addEmbedding(indexed.id(), textVector(), QStringLiteral("invoice"), 0)));
    blockingWait(semantic.registerAssets({indexed}));
    // Read after the earlier asset was registered, so the differences checked below come from the
    // takeover alone.
    const auto generation = blockingWait(semantic.embeddingGeneration());
    // A batch session that has already found no text for the duplicate.
    const OCRService::SessionToken session = ocr.beginSession();
    EXPECT_FALSE(blockingWait(ocr.hasCachedText(fresh.id())));

    EXPECT_EQ(blockingWait(provider.reuseCachedProcessing(fresh, kFingerprint)), Outcome::reused(3));
    EXPECT_EQ(blockingWait(cache.getString(fresh.id(), QStringLiteral("query_cache"))), QStringLiteral("{}"));
    // The session is still open and has already answered no for this id. The copied row has to
    // replace that answer, or the rest of a batch would go on treating the text as missing.
    EXPECT_TRUE(blockingWait(ocr.hasCachedText(fresh.id())));
    EXPECT_EQ(blockingWait(ocr.cachedText(fresh.id())), QStringLiteral("invoice"));
    ocr.endSession(session);
    EXPECT_TRUE(blockingWait(store.hasTextEmbedding(fresh.id())));
    // The takeover moves the generation by exactly one, which is how cached query results that
    // lack the new asset are retired.
    EXPECT_EQ(blockingWait(semantic.embeddingGeneration()), generation + 1);
    EXPECT_EQ(blockingWait(semantic.diagnosticsSnapshot()).registeredAssetCount, 2);

    // The lookalike has the same fingerprint and length but one different byte. It gets neither
    // row nor vector, and the generation stays where the first takeover left it.
    EXPECT_EQ(blockingWait(provider.reuseCachedProcessing(lookalike, kFingerprint)), Outcome::noMatch());
    EXPECT_FALSE(blockingWait(cache.getString(lookalike.id(), QStringLiteral("query_cache"))));
    EXPECT_FALSE(blockingWait(store.hasTextEmbedding(lookalike.id())));
    EXPECT_EQ(blockingWait(semantic.embeddingGeneration()), generation + 1);
}

} // namespace
} // namespace glimmerdeck::processing
