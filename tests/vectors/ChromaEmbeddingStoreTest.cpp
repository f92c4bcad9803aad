/*
 * Exercises the embedding store: text vectors and image tiles go to a vector engine, with a
 * bookkeeping row per asset and kind beside them. Most tests use an instrumented engine and a fake
 * bookkeeping that can pause, fail or count calls, which makes races between writes, deletes and
 * resets repeatable. Writes carry the generation the caller last saw, and deletes, clones and
 * migrations raise it, so an outdated write is refused. Store calls are asynchronous:
 * blockingWait() collects a result, while a call held in a variable stays in flight. The last two
 * tests use the live bookkeeping on a SQLite cache.
 */
#include "VectorsFakes.h"

#include "logging/LogPrivacyRedactor.h"
#include "support/LoggerHarness.h"
#include "support/TempRoot.h"
#include "vectors/CacheEmbeddingBookkeeping.h"
#include "vectors/ChromaEmbeddingStore.h"
#include "vectors/EmbeddingRecordIds.h"

#include <QDir>
#include <QFileInfo>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>

using namespace glimmerdeck;
using test::FakeBookkeeping;
using test::InstrumentedEngine;

namespace {

const QChar sep = EmbeddingRecordIds::recordSeparator;

// A vector with a single non-zero component, so distances are easy to work out by hand. The axis
// has to be below the dimension, as the index is not checked.
std::vector<float> unit(int dimension, int axis, float scale = 1.0f) {
    std::vector<float> v(static_cast<std::size_t>(dimension), 0.0f);
    v[static_cast<std::size_t>(axis)] = scale;
    return v;
}

// The first component tells which image a tile came from and the second its number: tiles(2, 7)
// gives {7, 0, 1, 0.5} and {7, 1, 1, 0.5}. None has unit length, since the last two components
// alone give a squared length of 1.25.
std::vector<TileVector> tiles(int count, float base) {
    std::vector<TileVector> out;
    for (int i = 0; i < count; ++i) out.push_back({QStringLiteral("t%1").arg(i), {base, float(i), 1.0f, 0.5f}});
    return out;
}

// The fakes are shared with the store, so a test can pause, break or inspect them while the store
// is using them.
class ChromaEmbeddingStoreTest : public test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        bookkeeping = std::make_shared<FakeBookkeeping>();
        engine = std::make_shared<InstrumentedEngine>();
        ChromaEmbeddingStore::Dependencies deps;
        deps.persistentPath = folder();
        deps.bookkeeping = bookkeeping;
        deps.engine = engine;
        // Reports failure by throwing, which is how the store learns that its folder is unusable.
        deps.prepareFolder = [](const QString& f) {
            if (!QDir().mkpath(f)) throw GlimmerdeckError(QStringLiteral("cannot create"));
        };
        store = std::make_unique<ChromaEmbeddingStore>(std::move(deps));
    }
    void TearDown() override {
        // The store's data folder lies below the temp root, so the store has to go before the base
        // class tears that root down.
        store.reset();
        TempRootTest::TearDown();
    }
    QString folder() const { return path(QStringLiteral("chroma_data")); }

    std::shared_ptr<FakeBookkeeping> bookkeeping;
    std::shared_ptr<InstrumentedEngine> engine;
    std::unique_ptr<ChromaEmbeddingStore> store;
};

// A tile's record id is the asset id, the separator and a suffix from t0 to t11, twelve in all.
TEST(EmbeddingRecordIds, NamesAndRecordIds) {
    EXPECT_TRUE(EmbeddingRecordIds::textCollectionName().startsWith(QStringLiteral("screenshot_text_embeddings_")));
    const QStringList ids = EmbeddingRecordIds::visualRecordIDs(QStringLiteral("/a/b.png"));
    ASSERT_EQ(ids.size(), 12);
    EXPECT_EQ(ids.front(), QStringLiteral("/a/b.png") + sep + QStringLiteral("t0"));
    EXPECT_EQ(ids.back(), QStringLiteral("/a/b.png") + sep + QStringLiteral("t11"));
    // The split is made at the last separator, so an asset id that contains the separator itself
    // comes back whole.
    EXPECT_EQ(EmbeddingRecordIds::assetID(QStringLiteral("x") + sep + QStringLiteral("y") + sep + QStringLiteral("t3")),
              QStringLiteral("x") + sep + QStringLiteral("y"));
    EXPECT_EQ(EmbeddingRecordIds::suffix(QStringLiteral("x") + sep + QStringLiteral("t3")), QStringLiteral("t3"));
    // Without a separator the entire text is the asset id and there is no suffix.
    EXPECT_EQ(EmbeddingRecordIds::assetID(QStringLiteral("plain")), QStringLiteral("plain"));
    EXPECT_FALSE(EmbeddingRecordIds::suffix(QStringLiteral("plain")).has_value());
}

TEST(EmbeddingBookkeepingRow, MagnitudeSquaresInSinglePrecision) {
    // 9 + 16 = 25, whose root is 5; an empty vector has magnitude zero.
    EXPECT_DOUBLE_EQ(EmbeddingBookkeepingRow::magnitudeOf({3.0f, 4.0f}), 5.0);
    EXPECT_DOUBLE_EQ(EmbeddingBookkeepingRow::magnitudeOf({}), 0.0);
    // 1e20 squared overflows a float but not a double: the square is taken in single precision.
    EXPECT_TRUE(std::isinf(EmbeddingBookkeepingRow::magnitudeOf({1e20f})));
}

// A store built without a required collaborator never starts: construction names the missing field
// and touches no folder.
TEST_F(ChromaEmbeddingStoreTest, MissingCollaboratorsAreNamed) {
    struct Case {
        const char* field;
        // Takes one field out of an otherwise complete set, so the exception can only be about
        // that field.
        std::function<void(ChromaEmbeddingStore::Dependencies&)> drop;
    };
    const Case cases[] = {
        {"persistentPath", [](auto& deps) { deps.persistentPath.clear(); }},
        {"bookkeeping", [](auto& deps) { deps.bookkeeping.reset(); }},
        {"prepareFolder", [](auto& deps) { deps.prepareFolder = nullptr; }},
    };
    for (const auto& c : cases) {
        int prepared = 0;
        ChromaEmbeddingStore::Dependencies deps;
        // No engine is set here either, and the live tests below work without one, so it does not
        // belong to the required fields.
        deps.persistentPath = path(QStringLiteral("unwired/chroma_data"));
        deps.bookkeeping = bookkeeping;
        deps.prepareFolder = [&prepared](const QString&) { ++prepared; };
        c.drop(deps);
        try {
            ChromaEmbeddingStore unwired(std::move(deps));
            // Reached only when the constructor did not throw.
            ADD_FAILURE() << "built without " << c.field;
        } catch (const std::invalid_argument& e) {
            EXPECT_THAT(e.what(), testing::HasSubstr(c.field));
        }
        EXPECT_EQ(prepared, 0) << c.field;
    }
}

TEST_F(ChromaEmbeddingStoreTest, TextWriteReadQueryAndBookkeeping) {
    // The last argument is the write generation the caller expects. An asset that has not been
    // deleted, cloned or migrated is at 0.
    ASSERT_TRUE(blockingWait(store->addEmbedding(QStringLiteral("a"), unit(4, 0), QStringLiteral("héllo"), 0)));
    ASSERT_TRUE(blockingWait(store->addEmbedding(QStringLiteral("b"), unit(4, 1), std::nullopt, 0)));
    EXPECT_TRUE(blockingWait(store->hasTextEmbedding(QStringLiteral("a"))));
    const auto row = bookkeeping->rowNow(EmbeddingKind::text, QStringLiteral("b"));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->dimensions, 4);
    EXPECT_EQ(row->documentLength, 1); // the asset id stands in for a missing document
    // Length is counted in characters: "héllo" is 5, although it takes 6 bytes in UTF-8.
    EXPECT_EQ(bookkeeping->rowNow(EmbeddingKind::text, QStringLiteral("a"))->documentLength, 5);

    const auto matches = blockingWait(store->queryTextEmbeddings(unit(4, 0, 0.9f), 10));
    ASSERT_EQ(matches.size(), 2u);
    EXPECT_EQ(matches[0].id, QStringLiteral("a"));
    ASSERT_TRUE(matches[0].distance);
    // Distances are squared: (1 - 0.9)² = 0.01 for a, while b comes to 0.81 + 1 = 1.81 and ranks
    // second.
    EXPECT_NEAR(*matches[0].distance, 0.01f, 1e-5);
    // Text matches are ranked by the plain distance and carry no tile count.
    EXPECT_EQ(matches[0].rankingDistance, matches[0].distance);
    EXPECT_FALSE(matches[0].variantCount);

    const auto catalogue = blockingWait(store->existingIDs());
    EXPECT_TRUE(catalogue.isAvailable);
    EXPECT_EQ(catalogue.ids, (QSet<QString>{QStringLiteral("a"), QStringLiteral("b")}));
}

TEST_F(ChromaEmbeddingStoreTest, QueryCountsAreClampedToThirtyTwoBits) {
    ASSERT_TRUE(blockingWait(store->addEmbedding(QStringLiteral("a"), unit(4, 0), std::nullopt, 0)));
    // 2^40 does not fit into 32 bits. Plain truncation would leave 0 and find nothing, so the
    // count is limited to the largest value instead.
    EXPECT_EQ(blockingWait(store->queryTextEmbeddings(unit(4, 0), std::int64_t(1) << 40)).size(), 1u);
    EXPECT_EQ(engine->lastResultCount.load(), std::numeric_limits<std::uint32_t>::max());
    // A negative count gives no matches, where a cast to unsigned would ask for billions.
    EXPECT_TRUE(blockingWait(store->queryTextEmbeddings(unit(4, 0), -5)).empty());

}

TEST_F(ChromaEmbeddingStoreTest, StaleTextWriteIsRefusedAfterDelete) {
    EXPECT_EQ(blockingWait(store->currentTextWriteGeneration(QStringLiteral("a"))), 0u);
    // The delete raises the generation although nothing was stored, because a write prepared
    // earlier may still be on its way.
    EXPECT_TRUE(blockingWait(store->deleteEmbedding(QStringLiteral("a"))));
    EXPECT_EQ(blockingWait(store->currentTextWriteGeneration(QStringLiteral("a"))), 1u);
    // Carries the generation from before the delete and is refused without leaving a vector; the
    // same write with generation 1 goes through.
    EXPECT_FALSE(blockingWait(store->addEmbedding(QStringLiteral("a"), unit(4, 0), std::nullopt, 0)));
    EXPECT_FALSE(blockingWait(store->hasTextEmbedding(QStringLiteral("a"))));
    EXPECT_TRUE(blockingWait(store->addEmbedding(QStringLiteral("a"), unit(4, 0), std::nullopt, 1)));
}

// A delete that runs while a write waits for its bookkeeping row wins: the write reports false and
// the vector is gone afterwards.
TEST_F(ChromaEmbeddingStoreTest, DeleteDuringRowSaveMakesTheWriteStale) {
    // Gets the store ready before saves are paused, so the write below has only its row to wait
    // for. Nothing is stored under this id, hence false.
    ASSERT_TRUE(blockingWait(store->hasTextEmbedding(QStringLiteral("warm-up")) ) == false);
    bookkeeping->pauseSaves();
    auto writing = store->addEmbedding(QStringLiteral("a"), unit(4, 0), std::nullopt, 0);
    // Waits until the save has begun. A delete issued sooner could run before the write and would
    // not test the overlap.
    ASSERT_TRUE(test::waitUntil([&] { return bookkeeping->startedSaves() == 1; }));
    // This returns while the write is still paused, so a delete does not wait for a write in
    // progress on the same asset.
    EXPECT_TRUE(blockingWait(store->deleteEmbedding(QStringLiteral("a"))));
    bookkeeping->resumeSaves();
    EXPECT_FALSE(blockingWait(std::move(writing)));
    EXPECT_FALSE(blockingWait(store->hasTextEmbedding(QStringLiteral("a"))));
}

// The same race for image tiles: all three have to be gone, not just the first.
TEST_F(ChromaEmbeddingStoreTest, VisualWriteDuringRowSaveLosesToDelete) {
    bookkeeping->pauseSaves();
    auto writing = store->addVisualEmbeddingVariants(QStringLiteral("a"), tiles(3, 1.0f), 0);
    ASSERT_TRUE(test::waitUntil([&] { return bookkeeping->startedSaves() == 1; }));
    EXPECT_TRUE(blockingWait(store->deleteVisualEmbedding(QStringLiteral("a"))));
    bookkeeping->resumeSaves();
    EXPECT_FALSE(blockingWait(std::move(writing)));
    EXPECT_FALSE(blockingWait(store->hasVisualEmbedding(QStringLiteral("a"))));
    EXPECT_TRUE(blockingWait(store->visualEmbeddingVariants(QStringLiteral("a"))).empty());
}

// Two images' tiles written for one asset, the second while the first waits for its row: the asset
// ends with exactly the second image's tiles, never a mix.
TEST_F(ChromaEmbeddingStoreTest, TileWritesReplaceAllTwelveTiles) {
    bookkeeping->pauseSaves();
    auto first = store->addVisualEmbeddingVariants(QStringLiteral("a"), tiles(12, 1.0f), 0);
    // The first write now sits at its row. Waiting for the second save below makes sure that both
    // writes are in flight before either can finish.
    ASSERT_TRUE(test::waitUntil([&] { return bookkeeping->startedSaves() == 1; }));
    auto second = store->addVisualEmbeddingVariants(QStringLiteral("a"), tiles(4, 2.0f), 0);
    ASSERT_TRUE(test::waitUntil([&] { return bookkeeping->startedSaves() == 2; }));
    bookkeeping->resumeSaves();
    // Both report success, because replacing tiles is no delete and leaves the generation at 0.
    EXPECT_TRUE(blockingWait(std::move(first)));
    EXPECT_TRUE(blockingWait(std::move(second)));
    const auto stored = blockingWait(store->visualEmbeddingVariants(QStringLiteral("a")));
    // Only t0 to t3 may remain; t4 to t11 of the first image have to be removed by the shorter
    // second write.
    ASSERT_EQ(stored.size(), 4u);
    for (const auto& tile : stored) EXPECT_EQ(tile.embedding.front(), 2.0f) << tile.suffix.toStdString();
    // The query equals tile t0 of the second image. The count of 4 shows that the search sees no
    // leftovers of the twelve.
    EXPECT_EQ(blockingWait(store->nearestVisualAssets({2.0f, 0, 1, 0.5f}, 5, true)).front().variantCount, 4);
}

TEST_F(ChromaEmbeddingStoreTest, FailedTileWriteRemovesEveryTileAndTheRow) {
    // A complete earlier set, so the test can tell whether a failed replacement leaves old tiles
    // behind.
    ASSERT_TRUE(blockingWait(store->addVisualEmbeddingVariants(QStringLiteral("a"), tiles(5, 1.0f), 0)));
    ASSERT_TRUE(bookkeeping->hasRowNow(EmbeddingKind::visual, QStringLiteral("a")));
    engine->failUpserts = true;
    {
        // The asset id reaches the error line (and so crash reporting) only as its stable token.
        test::LoggerHarness logs(paths());
        const QString asset = QStringLiteral("/home/someone/Pictures/a.png");
        EXPECT_FALSE(blockingWait(store->addVisualEmbeddingVariants(asset, tiles(2, 3.0f), 0)));
        EXPECT_TRUE(logs.messages().contains(QStringLiteral("addVisualEmbeddingVariants error for %1: upsert failed")
                                                 .arg(LogPrivacyRedactor::stableToken(asset, QStringLiteral("asset")))))
            << logs.messages().join('\n').toStdString();
    }
    // The five old tiles and their row go as well. The asset then counts as not embedded, instead
    // of pairing old vectors with a newer image.
    EXPECT_FALSE(blockingWait(store->addVisualEmbeddingVariants(QStringLiteral("a"), tiles(2, 3.0f), 0)));
    engine->failUpserts = false;
    EXPECT_TRUE(blockingWait(store->visualEmbeddingVariants(QStringLiteral("a"))).empty());
    EXPECT_FALSE(bookkeeping->hasRowNow(EmbeddingKind::visual, QStringLiteral("a")));
    // An empty tile list is refused even though the engine works again.
    EXPECT_FALSE(blockingWait(store->addVisualEmbeddingVariants(QStringLiteral("a"), {}, 0)));
}

TEST_F(ChromaEmbeddingStoreTest, TileReadsAndCatalogueRepair) {
    // Leaves out t0 on purpose. That tile stands for the whole asset, so p counts as not embedded
    // and has no main vector, although its two tiles can still be read.
    std::vector<TileVector> partial{{QStringLiteral("t1"), {1, 0, 0, 0}}, {QStringLiteral("t2"), {0, 1, 0, 0}}};
    ASSERT_TRUE(blockingWait(store->addVisualEmbeddingVariants(QStringLiteral("p"), partial, 0)));
    ASSERT_TRUE(blockingWait(store->addVisualEmbeddingVariants(QStringLiteral("q"), tiles(2, 7.0f), 0)));
    EXPECT_FALSE(blockingWait(store->hasVisualEmbedding(QStringLiteral("p"))));
    EXPECT_TRUE(blockingWait(store->getVisualEmbedding(QStringLiteral("p"))).empty());
    EXPECT_EQ(blockingWait(store->visualEmbeddingVariants(QStringLiteral("p"))).size(), 2u);
    EXPECT_EQ(blockingWait(store->getVisualEmbedding(QStringLiteral("q"))).front(), 7.0f);

    const QString record = QStringLiteral("q") + sep + QStringLiteral("t1");
    // Keys may be asset ids, which read tile t0, or full record ids. The repeated q collapses into
    // one entry and the unknown id is left out, so four keys give two results.
    const auto read = blockingWait(store->getVisualEmbeddings(
        {QStringLiteral("q"), record, QStringLiteral("q"), QStringLiteral("missing")}));
    ASSERT_EQ(read.size(), 2);
    // The second component is the tile number: 0 for the asset id, 1 for the explicit t1.
    EXPECT_EQ(read.value(QStringLiteral("q"))[1], 0.0f);
    EXPECT_EQ(read.value(record)[1], 1.0f);

    // Rows without any vector. Together with p, whose t0 is missing, they make four stale rows.
    for (const char* id : {"s1", "s2", "s3"}) bookkeeping->putRow(EmbeddingKind::visual, QString::fromLatin1(id));
    const auto catalogue = blockingWait(store->existingVisualEmbeddingIDs());
    EXPECT_TRUE(catalogue.isAvailable);
    EXPECT_EQ(catalogue.ids, QSet<QString>{QStringLiteral("q")});
    EXPECT_FALSE(bookkeeping->hasRowNow(EmbeddingKind::visual, QStringLiteral("s2")));
    EXPECT_FALSE(bookkeeping->hasRowNow(EmbeddingKind::visual, QStringLiteral("p")));
    EXPECT_TRUE(bookkeeping->hasRowNow(EmbeddingKind::visual, QStringLiteral("q")));
    // All stale rows go in one batch, not one call per asset.
    EXPECT_EQ(bookkeeping->batchDeletes, 1);

    // A failed read is reported as unavailable, and an empty store as available with no ids. A
    // caller that mixed the two up would take every asset for not embedded.
    engine->failGets = true;
    const auto unreadable = blockingWait(store->existingIDs());
    EXPECT_FALSE(unreadable.isAvailable);
    engine->failGets = false;
    const auto empty = blockingWait(store->existingIDs());
    EXPECT_TRUE(empty.isAvailable);
    EXPECT_TRUE(empty.ids.isEmpty());
}

TEST_F(ChromaEmbeddingStoreTest, TextQueryWithFewerDistancesThanIds) {
    ASSERT_TRUE(blockingWait(store->addEmbedding(QStringLiteral("a"), unit(4, 0), std::nullopt, 0)));
    VectorQueryResult reply;
    // A scripted answer with five ids but three distances, a shape that would be read out of
    // bounds if the lists were taken to match.
    reply.ids = {{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5")}};
    reply.distances = std::vector<std::vector<float>>{{0.1f, 0.2f, 0.3f}};
    engine->scriptedReply = reply;
    test::LoggerHarness logs(paths(), LoggingConfig::Environment{QStringLiteral("1"), QStringLiteral("debug"), {}, {}});
    const auto matches = blockingWait(store->queryTextEmbeddings(unit(4, 0), 5));
    ASSERT_EQ(matches.size(), 5u);
    // Index 2 is the last one with a distance. The other two matches are kept with empty
    // distances, and the mismatch is logged once for the whole query.
    EXPECT_TRUE(matches[2].distance);
    EXPECT_FALSE(matches[3].distance);
    EXPECT_FALSE(matches[4].rankingDistance);
    EXPECT_EQ(logs.messages().count(QStringLiteral("Text query returned 5 IDs but 3 distances")), 1);
}

// The calibration example on stored tiles: a owns 12 tiles, its best at squared distance 0.30;
// b owns one tile at 0.31.
TEST_F(ChromaEmbeddingStoreTest, CalibratedNearestAssetsOnStoredTiles) {
    std::vector<TileVector> a;
    // With the query at the origin the squared distance is the squared component, so a's tiles lie
    // at 0.30, 0.40 and so on up to 1.40.
    for (int i = 0; i < 12; ++i) a.push_back({QStringLiteral("t%1").arg(i), {std::sqrt(0.30f + 0.1f * i), 0, 0, 0}});
    ASSERT_TRUE(blockingWait(store->addVisualEmbeddingVariants(QStringLiteral("a"), a, 0)));
    ASSERT_TRUE(blockingWait(store->addVisualEmbeddingVariants(QStringLiteral("b"), {{QStringLiteral("t0"), {0, std::sqrt(0.31f), 0, 0}}}, 0)));
    // With calibration an asset pays for having more tiles, as more tiles mean more chances of a
    // close one. The ranking value of a rises from 0.30 to about 0.3124, which puts it behind b at
    // 0.31.
    const auto calibrated = blockingWait(store->nearestVisualAssets({0, 0, 0, 0}, 2, true));
    ASSERT_EQ(calibrated.size(), 2u);
    EXPECT_EQ(calibrated[0].id, QStringLiteral("b"));
    EXPECT_EQ(calibrated[0].variantCount, 1);
    EXPECT_EQ(calibrated[1].id, QStringLiteral("a"));
    EXPECT_EQ(calibrated[1].variantCount, 12);
    // The suffix names the tile that matched best, here t0 at 0.30.
    EXPECT_EQ(calibrated[1].matchedVariantSuffix, QStringLiteral("t0"));
    EXPECT_NEAR(*calibrated[1].rankingDistance, 0.3124, 1e-3);
    // Without calibration the plain distances decide, so a wins with 0.30 against 0.31, and no
    // tile count is filled in.
    const auto raw = blockingWait(store->nearestVisualAssets({0, 0, 0, 0}, 1, false));
    ASSERT_EQ(raw.size(), 1u);
    EXPECT_EQ(raw[0].id, QStringLiteral("a"));
    EXPECT_FALSE(raw[0].variantCount);
}

TEST_F(ChromaEmbeddingStoreTest, BatchQueriesGoOutInChunksAndFailAsAWhole) {
    ASSERT_TRUE(blockingWait(store->addVisualEmbeddingVariants(QStringLiteral("a"), tiles(3, 1.0f), 0)));
    std::vector<std::vector<float>> queries(300, std::vector<float>{1, 0, 1, 0.5f});
    const int before = engine->queries_;
    const auto rows = blockingWait(store->nearestVisualAssetsBatch(queries, 10, false));
    // The 300 queries reach the engine in 9 calls, and the rows come back one per query, in a
    // single list.
    EXPECT_EQ(engine->queries_ - before, 9);
    ASSERT_EQ(rows.size(), 300u);
    // Three tiles match, but they belong to one asset and are merged into one result.
    EXPECT_EQ(rows[299].size(), 1u);

    // Counted from the calls made so far, so the first chunk succeeds and the second does not. Its
    // results are dropped too: the caller gets 300 empty rows and not a partly filled list.
    engine->failQueryAt = engine->queries_ + 2; // the second chunk fails
    const auto failed = blockingWait(store->nearestVisualAssetsBatch(queries, 10, false));
    ASSERT_EQ(failed.size(), 300u);
    for (const auto& row : failed) EXPECT_TRUE(row.empty());
    // Asking for zero neighbours gives an empty list, not 300 empty rows.
    EXPECT_TRUE(blockingWait(store->nearestVisualAssetsBatch(queries, 0, false)).empty());
}

// --- migration, cloning, reset ---

class EmbeddingMigrationTest : public ChromaEmbeddingStoreTest {
protected:
    // One text vector and four tiles, five records in all.
    void seedOld() {
        ASSERT_TRUE(blockingWait(store->addEmbedding(QStringLiteral("old"), unit(4, 0), QStringLiteral("doc"), 0)));
        ASSERT_TRUE(blockingWait(store->addVisualEmbeddingVariants(QStringLiteral("old"), tiles(4, 1.0f), 0)));
    }
    // Counts through the store's own reads: one for a text vector plus the number of tiles.
    std::size_t recordsOf(const QString& asset) {
        std::size_t n = blockingWait(store->hasTextEmbedding(asset)) ? 1 : 0;
        return n + blockingWait(store->visualEmbeddingVariants(asset)).size();
    }
};

TEST_F(EmbeddingMigrationTest, MovesEveryRecordAndRaisesGenerations) {
    seedOld();
    // Debug output is switched on, because the tests read the store's progress messages as well as
    // its results.
    test::LoggerHarness logs(paths(), LoggingConfig::Environment{QStringLiteral("1"), QStringLiteral("debug"), {}, {}});
    EXPECT_TRUE(blockingWait(store->migrateEmbeddingIdentity(QStringLiteral("old"), QStringLiteral("new"))));
    EXPECT_TRUE(logs.messages().contains(QStringLiteral("Migrated embeddings (destination writes: 5, source deletes: 5)")));
    EXPECT_EQ(recordsOf(QStringLiteral("new")), 5u);
    EXPECT_EQ(recordsOf(QStringLiteral("old")), 0u);
    // Both the old and the new id get a higher generation, so a write prepared for either one
    // before the move is refused.
    EXPECT_EQ(blockingWait(store->currentTextWriteGeneration(QStringLiteral("old"))), 1u);
    EXPECT_EQ(blockingWait(store->currentVisualWriteGeneration(QStringLiteral("new"))), 1u);
    // The suffix survives the move: tile t2 of the old asset is tile t2 of the new one.
    const auto moved = blockingWait(store->getVisualEmbeddings({QStringLiteral("new") + sep + QStringLiteral("t2")}));
    EXPECT_EQ(moved.size(), 1);
    // Moving an asset onto itself succeeds at once and leaves the generation at 0.
    EXPECT_TRUE(blockingWait(store->migrateEmbeddingIdentity(QStringLiteral("same"), QStringLiteral("same"))));
    EXPECT_EQ(blockingWait(store->currentTextWriteGeneration(QStringLiteral("same"))), 0u);
}

TEST_F(EmbeddingMigrationTest, DestinationConflictWritesNothing) {
    seedOld();
    // One text vector at the destination is enough for a conflict, even though it has no tiles.
    ASSERT_TRUE(blockingWait(store->addEmbedding(QStringLiteral("new"), unit(4, 2), std::nullopt, 0)));
    EXPECT_FALSE(blockingWait(store->migrateEmbeddingIdentity(QStringLiteral("old"), QStringLiteral("new"))));
    EXPECT_EQ(recordsOf(QStringLiteral("old")), 5u);
    EXPECT_EQ(recordsOf(QStringLiteral("new")), 1u);
    // The generation was raised although nothing moved, so after a refused migration a writer has
    // to fetch the current generation again.
    EXPECT_EQ(blockingWait(store->currentTextWriteGeneration(QStringLiteral("new"))), 1u);
}

TEST_F(EmbeddingMigrationTest, NothingToMoveStillSucceeds) {
    test::LoggerHarness logs(paths(), LoggingConfig::Environment{QStringLiteral("1"), QStringLiteral("debug"), {}, {}});
    // An asset without vectors is no error: the move reports success with zero writes and zero
    // deletes.
    EXPECT_TRUE(blockingWait(store->migrateEmbeddingIdentity(QStringLiteral("x"), QStringLiteral("y"))));
    EXPECT_TRUE(logs.messages().contains(QStringLiteral("No SigLIP 2 vectors to migrate")));
    EXPECT_TRUE(logs.messages().contains(QStringLiteral("Migrated embeddings (destination writes: 0, source deletes: 0)")));
}

// The third source delete fails: every applied step is undone, the failed one included.
TEST_F(EmbeddingMigrationTest, FailureAtTheThirdDeleteRollsBack) {
    seedOld();
    // Kept for an exact comparison later, since a count alone would not reveal changed vectors.
    const auto before = blockingWait(store->visualEmbeddingVariants(QStringLiteral("old")));
    // Restarts the count, so that the third delete is the third one of this migration.
    engine->removes = 0;
    engine->failRemoveAt = 3;
    test::LoggerHarness logs(paths(), LoggingConfig::Environment{QStringLiteral("1"), QStringLiteral("debug"), {}, {}});
    EXPECT_FALSE(blockingWait(store->migrateEmbeddingIdentity(QStringLiteral("old"), QStringLiteral("new"))));
    engine->failRemoveAt = 0;
    EXPECT_TRUE(logs.messages().contains(QStringLiteral("Embedding identity migration failed")));
    // 3 forward deletes, then 5 destination records deleted again by the rollback.
    EXPECT_EQ(engine->removes.load(), 8);
    EXPECT_EQ(recordsOf(QStringLiteral("new")), 0u);
    EXPECT_EQ(recordsOf(QStringLiteral("old")), 5u);
    const auto after = blockingWait(store->visualEmbeddingVariants(QStringLiteral("old")));
    ASSERT_EQ(after.size(), before.size());
    // Compares by position, so the suffixes have to come back in the same order and the vectors
    // with the same values.
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].suffix, before[i].suffix);
        EXPECT_EQ(after[i].embedding, before[i].embedding);
    }
    // The text vector has to be searchable under the old id again, not just present.
    const auto text = blockingWait(store->queryTextEmbeddings(unit(4, 0), 1));
    ASSERT_EQ(text.size(), 1u);
    EXPECT_EQ(text[0].id, QStringLiteral("old"));
}

TEST_F(EmbeddingMigrationTest, CloneReplacesTheTargetsTiles) {
    ASSERT_TRUE(blockingWait(store->addVisualEmbeddingVariants(QStringLiteral("src"), tiles(2, 5.0f), 0)));
    // Has more tiles than the source, so t2 to t5 would survive if the copy merely overwrote
    // records of the same name.
    ASSERT_TRUE(blockingWait(store->addVisualEmbeddingVariants(QStringLiteral("dst"), tiles(6, 9.0f), 0)));
    ASSERT_TRUE(blockingWait(store->addEmbedding(QStringLiteral("dst"), unit(4, 3), std::nullopt, 0)));
    blockingWait(store->cloneEmbeddings(QStringLiteral("src"), QStringLiteral("dst")));
    const auto copied = blockingWait(store->visualEmbeddingVariants(QStringLiteral("dst")));
    ASSERT_EQ(copied.size(), 2u);
    EXPECT_EQ(copied[0].embedding.front(), 5.0f);
    // A clone raises the target's generation like a delete does, so tiles computed earlier for the
    // target cannot overwrite the copy.
    EXPECT_EQ(blockingWait(store->currentVisualWriteGeneration(QStringLiteral("dst"))), 1u);
    EXPECT_TRUE(blockingWait(store->hasTextEmbedding(QStringLiteral("dst")))); // source had no text: left alone

    ASSERT_TRUE(blockingWait(store->addEmbedding(QStringLiteral("src"), unit(4, 1), QStringLiteral("abc"), 0)));
    // With every row save failing, text and tiles part ways: the copied text vector stays, while
    // the tiles are taken back.
    bookkeeping->failSaves = true;
    blockingWait(store->cloneEmbeddings(QStringLiteral("src"), QStringLiteral("third")));
    bookkeeping->failSaves = false;
    EXPECT_TRUE(blockingWait(store->hasTextEmbedding(QStringLiteral("third"))));
    EXPECT_TRUE(blockingWait(store->visualEmbeddingVariants(QStringLiteral("third"))).empty());
}

// The reset waits for the operation in flight, closes the engine before the folder goes, and
// operations asked for meanwhile run on a fresh, empty store afterwards.
TEST_F(EmbeddingMigrationTest, ResetIsExclusiveAndStartsEmpty) {
    ASSERT_TRUE(blockingWait(store->addEmbedding(QStringLiteral("keep"), unit(4, 0), std::nullopt, 0)));
    bookkeeping->pauseSaves();
    auto writing = store->addEmbedding(QStringLiteral("late"), unit(4, 1), std::nullopt, 0);
    // The first save was the finished one for "keep"; the second belongs to "late", which is now
    // held in the middle of its write.
    ASSERT_TRUE(test::waitUntil([&] { return bookkeeping->startedSaves() == 2; }));
    test::LoggerHarness logs(paths(), LoggingConfig::Environment{QStringLiteral("1"), QStringLiteral("debug"), {}, {}});
    auto resetting = store->resetDatabase();
    // Asked for after the reset, so it has to queue behind it and must not see the old data.
    auto probing = store->hasTextEmbedding(QStringLiteral("keep"));
    // Gives a reset that failed to wait the chance to run, which the check below would then
    // notice.
    QCoreApplication::processEvents();
    EXPECT_EQ(engine->closes.load(), 0); // the reset waits for the write
    // Read while the old store is still open, so the later check can show that it was reopened
    // exactly once.
    const int opensBefore = engine->opens;
    bookkeeping->resumeSaves();
    // The write began before the reset and finishes normally; its vector is then removed with
    // everything else.
    EXPECT_TRUE(blockingWait(std::move(writing)));
    blockingWait(std::move(resetting));
    EXPECT_TRUE(logs.messages().contains(QStringLiteral("Database folder completely removed")));
    EXPECT_GE(engine->closes.load(), 1);
    // "keep" did exist when this was asked. False shows that the answer came from the fresh store.
    EXPECT_FALSE(blockingWait(std::move(probing))) << logs.messages().join('\n').toStdString();
    EXPECT_EQ(engine->opens.load(), opensBefore + 1);
    EXPECT_TRUE(blockingWait(store->existingIDs()).ids.isEmpty());
    // Rows are cleared along with the vectors, as leftovers would claim embeddings that are gone.
    EXPECT_FALSE(bookkeeping->hasRowNow(EmbeddingKind::text, QStringLiteral("keep")));
}

TEST_F(EmbeddingMigrationTest, ResetStopsWhenATableCannotBeEmptied) {
    ASSERT_TRUE(blockingWait(store->addEmbedding(QStringLiteral("keep"), unit(4, 0), std::nullopt, 0)));
    // The bookkeeping fails while it is being emptied. The folder then stays on disk, but the
    // store no longer counts as initialised.
    bookkeeping->failClearText = true;
    test::LoggerHarness logs(paths(), LoggingConfig::Environment{QStringLiteral("1"), QStringLiteral("debug"), {}, {}});
    blockingWait(store->resetDatabase());
    EXPECT_TRUE(QFileInfo::exists(folder()));
    EXPECT_FALSE(blockingWait(store->isInitialized()));
    EXPECT_TRUE(logs.messages().contains(QStringLiteral("Reset error: table busy")));
    bookkeeping->failClearText = false;
    // Removes the folder that the stopped reset had left.
    blockingWait(store->emergencyCleanup());
    EXPECT_FALSE(QFileInfo::exists(folder()));
    blockingWait(store->resetDatabase()); // no folder: still completes
    EXPECT_TRUE(logs.messages().contains(QStringLiteral("Database folder completely removed")));
}

TEST_F(ChromaEmbeddingStoreTest, FailedInitialisationIsRetried) {
    ChromaEmbeddingStore::Dependencies deps;
    deps.persistentPath = path(QStringLiteral("blocker/chroma_data"));
    deps.bookkeeping = bookkeeping;
    // Held by a shared pointer, because std::function copies its target and all copies have to
    // count together.
    auto attempts = std::make_shared<int>(0);
    deps.prepareFolder = [attempts](const QString& f) {
        // The first two calls throw and the third creates the folder, so the second write can
        // succeed only after the preparation has been tried three times. One failure does not
        // disable the store for good.
        if (++*attempts < 3) throw GlimmerdeckError(QStringLiteral("not yet"));
        QDir().mkpath(f);
    };
    ChromaEmbeddingStore other(std::move(deps));
    EXPECT_FALSE(blockingWait(other.addEmbedding(QStringLiteral("a"), unit(4, 0), std::nullopt, 0)));
    EXPECT_TRUE(blockingWait(other.addEmbedding(QStringLiteral("a"), unit(4, 0), std::nullopt, 0)));
}

// The live bookkeeping on a real cache database: rows written, found stale and repaired.
TEST_F(ChromaEmbeddingStoreTest, LiveBookkeepingRepairsStaleRows) {
    // Declared before the bookkeeping and the store that work on it, so it is destroyed after
    // them.
    library::SQLiteCacheService cache(path(QStringLiteral("cache/screenshot_cache.sqlite")));
    auto live = std::make_shared<CacheEmbeddingBookkeeping>(cache);
    ChromaEmbeddingStore::Dependencies deps;
    deps.persistentPath = path(QStringLiteral("live/chroma_data"));
    deps.bookkeeping = live;
    deps.prepareFolder = [](const QString& f) { QDir().mkpath(f); };
    ChromaEmbeddingStore liveStore(std::move(deps));
    ASSERT_TRUE(blockingWait(liveStore.addEmbedding(QStringLiteral("/pics/a.png"), unit(4, 0), QStringLiteral("doc"), 0)));
    ASSERT_TRUE(blockingWait(liveStore.addVisualEmbeddingVariants(QStringLiteral("/pics/a.png"), tiles(2, 1.0f), 0)));
    EXPECT_TRUE(blockingWait(live->hasRow(EmbeddingKind::text, QStringLiteral("/pics/a.png"))));
    EXPECT_TRUE(blockingWait(live->hasRow(EmbeddingKind::visual, QStringLiteral("/pics/a.png"))));

    // A row with no vector behind it, as it might be left when only one of the two sides was
    // changed.
    blockingWait(live->saveRow(EmbeddingKind::text, {QStringLiteral("ghost"), 4, 1.0, {}, 0}));
    test::LoggerHarness logs(paths(), LoggingConfig::Environment{QStringLiteral("1"), QStringLiteral("debug"), {}, {}});
    // The answer follows the vector, not the row, and the stale row is deleted in passing. The
    // second call finds nothing left to repair, so the message appears once.
    EXPECT_FALSE(blockingWait(liveStore.hasTextEmbedding(QStringLiteral("ghost"))));
    EXPECT_FALSE(blockingWait(live->hasRow(EmbeddingKind::text, QStringLiteral("ghost"))));
    EXPECT_FALSE(blockingWait(liveStore.hasTextEmbedding(QStringLiteral("ghost"))));
    EXPECT_EQ(logs.messages().count(QStringLiteral("Removed one stale text embedding metadata row")), 1);

    // The catalogue repairs in bulk: one listing drops all three rows and logs their number.
    for (int i = 0; i < 3; ++i)
        blockingWait(live->saveRow(EmbeddingKind::visual, {QStringLiteral("stale%1").arg(i), 4, 1.0, {}, 0}));
    const auto catalogue = blockingWait(liveStore.existingVisualEmbeddingIDs());
    EXPECT_EQ(catalogue.ids, QSet<QString>{QStringLiteral("/pics/a.png")});
    EXPECT_EQ(blockingWait(live->visualRowAssetIds()), QSet<QString>{QStringLiteral("/pics/a.png")});
    EXPECT_TRUE(logs.messages().contains(QStringLiteral("Removed 3 stale SigLIP 2 metadata row(s)")));

    EXPECT_TRUE(blockingWait(liveStore.deleteVisualEmbedding(QStringLiteral("/pics/a.png"))));
    EXPECT_FALSE(blockingWait(live->hasRow(EmbeddingKind::visual, QStringLiteral("/pics/a.png"))));
    // Asset ids are file paths here, so no message logged since the harness was set up may contain
    // one.
    for (const QString& message : logs.messages()) EXPECT_FALSE(message.contains(QStringLiteral("/pics/"))) << message.toStdString();
}

// Tile vectors of the former scale (the encoders' pooled outputs before they were normalised) are
// not ranked against unit vectors: the next opening removes them and their rows go as stale ones,
// so the screenshots are embedded again; unit tile vectors and the text vectors stay.
TEST_F(ChromaEmbeddingStoreTest, TileVectorsOfTheFormerScaleAreRemovedWhenTheStoreOpens) {
    library::SQLiteCacheService cache(path(QStringLiteral("cache/screenshot_cache.sqlite")));
    auto live = std::make_shared<CacheEmbeddingBookkeeping>(cache);
    // Opens the same folder with the same bookkeeping each time, which stands for a restart of the
    // program. Only one store at a time is held open on it.
    auto open = [&] {
        ChromaEmbeddingStore::Dependencies deps;
        deps.persistentPath = path(QStringLiteral("live/chroma_data"));
        deps.bookkeeping = live;
        deps.prepareFolder = [](const QString& f) { QDir().mkpath(f); };
        return std::make_unique<ChromaEmbeddingStore>(std::move(deps));
    };
    // Both have length 1: 0.36 + 0.64 = 1 for the first, a single 1 for the second.
    const std::vector<TileVector> unitTiles{{QStringLiteral("t0"), {0.6f, 0.8f, 0.0f, 0.0f}},
                                            {QStringLiteral("t1"), unit(4, 2)}};
    auto first = open();
    ASSERT_TRUE(blockingWait(first->addEmbedding(QStringLiteral("/pics/a.png"), unit(4, 0), QStringLiteral("doc"), 0)));
    ASSERT_TRUE(blockingWait(first->addVisualEmbeddingVariants(QStringLiteral("/pics/a.png"), unitTiles, 0)));
    ASSERT_TRUE(blockingWait(first->addVisualEmbeddingVariants(QStringLiteral("/pics/b.png"), unitTiles, 0)));
    // Closes the store before the next one opens the same folder.
    first.reset();
    auto second = open();
    // Reopening alone removes nothing as long as the tiles have unit length.
    EXPECT_EQ(blockingWait(second->existingVisualEmbeddingIDs()).ids,
              (QSet<QString>{QStringLiteral("/pics/a.png"), QStringLiteral("/pics/b.png")}));
    // As the former encoders wrote them: of one scale, none of unit length.
    ASSERT_TRUE(blockingWait(second->addVisualEmbeddingVariants(QStringLiteral("/pics/a.png"), tiles(3, 7.0f), 0)));
    // Tile t0 has length √50.25, about 7.1, for a and √17.25, about 4.2, for b. Three tiles and
    // this one make the 4 vectors named in the message below. Both writes succeed, as the length
    // is checked on opening and not on writing.
    ASSERT_TRUE(blockingWait(second->addVisualEmbeddingVariants(QStringLiteral("/pics/b.png"), tiles(1, 4.0f), 0)));
    second.reset();

    test::LoggerHarness logs(paths(), LoggingConfig::Environment{QStringLiteral("1"), QStringLiteral("debug"), {}, {}});
    auto third = open();
    // The first use of the third store already sees neither asset: the vectors went on opening and
    // the rows were dropped as stale.
    EXPECT_TRUE(blockingWait(third->existingVisualEmbeddingIDs()).ids.isEmpty());
    EXPECT_TRUE(blockingWait(third->visualEmbeddingVariants(QStringLiteral("/pics/a.png"))).empty());
    EXPECT_TRUE(blockingWait(live->visualRowAssetIds()).isEmpty());
    EXPECT_TRUE(logs.messages().contains(
        QStringLiteral("Removed 4 SigLIP 2 vector(s) of the former scale; their screenshots are embedded again")));
    // The text vector of the same asset is untouched, so only its tiles have to be computed again.
    EXPECT_TRUE(blockingWait(third->hasTextEmbedding(QStringLiteral("/pics/a.png"))));
    // Written again, now of unit length, they stay.
    ASSERT_TRUE(blockingWait(third->addVisualEmbeddingVariants(QStringLiteral("/pics/a.png"), unitTiles, 0)));
    third.reset();
    // One more opening shows that the removal does not strike again once the tiles have unit
    // length. Only a was written anew, so b stays absent.
    EXPECT_EQ(blockingWait(open()->existingVisualEmbeddingIDs()).ids, QSet<QString>{QStringLiteral("/pics/a.png")});
}

} // namespace
