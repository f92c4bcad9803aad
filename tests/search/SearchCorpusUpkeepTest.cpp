#include "SearchEngineTestRig.h"

#include "core/AsyncKit.h"
#include "support/EventLoopWait.h"
#include "support/SeededListChanges.h"

#include <QRandomGenerator>

namespace glimmerdeck::search::test {
namespace {

using library::ScreenshotSource;
using library::ScreenshotSourceSet;

const QStringList kWords = {"invoice", "parking", "ticket",  "meeting", "budget", "river", "garden",
                            "kernel",  "window",  "coffee",  "travel",  "harbor", "ledger", "sunset"};

// One engine follows a library change by change; after every change a second engine, given the
// list as a full replacement, must answer every probe query the same way.
class SearchCorpusUpkeepTest : public SearchEngineTestRig {
protected:
    enum class Change { insert, remove, rename, contentChange };

    QString randomText(QRandomGenerator& random) const {
        QStringList words;
        for (int i = 0; i < 3; ++i) words.append(kWords.at(int(random.bounded(qsizetype(kWords.size())))));
        return words.join(QLatin1Char(' '));
    }
    ScreenshotSource newScreenshot(QRandomGenerator& random) {
        const ScreenshotSource made = file(QStringLiteral("/shots/shot-%1.png").arg(++m_made));
        providers.metadata->ocrTextByID.insert(made.id(), randomText(random));
        return made;
    }
    static void waitForWarmUps(SearchEngine& searched) {
        SearchMetadataCache& caches = searched.metadataCache();
        ASSERT_TRUE(glimmerdeck::test::waitUntil([&] {
            return !searched.assetSyncTask() && (!caches.warmTask || caches.warmTask->isFinished()) &&
                   (!caches.descriptionWarmTask || caches.descriptionWarmTask->isFinished());
        }));
    }
    // The lexical and description matches of the query, run twice so that texts loaded on demand
    // by the first run are in the index for the second.
    static std::pair<TextMatchMap, QHash<QString, bool>> matches(SearchEngine& searched, const QString& query) {
        SearchExecutionSnapshot last;
        for (int run = 0; run < 2; ++run) {
            SearchCorpusIndex& corpus = searched.corpusIndex();
            blockingWait(searched.executeSearch(query, corpus.currentAssets(), corpus.assetGeneration(), true, false,
                                                true, [&](SearchExecutionSnapshot s) { last = std::move(s); }));
        }
        return {last.textSearchResults, last.descriptionSearchResults};
    }

    // Gives `rebuilt` the library as a full replacement and expects the followed engine to list and
    // register what it does.
    void rebuildAndCompareCorpus(SearchEngine& rebuilt, const ScreenshotSourceSet& library) {
        SearchEngine::AssetChange full;
        full.kind = SearchEngine::AssetChange::Kind::full;
        rebuilt.applyAssetUpdate(library, full);
        waitForWarmUps(rebuilt);
        const auto& followed = engine->corpusIndex().assetRegistry();
        const auto& replaced = rebuilt.corpusIndex().assetRegistry();
        EXPECT_EQ(QSet<QString>(followed.keyBegin(), followed.keyEnd()), QSet<QString>(replaced.keyBegin(), replaced.keyEnd()));
        EXPECT_EQ(engine->corpusIndex().currentAssets(), library);
    }

    int m_made = 0;
};

TEST_F(SearchCorpusUpkeepTest, ChangeByChangeUpkeepSearchesAsAFullRebuildOverASeededSequence) {
    struct Sequence {
        quint32 seed;
        int initial;
        int changes;
    };
    const QList<Sequence> sequences = {{1, 0, 30}, {7, 12, 40}, {42, 30, 40}, {2026, 40, 25}};
    QStringList probes = kWords;
    probes << QStringLiteral("parking ticket") << QStringLiteral("kern") << QStringLiteral("nothing");

    for (const Sequence& sequence : sequences) {
        SCOPED_TRACE(sequence.seed);
        engine = std::make_unique<SearchEngine>(providers.dependencies(), notifications);
        QRandomGenerator random(sequence.seed);
        ScreenshotSourceSet library;
        for (int i = 0; i < sequence.initial; ++i) library.append(newScreenshot(random));
        followLibrary(library);

        for (int step = 0; step < sequence.changes; ++step) {
            const auto change = library.isEmpty() ? Change::insert : Change(random.bounded(4));
            const ScreenshotSource picked = library.isEmpty() ? ScreenshotSource(file(QString()))
                                                             : library[std::size_t(random.bounded(qsizetype(library.size())))];
            switch (change) {
            case Change::insert: library.insert(newScreenshot(random), std::size_t(random.bounded(qsizetype(library.size()) + 1))); break;
            case Change::remove: library.remove(picked); break;
            case Change::rename: {
                // The file takes a new path (a new id) and keeps its text.
                const ScreenshotSource renamed = file(QStringLiteral("/shots/renamed-%1.png").arg(++m_made));
                providers.metadata->ocrTextByID.insert(renamed.id(), providers.metadata->ocrTextByID.take(picked.id()));
                const std::size_t position = *library.indexOf(picked);
                library.remove(picked);
                library.insert(renamed, position);
                engine->handleOCRTextChange(QStringList{picked.id()});
                break;
            }
            case Change::contentChange:
                providers.metadata->ocrTextByID.insert(picked.id(), randomText(random));
                engine->handleOCRTextChange(QStringList{picked.id()});
                break;
            }
            followLibrary(library);
        }
        waitForWarmUps(*engine);

        NotificationCenter rebuiltNotifications;
        SearchEngine rebuilt(providers.dependencies(), rebuiltNotifications);
        rebuildAndCompareCorpus(rebuilt, library);
        for (const QString& probe : probes) {
            SCOPED_TRACE(probe.toStdString());
            const auto [followedText, followedDescriptions] = matches(*engine, probe);
            const auto [rebuiltText, rebuiltDescriptions] = matches(rebuilt, probe);
            EXPECT_TRUE(followedText == rebuiltText) << followedText.size() << " against " << rebuiltText.size();
            EXPECT_EQ(followedDescriptions, rebuiltDescriptions);
        }
    }
}

// The change found from a list known to hold each id once is the one found id by id, whatever came:
// screenshots of new ids, another state of a listed file, two states of one new file, removals, a new
// order; and whether the new list holds each id once is told right.
TEST_F(SearchCorpusUpkeepTest, ChangesFoundFromAListOfDistinctIDsAreThoseFoundIDByIDOverASeededSequence) {
    for (const unsigned seed : {20261228u, 11u, 64u}) {
        SCOPED_TRACE(seed);
        glimmerdeck::test::SeededListChanges changes(seed);
        int made = 0;
        const auto state = [](const QString& path, qint64 size) -> ScreenshotSource {
            return library::CustomAsset(path, QUrl::fromLocalFile(path), std::nullopt, size, std::nullopt);
        };
        const auto fresh = [&]() -> ScreenshotSource {
            ++made;
            if (changes.below(5) == 0) return photo(QString::number(made));
            return state(QStringLiteral("/shots/%1.png").arg(made), 1);
        };
        const auto holdsEachIDOnce = [](const ScreenshotSourceSet& list) {
            QSet<QString> ids;
            for (const ScreenshotSource& source : list) ids.insert(source.id());
            return std::size_t(ids.size()) == list.size();
        };
        ScreenshotSourceSet list;
        for (int i = 0; i < 20; ++i) list.append(fresh());
        bool listHoldsEachIDOnce = true;
        for (int step = 0; step < 150; ++step) {
            SCOPED_TRACE(step);
            ScreenshotSourceSet next = list;
            if (changes.below(6) == 0) { // two states of one new file
                const QString path = QStringLiteral("/shots/%1.png").arg(++made);
                next = changes.withInserted(changes.withInserted(list, state(path, 1)), state(path, 2));
            } else {
                next = changes.changed(list, fresh, [&](const library::CustomAsset& listed) -> std::optional<ScreenshotSource> {
                    return state(listed.id, 2 + changes.below(5));
                });
            }
            const auto [byID, nextHoldsEachIDOnce] = SearchEngine::assetChangeBetween(list, next, false);
            ASSERT_EQ(nextHoldsEachIDOnce, holdsEachIDOnce(next));
            if (listHoldsEachIDOnce) {
                const auto [found, foundHoldsEachIDOnce] = SearchEngine::assetChangeBetween(list, next, true);
                ASSERT_EQ(found.kind, byID.kind);
                ASSERT_EQ(found.addedIDs, byID.addedIDs);
                ASSERT_EQ(found.removedIDs, byID.removedIDs);
                ASSERT_EQ(found.updatedIDs, byID.updatedIDs);
                ASSERT_EQ(found.changedAssets, byID.changedAssets);
                ASSERT_EQ(foundHoldsEachIDOnce, nextHoldsEachIDOnce);
            }
            list = next;
            listHoldsEachIDOnce = nextHoldsEachIDOnce;
            // Back to distinct ids now and then, so that the lists known to hold each id once go on.
            if (!listHoldsEachIDOnce && changes.below(3) == 0) {
                ScreenshotSourceSet distinct;
                QSet<QString> seen;
                for (const ScreenshotSource& source : list)
                    if (!seen.contains(source.id())) {
                        seen.insert(source.id());
                        distinct.append(source);
                    }
                list = distinct;
                listHoldsEachIDOnce = true;
            }
        }
    }
}

// Changes with removals that arrive while the caches still warm are followed id by id too: the warms go
// on without what departed, and the caches end as a full rebuild fills them.
TEST_F(SearchCorpusUpkeepTest, ChangesWhileTheCachesWarmAreFollowedIdByIdAndEndAsAFullRebuild) {
    for (const quint32 seed : {3u, 76u, 2027u}) {
        SCOPED_TRACE(seed);
        engine = std::make_unique<SearchEngine>(providers.dependencies(), notifications);
        QRandomGenerator random(seed);
        ScreenshotSourceSet library;
        for (int i = 0; i < 30; ++i) library.append(newScreenshot(random));
        // The warms the first list starts wait for their loads while the changes come.
        providers.metadata->ocrTextsGate = std::make_shared<TestGate>();
        providers.metadata->screenshotInfosGate = std::make_shared<TestGate>();
        followLibrary(library);
        SearchMetadataCache& caches = engine->metadataCache();
        ASSERT_TRUE(caches.warmTask && !caches.warmTask->isFinished());
        engine->corpusIndex().currentRegistryIDs(); // kept while changes are followed id by id
        for (int step = 0; step < 20; ++step) {
            if (random.bounded(3) == 0) {
                library.insert(newScreenshot(random), std::size_t(random.bounded(qsizetype(library.size()) + 1)));
            } else {
                library.remove(library[std::size_t(random.bounded(qsizetype(library.size())))]);
            }
            followLibrary(library);
        }
        EXPECT_TRUE(engine->corpusIndex().cachedAssetRegistryIDs().has_value()) << "a change went the whole-list way";
        providers.metadata->ocrTextsGate->open();
        providers.metadata->screenshotInfosGate->open();
        waitForWarmUps(*engine);

        NotificationCenter rebuiltNotifications;
        SearchEngine rebuilt(providers.dependencies(), rebuiltNotifications);
        rebuildAndCompareCorpus(rebuilt, library);
        const auto idsOf = [](const QHash<QString, QString>& texts) { return QSet<QString>(texts.keyBegin(), texts.keyEnd()); };
        EXPECT_EQ(idsOf(caches.ocrTextLowercased), idsOf(rebuilt.metadataCache().ocrTextLowercased));
        EXPECT_EQ(idsOf(caches.descriptionsLowercased), idsOf(rebuilt.metadataCache().descriptionsLowercased));
        EXPECT_EQ(engine->corpusIndex().textIndex().indexedAssetCount(), rebuilt.corpusIndex().textIndex().indexedAssetCount());
        for (const QString& probe : kWords) {
            SCOPED_TRACE(probe.toStdString());
            EXPECT_TRUE(matches(*engine, probe).first == matches(rebuilt, probe).first);
        }
    }
}

// Lists that arrive while a sync runs are coalesced: the engine ends on the newest, as a full
// replacement by it would leave it, whatever lists were passed over on the way.
TEST_F(SearchCorpusUpkeepTest, ListsArrivingWhileASyncRunsEndOnTheNewestAsAFullRebuild) {
    QRandomGenerator random(76);
    ScreenshotSourceSet library;
    for (int i = 0; i < 20; ++i) library.append(newScreenshot(random));
    followLibrary(library);
    for (int step = 0; step < 12; ++step) {
        if (step % 3 == 2) {
            const ScreenshotSource picked = library[std::size_t(random.bounded(qsizetype(library.size())))];
            library.remove(picked);
        } else {
            library.insert(newScreenshot(random), 0);
        }
        engine->syncAssets(library); // no wait: the next list comes while this one is being found
    }
    waitForWarmUps(*engine);

    NotificationCenter rebuiltNotifications;
    SearchEngine rebuilt(providers.dependencies(), rebuiltNotifications);
    rebuildAndCompareCorpus(rebuilt, library);
    for (const QString& probe : kWords) {
        SCOPED_TRACE(probe.toStdString());
        EXPECT_TRUE(matches(*engine, probe).first == matches(rebuilt, probe).first);
    }
}

// The launch makes the list's listing on the pool before it attaches the library: the engine given
// it ends as one that lists the library itself, and one given a listing of another list lists its own.
// Two states of one file are listed once, in the place of the first, and registered as the last.
TEST_F(SearchCorpusUpkeepTest, AFullAttachWithAListingMadeAheadEndsAsOneThatListsTheLibraryItself) {
    QRandomGenerator random(82);
    ScreenshotSourceSet library;
    for (int i = 0; i < 24; ++i) library.append(newScreenshot(random));
    const ScreenshotSource first = library[3];
    const ScreenshotSource later = library::CustomAsset(first.id(), QUrl::fromLocalFile(first.id()), std::nullopt, 2048, std::nullopt);
    library.insert(later, 10);
    ASSERT_EQ(library.size(), 25U);

    const CorpusListing listing = CorpusListing::of(library);
    EXPECT_EQ(listing.idsInOrder.size(), 24);
    EXPECT_EQ(listing.idsInOrder.at(3), first.id());
    EXPECT_EQ(listing.ids, QSet<QString>(listing.idsInOrder.cbegin(), listing.idsInOrder.cend()));
    ASSERT_TRUE(listing.registry.contains(first.id()));
    EXPECT_EQ(*listing.registry.constFind(first.id()), later);

    SearchEngine::AssetChange full;
    full.kind = SearchEngine::AssetChange::Kind::full;
    NotificationCenter listingNotifications;
    NotificationCenter staleNotifications;
    SearchEngine listedItself(providers.dependencies(), notifications);
    SearchEngine givenListing(providers.dependencies(), listingNotifications);
    SearchEngine givenStaleListing(providers.dependencies(), staleNotifications);
    listedItself.applyAssetUpdate(library, full);
    givenListing.applyAssetUpdate(library, full, listing);
    ScreenshotSourceSet other = library;
    other.remove(library[0]);
    givenStaleListing.applyAssetUpdate(library, full, CorpusListing::of(other));

    for (SearchEngine* searched : {&listedItself, &givenListing, &givenStaleListing}) {
        SCOPED_TRACE(searched == &givenListing ? "given the listing" : searched == &givenStaleListing ? "stale" : "itself");
        waitForWarmUps(*searched);
        SearchCorpusIndex& corpus = searched->corpusIndex();
        EXPECT_TRUE(corpus.assetRegistry() == listedItself.corpusIndex().assetRegistry());
        EXPECT_EQ(corpus.currentRegistryIDs(), listing.ids);
        EXPECT_EQ(corpus.currentAssets(), library);
        EXPECT_EQ(searched->metadataCache().ocrTextLowercased, listedItself.metadataCache().ocrTextLowercased);
        EXPECT_EQ(searched->metadataCache().descriptionsLowercased, listedItself.metadataCache().descriptionsLowercased);
        for (const QString& probe : kWords) {
            SCOPED_TRACE(probe.toStdString());
            const auto [text, descriptions] = matches(*searched, probe);
            const auto [itselfText, itselfDescriptions] = matches(listedItself, probe);
            EXPECT_TRUE(text == itselfText) << text.size() << " against " << itselfText.size();
            EXPECT_EQ(descriptions, itselfDescriptions);
        }
    }
}

} // namespace
} // namespace glimmerdeck::search::test
