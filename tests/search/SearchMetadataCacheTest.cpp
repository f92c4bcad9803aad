/*
 * Drives the search metadata cache against a fake metadata source and a real corpus index,
 * checking what its texts, descriptions, access orders and token index hold after each operation.
 * A refresh drops the entries of departed assets and starts a task that loads the missing ones;
 * tests await that task, or hold its read at a gate while they invalidate, cancel or replace the
 * list. Invalidation epochs decide whether a load begun earlier may still write. The fixture
 * builds the cache last and destroys it first, before the logger.
 */
#include "FakeSearchProviders.h"
#include "core/AsyncKit.h"
#include "search/SearchCorpusIndex.h"
#include "search/SearchMetadataCache.h"
#include "search/SearchTokenizer.h"
#include "search/SearchableTexts.h"
#include "support/EventLoopWait.h"
#include "support/LoggerHarness.h"
#include "support/RecordingLaunchTiming.h"
#include "support/TempRoot.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>

using namespace glimmerdeck;
using namespace glimmerdeck::search;
using library::PhotosAsset;
using library::ScreenshotSource;
using library::ScreenshotSourceSet;

namespace gt = glimmerdeck::test;
namespace fakes = glimmerdeck::search::test;

namespace {

PhotosAsset photo(int number) {
    PhotosAsset asset;
    asset.localIdentifier = QStringLiteral("shot-%1").arg(number);
    return asset;
}

// Goes through the asset's own id() so that keys in the tests match those the cache derives from a
// listing, whatever form the id takes.
QString idOf(int number) { return photo(number).id(); }

// Photos screenshots numbered first, first + 1, ….
ScreenshotSourceSet screenshots(int first, int count) {
    ScreenshotSourceSet assets;
    for (int n = first; n < first + count; ++n) assets.append(ScreenshotSource(photo(n)));
    return assets;
}

// Used where the order of ids is not part of what is checked, such as the keys of a QHash, whose
// order is unspecified.
QStringList sorted(QStringList ids) {
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Turns the event loop one pass at a time until `done` holds; false when it never does.
bool spinUntil(const std::function<bool()>& done) {
    // The condition is tested before every pass, so a caller sees the state soon after it first
    // holds; the cancellation test depends on that to stop between batches. The count bounds a
    // wait that would otherwise hang.
    for (int pass = 0; pass < 100000; ++pass) {
        if (done()) return true;
        QCoreApplication::processEvents();
    }
    return done();
}

// Blocks until the task has ended, cancelled or not. On a null task the assertion records a
// failure and leaves only this helper, so the calling test goes on to its next line.
void awaitTask(const std::shared_ptr<TaskHandle>& task) {
    ASSERT_TRUE(task);
    blockingWait(TaskHandle::finished(task));
}

// Members are initialised in declaration order, and the cache's initialiser uses the corpus,
// metadata, timing and pending count, so `cache` has to stay the last member.
class SearchMetadataCacheTest : public gt::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        // Needs the base SetUp to have run, since the harness is built from paths().
        logs = std::make_unique<gt::LoggerHarness>(
            paths(), LoggingConfig::Environment{QStringLiteral("1"), QStringLiteral("debug"), {}, {}});
    }
    void TearDown() override {
        // The order matters: with the cache gone no new work starts from it, the drain lets audits
        // still on the pool finish, and only then does the logger they write to go away. The
        // temporary root is removed last.
        cache.reset();
        glimmerdeck::test::drainBackgroundWork();
        logs.reset();
        TempRootTest::TearDown();
    }

    QStringList logLines(const QString& prefix) const {
        QStringList lines;
        for (const QString& message : logs->messages())
            if (message.startsWith(prefix)) lines.append(message);
        return lines;
    }

    // Texts cached and indexed as the search stages would, for the ids given.
    void ingest(const QHash<QString, QString>& texts) {
        // Text map and token index are filled from one preparation, so both describe the same
        // normalised text.
        const auto prepared = SearchMetadataCache::prepareTextIndexUpdates(texts);
        cache->ingestOCRTexts(prepared.normalizedTexts, prepared.updates);
    }

    std::unique_ptr<gt::LoggerHarness> logs;
    SearchCorpusIndex corpus;
    std::shared_ptr<fakes::FakeSearchMetadata> metadata = std::make_shared<fakes::FakeSearchMetadata>();
    std::shared_ptr<gt::RecordingLaunchTiming> timing =
        std::make_shared<gt::RecordingLaunchTiming>();
    // Read through the callback given to the cache, so a test can change the number at any time
    // and see when the cache samples it.
    qsizetype pendingSemantic = 0;
    std::unique_ptr<SearchMetadataCache> cache =
        std::make_unique<SearchMetadataCache>(corpus, *metadata, timing, [this] { return pendingSemantic; });
};

// MARK: Cap, access order and trimming

TEST_F(SearchMetadataCacheTest, TheCapFollowsTheLibrarySizeWithinItsBounds) {
    constexpr qint64 gib = qint64(1) << 30;
    // The cap is the asset count, at least 1500, and up to 25000 memory plays no part. Above that
    // the memory-limited rows allow one entry per 64 KiB: 2 GiB / 65536 = 32768 and 16 GiB / 65536
    // = 262144. 1 GiB would give only 16384, and the cap then stays at 25000.
    const struct {
        qsizetype assets;
        qint64 memory;
        qsizetype cap;
    } cases[] = {{0, 0, 1500},           {1000, 0, 1500},         {1500, 0, 1500},         {1501, 0, 1501},
                 {25000, 0, 25000},      {25001, 0, 25000},       {30000, gib, 25000},     {30000, 2 * gib, 30000},
                 {40000, 2 * gib, 32768}, {100000, 16 * gib, 100000}, {300000, 16 * gib, 262144}};
    for (const auto& c : cases) {
        EXPECT_EQ(SearchMetadataCache::capFor(c.assets, c.memory), c.cap) << c.assets << " assets, " << c.memory << " bytes";
    }
    // This machine's cap follows the library the same way.
    for (const int assets : {0, 2000}) {
        // Both sizes lie below 25000, so the expected value holds whatever memory the machine
        // running the test has.
        corpus.setCurrentAssets(screenshots(0, assets));
        EXPECT_EQ(cache->cap(), std::max(1500, assets));
    }
}

TEST_F(SearchMetadataCacheTest, TrimmingWithinTheCapChangesNothing) {
    // The map has two entries, so these caps cover a map exactly at its limit and one with room to
    // spare.
    for (const qsizetype cap : {qsizetype(2), qsizetype(5)}) {
        QHash<QString, QString> map{{QStringLiteral("a"), QStringLiteral("alpha")}, {QStringLiteral("b"), QStringLiteral("beta")}};
        // "gone" has no entry in the map. A trim that evicts nothing leaves even such a stale id
        // in place.
        const QStringList orderBefore{QStringLiteral("gone"), QStringLiteral("b"), QStringLiteral("a")};
        AccessOrder order(orderBefore);
        const auto mapBefore = map;
        SearchMetadataCache::trimCache(map, order, cap);
        EXPECT_EQ(map, mapBefore) << cap;
        EXPECT_EQ(order.toList(), orderBefore) << cap;
    }
}

TEST_F(SearchMetadataCacheTest, TrimmingEvictsUntrackedEntriesFirstThenTheLeastRecentlyUsed) {
    // b and d are in the map but not in the order list; "gone" has no entry.
    const struct {
        qsizetype cap;
        QStringList keys;
        QStringList order;
    } cases[] = {
        {4, {"a", "c", "d", "e"}, {"c", "a", "e"}}, // one untracked entry goes; which one is not fixed
        {3, {"a", "c", "e"}, {"c", "a", "e"}},
        {2, {"a", "e"}, {"a", "e"}},
        {0, {}, {}},
    };
    for (const auto& c : cases) {
        QHash<QString, QString> map;
        for (const char* key : {"a", "b", "c", "d", "e"}) map.insert(QString::fromLatin1(key), QStringLiteral("text"));
        AccessOrder tracked({QStringLiteral("gone"), QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("e")});
        // With cap 2, three of the five entries must go: first b and d, which the order does not
        // track, then c, the oldest tracked one. That leaves a and e. The stale "gone" disappears
        // from the order without counting as an eviction.
        SearchMetadataCache::trimCache(map, tracked, c.cap);
        const QStringList order = tracked.toList();
        EXPECT_EQ(map.size(), c.cap);
        // Only one of b and d is evicted here, so the `keys` column is not compared for this row.
        // What is certain is that the three tracked entries survive and keep their order at the
        // end of the list.
        if (c.cap == 4) {
            EXPECT_TRUE(map.contains(QStringLiteral("a")) && map.contains(QStringLiteral("c")) && map.contains(QStringLiteral("e")));
            EXPECT_EQ(order.mid(order.size() - 3), c.order);
            EXPECT_EQ(order.size(), 4); // the remaining untracked entry now leads the list
        } else {
            // Sorted because QHash returns its keys in no fixed order; the access order on the
            // next line is compared as it stands.
            EXPECT_EQ(sorted(map.keys()), c.keys) << c.cap;
            EXPECT_EQ(order, c.order) << c.cap;
        }
    }
}

TEST_F(SearchMetadataCacheTest, RecordingAnAccessMovesTheIdsToTheEnd) {
    // Touched ids go to the end in the order given, so {"a", "b"} touched with {"c", "a"} becomes
    // b, c, a, with the unknown c added. An id listed twice ends up once, and touching nothing
    // changes nothing.
    const struct {
        QStringList order;
        QStringList accessed;
        QStringList expected;
    } cases[] = {
        {{"a", "b", "c"}, {"a"}, {"b", "c", "a"}},
        {{"a", "b", "a", "c"}, {"a"}, {"b", "c", "a"}},
        {{"a", "b", "c"}, {}, {"a", "b", "c"}},
        {{"a", "b"}, {"c", "a"}, {"b", "c", "a"}},
        {{}, {"x", "y"}, {"x", "y"}},
    };
    for (const auto& c : cases) {
        AccessOrder order(c.order);
        order.touch(c.accessed);
        EXPECT_EQ(order.toList(), c.expected) << c.order.join(u',').toStdString() << " + " << c.accessed.join(u',').toStdString();
    }
}

// MARK: Ingesting and indexing recognised text

TEST_F(SearchMetadataCacheTest, PreparedTextsAreNormalisedAndTokenised) {
    const auto prepared = SearchMetadataCache::prepareTextIndexUpdates(
        {{QStringLiteral("a"), QStringLiteral("  Invoice\tNUMBER  42\n")}, {QStringLiteral("b"), QString()}});
    EXPECT_EQ(prepared.normalizedTexts.value(QStringLiteral("a")), QStringLiteral("invoice number 42"));
    EXPECT_EQ(prepared.normalizedTexts.value(QStringLiteral("b")), QString());
    // An empty text still gets an update of its own, with no tokens, rather than being left out.
    ASSERT_EQ(prepared.updates.size(), 2);
    for (const TextIndexUpdate& update : prepared.updates)
        EXPECT_EQ(update.tokenSet(), update.id == QStringLiteral("a")
                                     ? (QSet<QString>{QStringLiteral("invoice"), QStringLiteral("number"), QStringLiteral("42")})
                                     : QSet<QString>{});
}

TEST_F(SearchMetadataCacheTest, ALargeLoadIsPreparedAsEachTextAlone) {
    // Enough texts for several chunks prepared on several threads: each entry gets the text and token
    // set it gets alone, none is lost or doubled.
    const QStringList words{QStringLiteral("Invoice"), QStringLiteral("TOTAL"), QStringLiteral("straße"),
                            QStringLiteral("42"), QStringLiteral("paid\t"), QStringLiteral("  Überweisung"), QStringLiteral("é")};
    QHash<QString, QString> texts;
    for (int i = 0; i < 700; ++i) {
        QString text;
        // Text i has i % 9 words, starting at word i % 7 and stepping by 3. For i = 2 these are
        // words 2 and 5, "straße" and "  Überweisung", then the number 2. Every ninth text has
        // only its number, which also keeps all the texts distinct.
        for (int w = 0; w < i % 9; ++w) text += words[(i + w * 3) % words.size()] + QStringLiteral(" \n");
        texts.insert(idOf(i), text + QString::number(i));
    }
    const auto prepared = SearchMetadataCache::prepareTextIndexUpdates(texts);
    ASSERT_EQ(prepared.normalizedTexts.size(), texts.size());
    ASSERT_EQ(prepared.updates.size(), texts.size());
    QSet<QString> updated;
    // Updates are matched by id, not by position, so the test does not depend on the order in
    // which the chunks are put together.
    for (const TextIndexUpdate& update : prepared.updates) {
        ASSERT_TRUE(texts.contains(update.id));
        updated.insert(update.id);
        const QString normalized = normalizeSearchText(texts.value(update.id));
        EXPECT_EQ(prepared.normalizedTexts.value(update.id), normalized);
        // The expected tokens come from preparing the same text by itself, so any difference is
        // due to the bulk path.
        EXPECT_EQ(update.tokenSet(), makeTextIndexUpdate(update.id, normalized).tokenSet());
    }
    // Together with the size check above, as many distinct ids as texts means that each text has
    // exactly one update.
    EXPECT_EQ(updated.size(), texts.size());
}

TEST_F(SearchMetadataCacheTest, AMergeKeepsTheOldTextAndTheCacheStaysWithinItsCap) {
    ingest({{idOf(1), QStringLiteral("Old Words")}});
    ingest({{idOf(1), QStringLiteral("New Words")}, {idOf(2), QStringLiteral("Fresh Text")}});
    // Id 1 was already cached, so the second ingest does not replace its text; only id 2 is new.
    EXPECT_EQ(cache->ocrTextLowercased.value(idOf(1)), QStringLiteral("old words"));
    EXPECT_EQ(cache->ocrTextLowercased.value(idOf(2)), QStringLiteral("fresh text"));
    EXPECT_EQ(corpus.textIndex().postings(QStringLiteral("fresh")), QSet<QString>{idOf(2)});

    // 1500 entries fill the cap of a small library; two more push out the two used longest ago.
    QHash<QString, QString> many;
    // These 1498 entries join the two already held and reach 1500 exactly, so nothing is evicted
    // yet. Ids 1 and 2 were used before them and are therefore next to go.
    for (int n = 3; n <= 1500; ++n) many.insert(idOf(n), QStringLiteral("text %1").arg(n));
    ingest(many);
    ASSERT_EQ(cache->ocrTextLowercased.size(), 1500);
    ingest({{idOf(2000), QStringLiteral("late")}, {idOf(2001), QStringLiteral("later")}});
    EXPECT_EQ(cache->ocrTextLowercased.size(), 1500);
    EXPECT_FALSE(cache->ocrTextLowercased.contains(idOf(1)));
    EXPECT_FALSE(cache->ocrTextLowercased.contains(idOf(2)));
    EXPECT_TRUE(cache->ocrTextLowercased.contains(idOf(2001)));
    // The access order is trimmed along with the texts, so evicted ids do not pile up in it.
    EXPECT_EQ(cache->textAccessOrder.size(), 1500);
}

TEST_F(SearchMetadataCacheTest, CachedTextsAreIndexedOnlyWhereTheIndexHasNone) {
    // Assigned directly rather than ingested, so the texts are cached while the index knows
    // nothing of them.
    cache->ocrTextLowercased = {{idOf(1), QStringLiteral("ferry timetable")},
                                {idOf(2), QStringLiteral("boarding pass")},
                                {idOf(3), QStringLiteral("harbour map")}};
    // The token differs from those of the cached "boarding pass", so indexing this asset again
    // would show in its token set.
    corpus.textIndex().applyTextIndexUpdates(QList<TextIndexUpdate>{TextIndexUpdate{idOf(2), {QStringLiteral("earlier")}}});
    const auto cachedBefore = cache->ocrTextLowercased;

    // Counts only the assets newly indexed, here 1 and 3: id 2 already has an index entry and id 4
    // has no cached text. A second call finds nothing left to do and returns 0.
    EXPECT_EQ(cache->indexCachedOCRTexts({idOf(1), idOf(2), idOf(3), idOf(4)}), 2);
    EXPECT_EQ(corpus.textIndex().assetTokens(idOf(1)), (QSet<QString>{QStringLiteral("ferry"), QStringLiteral("timetable")}));
    EXPECT_EQ(corpus.textIndex().assetTokens(idOf(2)), QSet<QString>{QStringLiteral("earlier")});
    EXPECT_EQ(corpus.textIndex().assetTokens(idOf(3)), (QSet<QString>{QStringLiteral("harbour"), QStringLiteral("map")}));
    EXPECT_FALSE(corpus.textIndex().isIndexed(idOf(4)));
    EXPECT_EQ(cache->ocrTextLowercased, cachedBefore);
    EXPECT_EQ(cache->indexCachedOCRTexts({idOf(1), idOf(2), idOf(3), idOf(4)}), 0);
}

// MARK: Warming recognised text

TEST_F(SearchMetadataCacheTest, ARefreshWarmsTheMissingTextsAndMarksItsPhases) {
    const auto assets = screenshots(1, 3);
    corpus.setCurrentAssets(assets);
    // Id 3 has no recognised text: it is requested like the others, but leaves no entry in the map
    // or in the access order.
    metadata->ocrTextByID = {{idOf(1), QStringLiteral("Ferry  Timetable")}, {idOf(2), QStringLiteral("Boarding pass")}};
    cache->refreshTextIndex(CorpusListing::of(assets));
    awaitTask(cache->warmTask);

    EXPECT_EQ(metadata->ocrTextRequests.size(), 1);
    EXPECT_EQ(sorted(metadata->ocrTextRequests.value(0)), sorted({idOf(1), idOf(2), idOf(3)}));
    EXPECT_EQ(cache->ocrTextLowercased,
              (QHash<QString, QString>{{idOf(1), QStringLiteral("ferry timetable")}, {idOf(2), QStringLiteral("boarding pass")}}));
    EXPECT_EQ(sorted(cache->textAccessOrder.toList()), sorted({idOf(1), idOf(2)}));
    EXPECT_EQ(corpus.textIndex().postings(QStringLiteral("boarding")), QSet<QString>{idOf(2)});
    const std::vector<LaunchPhase> phases{LaunchPhase::ocrWarmFetchBegin, LaunchPhase::ocrWarmFetchEnd,
                                          LaunchPhase::ocrWarmPreparationEnd, LaunchPhase::textCacheWarmApplied};
    // Three ids were requested, two texts came back and two were prepared; the final phase carries
    // no count. The position of each count matches the phase above it.
    const std::vector<std::optional<qint64>> counts{3, 2, 2, std::nullopt};
    EXPECT_EQ(timing->phases, phases);
    EXPECT_EQ(timing->counts, counts);
}

TEST_F(SearchMetadataCacheTest, AnAssetThatLeftTheListLosesItsTextOrderEntryAndPostings) {
    ingest({{idOf(1), QStringLiteral("ferry timetable")}, {idOf(2), QStringLiteral("ferry boarding")}});
    const auto remaining = screenshots(1, 1);
    corpus.setCurrentAssets(remaining);
    // Departed assets are removed within this call, before any task runs, which is why the checks
    // follow without waiting.
    cache->refreshTextIndex(CorpusListing::of(remaining));

    EXPECT_EQ(cache->ocrTextLowercased.keys(), QStringList{idOf(1)});
    EXPECT_EQ(cache->textAccessOrder.toList(), QStringList{idOf(1)});
    EXPECT_FALSE(corpus.textIndex().isIndexed(idOf(2)));
    EXPECT_EQ(corpus.textIndex().postings(QStringLiteral("ferry")), QSet<QString>{idOf(1)});
    EXPECT_TRUE(corpus.textIndex().postings(QStringLiteral("boarding")).isEmpty());
    EXPECT_FALSE(cache->warmTask); // every remaining asset has its text
    EXPECT_TRUE(metadata->ocrTextRequests.isEmpty());
}

TEST_F(SearchMetadataCacheTest, MoreMissingTextsThanTheCapAreIndexedWithoutKeepingThem) {
    const auto assets = screenshots(0, 1501); // the current list is empty: cap 1500
    for (const auto& asset : assets) metadata->ocrTextByID.insert(asset.id(), QStringLiteral("receipt ") + asset.id());
    // Works on the listing passed in, although the corpus has no current assets; the corpus's list
    // only sets the cap.
    cache->refreshTextIndex(CorpusListing::of(assets));
    awaitTask(cache->warmTask);

    // One text more than the cap is enough to keep none of them, rather than the first 1500. All
    // are still searchable through the index.
    EXPECT_TRUE(cache->ocrTextLowercased.isEmpty());
    EXPECT_EQ(corpus.textIndex().indexedAssetCount(), 1501);
    EXPECT_EQ(corpus.textIndex().postings(QStringLiteral("receipt")).size(), 1501);
    EXPECT_EQ(logLines(QStringLiteral("SearchEngine: indexed ")),
              QStringList{QStringLiteral("SearchEngine: indexed 1501 OCR entries without retaining full text cache")});
    EXPECT_EQ(timing->phases.back(), LaunchPhase::textCacheWarmApplied);
}

TEST_F(SearchMetadataCacheTest, AWarmUpCancelledBetweenBatchesKeepsTheBatchesApplied) {
    const auto assets = screenshots(0, 900); // batches of 250, 250, 250 and 150
    corpus.setCurrentAssets(assets);
    for (const auto& asset : assets) metadata->ocrTextByID.insert(asset.id(), QStringLiteral("invoice"));
    cache->refreshTextIndex(CorpusListing::of(assets));
    // Keeps the task reachable for cancelling and awaiting, independent of what the cache does
    // with its own member.
    const auto task = cache->warmTask;
    // The warm-up returns to the event loop between batches, so the test can step in once the
    // first postings appear and the rest are still to come.
    ASSERT_TRUE(spinUntil([&] { return corpus.textIndex().indexedAssetCount() > 0; }));
    // Taken before the cancel with no event loop pass in between, so no further batch can be
    // applied unnoticed.
    const qsizetype applied = corpus.textIndex().indexedAssetCount();
    task->cancel();
    awaitTask(task);

    EXPECT_EQ(corpus.textIndex().indexedAssetCount(), applied);
    // A batch is applied whole or not at all, so the count is a multiple of 250, for example 250
    // or 500. A completed run would have given 900, which is not one.
    EXPECT_EQ(applied % 250, 0);
    EXPECT_LT(applied, 900);
    EXPECT_EQ(corpus.textIndex().postings(QStringLiteral("invoice")).size(), applied);
    // The texts were merged before the batches began and stay cached.
    EXPECT_EQ(cache->ocrTextLowercased.size(), 900);
}

TEST_F(SearchMetadataCacheTest, AWarmUpWritesNothingAfterTheAssetListWasReplacedOrItWasCancelled) {
    const auto assets = screenshots(1, 2);
    corpus.setCurrentAssets(assets);
    metadata->ocrTextByID = {{idOf(1), QStringLiteral("ferry")}, {idOf(2), QStringLiteral("harbour")}};
    for (const bool replaceList : {true, false}) {
        // Each round needs a closed gate of its own, as the previous one has been opened. The
        // first round leaves the cache empty, so the second refresh has the same texts to load.
        metadata->ocrTextsGate = std::make_shared<gt::TestGate>();
        cache->refreshTextIndex(CorpusListing::of(assets));
        const auto task = cache->warmTask;
        // One waiter means that the load has begun and is suspended in its read. Acting earlier
        // would test a task that had not yet started reading.
        ASSERT_TRUE(spinUntil([&] { return metadata->ocrTextsGate->waiterCount() == 1; }));
        // Advancing the generation is enough to make the running load obsolete, even though the
        // assets in the list are the same.
        if (replaceList) corpus.advanceAssetGeneration();
        else task->cancel();
        metadata->ocrTextsGate->open();
        awaitTask(task);
        EXPECT_TRUE(cache->ocrTextLowercased.isEmpty()) << replaceList;
        EXPECT_EQ(corpus.textIndex().indexedAssetCount(), 0) << replaceList;
    }
}

// MARK: Descriptions

TEST_F(SearchMetadataCacheTest, ADescriptionLoadBegunBeforeAnInvalidationWritesOnlyTheOtherAssets) {
    const auto assets = screenshots(1, 3);
    corpus.setCurrentAssets(assets);
    metadata->descriptionByID = {{idOf(1), QStringLiteral("Quarterly  REPORT")}, {idOf(2), QStringLiteral("Boarding pass")}};
    // The app name of the context becomes part of the searchable text: id 2 is cached as its
    // description followed by the app name, "boarding pass airline app".
    metadata->contextByID.insert(idOf(2), sources::ScreenshotContext{QDateTime::fromSecsSinceEpoch(1'700'000'000),
                                                                      QStringLiteral("Airline App"), std::nullopt,
                                                                      std::nullopt, std::nullopt,
                                                                      sources::ScreenshotContextCaptureSource::matchedFolderEvent});
    metadata->screenshotInfosGate = std::make_shared<gt::TestGate>();
    cache->refreshDescriptionCache(CorpusListing::of(assets));
    const auto task = cache->descriptionWarmTask;
    ASSERT_TRUE(spinUntil([&] { return metadata->screenshotInfosGate->waiterCount() == 1; }));
    // Falls between the start of the read and its result, so what the load brings for id 1 counts
    // as outdated while ids 2 and 3 are still written.
    cache->invalidateMetadata(QStringList{idOf(1)});
    metadata->screenshotInfosGate->open();
    awaitTask(task);

    // An asset with neither description nor context caches an empty text.
    EXPECT_EQ(cache->descriptionsLowercased,
              (QHash<QString, QString>{{idOf(2), QStringLiteral("boarding pass airline app")}, {idOf(3), QString()}}));
    // Id 1 is in the access order although its text was refused, so at this point the order holds
    // one id more than the map.
    EXPECT_EQ(sorted(cache->descriptionAccessOrder.toList()), sorted({idOf(1), idOf(2), idOf(3)}));
    // The audit reads the process's memory on the pool.
    ASSERT_TRUE(gt::waitUntil([&] { return !logLines(QStringLiteral("MemoryAudit[description-cache-warm]:")).isEmpty(); }));
    EXPECT_EQ(logLines(QStringLiteral("MemoryAudit[description-cache-warm]:")).size(), 1);

    // Loaded again, the invalidated asset is written.
    cache->refreshDescriptionCache(CorpusListing::of(assets));
    awaitTask(cache->descriptionWarmTask);
    EXPECT_EQ(cache->descriptionsLowercased.value(idOf(1)), QStringLiteral("quarterly report"));
}

TEST_F(SearchMetadataCacheTest, ADescriptionLoadBegunBeforeAFullInvalidationWritesNothing) {
    const auto assets = screenshots(1, 2);
    corpus.setCurrentAssets(assets);
    metadata->descriptionByID = {{idOf(1), QStringLiteral("report")}, {idOf(2), QStringLiteral("pass")}};
    metadata->screenshotInfosGate = std::make_shared<gt::TestGate>();
    cache->refreshDescriptionCache(CorpusListing::of(assets));
    const auto task = cache->descriptionWarmTask;
    ASSERT_TRUE(spinUntil([&] { return metadata->screenshotInfosGate->waiterCount() == 1; }));
    // Passing no list invalidates every asset, so the waiting load may write none of its results,
    // not even for ids never named singly.
    cache->invalidateMetadata(std::nullopt);
    metadata->screenshotInfosGate->open();
    awaitTask(task);
    EXPECT_TRUE(cache->descriptionsLowercased.isEmpty());
}

// An empty cache is filled by a cache made on the pool; one holding texts takes the warm's texts on
// the main thread. Both end with the same entries and order for the ids they warmed.
TEST_F(SearchMetadataCacheTest, AWarmIntoAnEmptyCacheStoresWhatAWarmIntoAFilledOneStores) {
    const auto assets = screenshots(1, 40);
    corpus.setCurrentAssets(assets);
    // Ids 1, 4, 7 and so on up to 40 get a description, 14 in all. The other 26 are cached as
    // empty texts, which is why both caches end up with 40 entries.
    for (int n = 1; n <= 40; n += 3) metadata->descriptionByID.insert(idOf(n), QStringLiteral("Receipt  %1 TOTAL").arg(n));
    SearchCorpusIndex otherCorpus;
    otherCorpus.setCurrentAssets(assets);
    // Has a corpus of its own, declared before it so that it outlives the cache, but shares the
    // metadata source with the fixture's cache.
    SearchMetadataCache filled(otherCorpus, *metadata, timing, [] { return qsizetype(0); });
    // Makes this cache non-empty and marks id 1: a warm loads only what is missing, so "kept" must
    // survive it.
    filled.descriptionsLowercased.insert(idOf(1), QStringLiteral("kept"));
    filled.descriptionAccessOrder.touch({idOf(1)});

    cache->refreshDescriptionCache(CorpusListing::of(assets));
    filled.refreshDescriptionCache(CorpusListing::of(assets));
    awaitTask(cache->descriptionWarmTask);
    awaitTask(filled.descriptionWarmTask);

    ASSERT_EQ(cache->descriptionsLowercased.size(), 40);
    EXPECT_EQ(cache->descriptionsLowercased.value(idOf(4)), QStringLiteral("receipt 4 total"));
    EXPECT_EQ(cache->descriptionsLowercased.value(idOf(1)), QStringLiteral("receipt 1 total"));
    EXPECT_EQ(filled.descriptionsLowercased.value(idOf(1)), QStringLiteral("kept"));
    // Id 1 is taken out on both sides because its text differs on purpose; the remaining 39
    // entries must be identical.
    QHash<QString, QString> warmed = cache->descriptionsLowercased;
    warmed.remove(idOf(1));
    QHash<QString, QString> filledWarmed = filled.descriptionsLowercased;
    filledWarmed.remove(idOf(1));
    EXPECT_EQ(warmed, filledWarmed);
    QStringList order = cache->descriptionAccessOrder.toList();
    QStringList filledOrder = filled.descriptionAccessOrder.toList();
    // It was touched before the warm began and the warmed ids were added after it, so it remains
    // the least recently used.
    EXPECT_EQ(filledOrder.first(), idOf(1));
    order.removeAll(idOf(1));
    filledOrder.removeFirst();
    EXPECT_EQ(sorted(order), sorted(filledOrder));
    EXPECT_EQ(order.size(), 39);
    // Each cache writes its own audit from the pool, so the lines can arrive after both tasks have
    // ended.
    ASSERT_TRUE(gt::waitUntil([&] { return logLines(QStringLiteral("MemoryAudit[description-cache-warm]:")).size() == 2; }));
}

TEST_F(SearchMetadataCacheTest, DescriptionsOfALibraryBeyondTheCapAreNotWarmed) {
    // Belongs to no asset in the listing, so it must go even though the refresh then declines to
    // load anything.
    cache->descriptionsLowercased.insert(QStringLiteral("departed"), QStringLiteral("old"));
    cache->descriptionAccessOrder.touch({QStringLiteral("departed")});
    cache->refreshDescriptionCache(CorpusListing::of(screenshots(0, 1501))); // the current list is empty: cap 1500
    EXPECT_FALSE(cache->descriptionWarmTask);
    EXPECT_TRUE(cache->descriptionsLowercased.isEmpty());
    EXPECT_TRUE(cache->descriptionAccessOrder.isEmpty());
    EXPECT_EQ(logLines(QStringLiteral("SearchEngine: skipped")),
              QStringList{QStringLiteral("SearchEngine: skipped full description cache warm for 1501 assets")});
    // Gives a request that might have been queued the chance to reach the fake before the list of
    // requests is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(metadata->screenshotInfoRequests.isEmpty());
}

TEST_F(SearchMetadataCacheTest, MetadataInvalidationDropsDescriptionsAndScanRecordsButNotRecognisedText) {
    ingest({{idOf(1), QStringLiteral("ferry")}, {idOf(2), QStringLiteral("harbour")}});
    for (const int n : {1, 2, 3}) {
        cache->descriptionsLowercased.insert(idOf(n), QStringLiteral("description"));
        cache->lexicalScanRecords.insert(idOf(n), SearchLexicalScanRecord{});
    }
    cache->descriptionAccessOrder.touch({idOf(1), idOf(2), idOf(3)});

    cache->invalidateMetadata(QStringList{idOf(2)});
    // Every invalidation call raises the counter by one, and the assets it names are recorded
    // under the new value.
    EXPECT_EQ(cache->metadataInvalidationEpoch, 1u);
    EXPECT_EQ(sorted(cache->descriptionsLowercased.keys()), sorted({idOf(1), idOf(3)}));
    EXPECT_EQ(sorted(cache->lexicalScanRecords.keys()), sorted({idOf(1), idOf(3)}));
    EXPECT_EQ(cache->metadataInvalidationEpochsByAssetID, (QHash<QString, std::uint64_t>{{idOf(2), 1}}));
    EXPECT_EQ(cache->ocrTextLowercased.size(), 2);

    // A write is stale when its asset was invalidated after the epoch at which it was read. Id 2
    // was invalidated at epoch 1, so a read from epoch 0 is stale and one from epoch 1 is not. Id
    // 1 was not named, so even a read from epoch 0 holds.
    const struct {
        QString id;
        std::uint64_t readEpoch;
        bool stale;
    } beforeFull[] = {{idOf(2), 0, true}, {idOf(2), 1, false}, {idOf(1), 0, false}};
    for (const auto& c : beforeFull) EXPECT_EQ(cache->isDescriptionWriteStale(c.id, c.readEpoch), c.stale) << c.readEpoch;

    cache->invalidateMetadata(std::nullopt);
    EXPECT_EQ(cache->metadataInvalidationEpoch, 2u);
    EXPECT_EQ(cache->fullMetadataInvalidationEpoch, 2u);
    // Entries for single assets are no longer needed, since the full epoch of 2 is later than any
    // of them.
    EXPECT_TRUE(cache->metadataInvalidationEpochsByAssetID.isEmpty());
    EXPECT_TRUE(cache->descriptionsLowercased.isEmpty());
    EXPECT_TRUE(cache->lexicalScanRecords.isEmpty());
    EXPECT_TRUE(cache->descriptionAccessOrder.isEmpty());
    // Recognised text and its index entries do not depend on the metadata, so neither form of
    // invalidation touches them.
    EXPECT_EQ(cache->ocrTextLowercased.size(), 2);
    EXPECT_EQ(corpus.textIndex().indexedAssetCount(), 2);
    // Id 1 was never invalidated by name; the full epoch alone makes a read from epoch 1 stale,
    // while one from epoch 2 is current.
    EXPECT_TRUE(cache->isDescriptionWriteStale(idOf(1), 1));
    EXPECT_FALSE(cache->isDescriptionWriteStale(idOf(1), 2));
}

// MARK: Recognised text changes

TEST_F(SearchMetadataCacheTest, ChangedRecognisedTextLeavesTheCacheAndTheIndex) {
    ingest({{idOf(1), QStringLiteral("old words")}, {idOf(2), QStringLiteral("other words")}});
    cache->lexicalScanRecords.insert(idOf(1), SearchLexicalScanRecord{});
    cache->lexicalScanRecords.insert(idOf(2), SearchLexicalScanRecord{});

    // Text, order entry, scan record and postings of the asset go together. Were the postings to
    // stay, a search for "old" would still find a screenshot whose text has changed.
    cache->invalidateOCRTexts(QStringList{idOf(1)});
    EXPECT_EQ(cache->ocrTextLowercased.keys(), QStringList{idOf(2)});
    EXPECT_EQ(cache->textAccessOrder.toList(), QStringList{idOf(2)});
    EXPECT_EQ(cache->lexicalScanRecords.keys(), QStringList{idOf(2)});
    EXPECT_TRUE(corpus.textIndex().postings(QStringLiteral("old")).isEmpty());
    EXPECT_EQ(corpus.textIndex().postings(QStringLiteral("words")), QSet<QString>{idOf(2)});
    EXPECT_TRUE(cache->isOCRTextWriteStale(idOf(1), 0));
    EXPECT_FALSE(cache->isOCRTextWriteStale(idOf(1), 1));
    EXPECT_FALSE(cache->isOCRTextWriteStale(idOf(2), 0));

    cache->invalidateOCRTexts(std::nullopt);
    EXPECT_TRUE(cache->ocrTextLowercased.isEmpty());
    EXPECT_TRUE(cache->textAccessOrder.isEmpty());
    EXPECT_TRUE(cache->lexicalScanRecords.isEmpty());
    EXPECT_EQ(corpus.textIndex().indexedAssetCount(), 0);
    // The second call moved the epoch to 2 for all assets, so a read from epoch 1 is now stale
    // even for id 2, which the first call had left alone.
    EXPECT_TRUE(cache->isOCRTextWriteStale(idOf(2), 1));
    EXPECT_FALSE(cache->isOCRTextWriteStale(idOf(2), 2));
}

TEST_F(SearchMetadataCacheTest, ATextLoadBegunBeforeARecognitionIsNotMerged) {
    const auto assets = screenshots(1, 2);
    corpus.setCurrentAssets(assets);
    metadata->ocrTextByID = {{idOf(1), QStringLiteral("old words")}, {idOf(2), QStringLiteral("other words")}};
    metadata->ocrTextsGate = std::make_shared<gt::TestGate>();
    cache->refreshTextIndex(CorpusListing::of(assets));
    const auto task = cache->warmTask;
    ASSERT_TRUE(spinUntil([&] { return metadata->ocrTextsGate->waiterCount() == 1; }));
    // The screenshot is recognised again while its old text is being read.
    cache->invalidateOCRTexts(QStringList{idOf(1)});
    // The read now returns the old texts of both assets. Only that of id 1 is dropped, and it must
    // not reach the index either, where "old" would otherwise stay searchable.
    metadata->ocrTextsGate->open();
    awaitTask(task);

    EXPECT_EQ(cache->ocrTextLowercased.keys(), QStringList{idOf(2)});
    EXPECT_FALSE(corpus.textIndex().isIndexed(idOf(1)));
    EXPECT_TRUE(corpus.textIndex().postings(QStringLiteral("old")).isEmpty());
    EXPECT_EQ(corpus.textIndex().postings(QStringLiteral("other")), QSet<QString>{idOf(2)});

    // The next load reads the new text.
    metadata->ocrTextByID.insert(idOf(1), QStringLiteral("new words"));
    metadata->ocrTextsGate.reset();
    // Id 1 has no cached text, so this refresh asks for it again; with the gate removed the fake
    // answers without being held.
    cache->refreshTextIndex(CorpusListing::of(assets));
    awaitTask(cache->warmTask);
    EXPECT_EQ(cache->ocrTextLowercased.value(idOf(1)), QStringLiteral("new words"));
    EXPECT_EQ(corpus.textIndex().postings(QStringLiteral("new")), QSet<QString>{idOf(1)});
    EXPECT_TRUE(corpus.textIndex().postings(QStringLiteral("old")).isEmpty());
}

// MARK: Reset and audit

TEST_F(SearchMetadataCacheTest, AResetEmptiesTheCacheAndStopsTheWarmUpsButKeepsTheEpochs) {
    ingest({{idOf(1), QStringLiteral("ferry")}});
    cache->descriptionsLowercased.insert(idOf(1), QStringLiteral("report"));
    cache->descriptionAccessOrder.touch({idOf(1)});
    cache->lexicalScanRecords.insert(idOf(1), SearchLexicalScanRecord{});
    // This call and the next bring the epoch to 2, giving the reset below a value other than zero
    // to preserve.
    cache->invalidateMetadata(QStringList{idOf(9)});
    cache->invalidateMetadata(std::nullopt);
    const auto assets = screenshots(2, 2);
    metadata->ocrTextByID = {{idOf(2), QStringLiteral("harbour")}};
    metadata->ocrTextsGate = std::make_shared<gt::TestGate>();
    metadata->screenshotInfosGate = std::make_shared<gt::TestGate>();
    cache->refreshTextIndex(CorpusListing::of(assets));
    cache->refreshDescriptionCache(CorpusListing::of(assets));
    // Both handles are copied first because the reset clears the cache's members, and the tasks
    // still have to be checked and awaited.
    const auto textTask = cache->warmTask;
    const auto descriptionTask = cache->descriptionWarmTask;
    ASSERT_TRUE(spinUntil([&] { return metadata->ocrTextsGate->waiterCount() == 1; }));

    cache->reset();
    EXPECT_FALSE(cache->warmTask);
    EXPECT_FALSE(cache->descriptionWarmTask);
    EXPECT_TRUE(textTask->isCancelled());
    EXPECT_TRUE(descriptionTask->isCancelled());
    EXPECT_TRUE(cache->ocrTextLowercased.isEmpty());
    EXPECT_TRUE(cache->descriptionsLowercased.isEmpty());
    EXPECT_TRUE(cache->lexicalScanRecords.isEmpty());
    EXPECT_TRUE(cache->metadataInvalidationEpochsByAssetID.isEmpty());
    EXPECT_TRUE(cache->textAccessOrder.isEmpty());
    EXPECT_TRUE(cache->descriptionAccessOrder.isEmpty());
    // Were the counters to start again from zero, a load that had noted epoch 2 before the reset
    // would look current after later invalidations had only reached 1.
    EXPECT_EQ(cache->metadataInvalidationEpoch, 2u);
    EXPECT_EQ(cache->fullMetadataInvalidationEpoch, 2u);

    // Lets both cancelled loads run to their end, so that the checks below also cover results
    // arriving after the reset.
    metadata->ocrTextsGate->open();
    metadata->screenshotInfosGate->open();
    awaitTask(textTask);
    awaitTask(descriptionTask);
    EXPECT_TRUE(cache->ocrTextLowercased.isEmpty());
    EXPECT_TRUE(cache->descriptionsLowercased.isEmpty());
}

TEST_F(SearchMetadataCacheTest, TrimmingTheSearchCachesWritesTheMemoryAudit) {
    corpus.setCurrentAssets(screenshots(1, 3));
    // Four assets here against three in the current list, so the audit's `registry` and `assets`
    // numbers cannot be mistaken for each other.
    const CorpusListing listing = CorpusListing::of(screenshots(1, 4));
    corpus.replaceAssetRegistry(listing.registry, listing.ids);
    ingest({{idOf(1), QStringLiteral("ferry timetable")}, {idOf(2), QStringLiteral("ferry")}});
    cache->descriptionsLowercased.insert(idOf(1), QStringLiteral("report"));
    pendingSemantic = 7;
    cache->trimSearchCaches();
    pendingSemantic = 0; // the counts are those of the trim, whatever follows it

    // The line is written after the call has returned, so the test waits for it.
    ASSERT_TRUE(gt::waitUntil([&] { return !logLines(QStringLiteral("MemoryAudit[search-cache-trim]: ")).isEmpty(); }));
    const QStringList lines = logLines(QStringLiteral("MemoryAudit[search-cache-trim]: "));
    ASSERT_EQ(lines.size(), 1);
    // The log's redactor hides the value of a key whose name begins with "token".
    const QRegularExpression format(QStringLiteral(
        R"(^MemoryAudit\[search-cache-trim\]: rss=\d+\.\dMB physical=\d+\.\dMB assets=3 registry=4 ocrText=2 )"
        R"(descriptions=1 tokenIndex=2 indexedAssets=2 pendingSemantic=7$)"));
    EXPECT_TRUE(format.match(lines.first()).hasMatch()) << lines.first().toStdString();
}

} // namespace
