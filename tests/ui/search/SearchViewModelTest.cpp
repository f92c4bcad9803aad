/*
 * Runs a window's search view model over the real engine and checks its results, hidden marks,
 * versions and ranking after each operation. The result tests start from three stored screenshots
 * attached as a library, while the browse and hidden-ID tests attach none. A search test scripts
 * the semantic and visual answers, brings in a text by submitting or typing, settles until no
 * request is running, and then reads the model. Delays and retries pass only when a test advances
 * the virtual clock, but engine stages and database loads finish in real time and have to be
 * polled for.
 */
#include "ui/search/SearchViewModelRig.h"

#include "library/AppNotifications.h"

#include <QSignalSpy>

#include <sqlite3.h>

namespace glimmerdeck::ui::test {
namespace {

// The three texts overlap: "invoice" occurs in those of invoice and label, "receipt" only in that
// of receipt. The IDs a text search returns therefore tell which query it answered.
class SearchViewModelResultsTest : public SearchViewModelTest {
protected:
    void SetUp() override {
        // The base comes first because shot writes through the cache that it opens. The order of
        // the shots also counts: each is dated one minute after the one before, from 9:00 to 9:02.
        SearchViewModelTest::SetUp();
        invoice = shot(QStringLiteral("invoice"), QStringLiteral("Invoice total due 42 EUR\nPay by card"));
        receipt = shot(QStringLiteral("receipt"), QStringLiteral("Receipt for your order\nThank you"));
        label = shot(QStringLiteral("label"), QStringLiteral("Shipping label\nInvoice enclosed"));
        // Has to follow the shots, since it hands over the assets gathered so far; a screenshot
        // made later would be missing from the library.
        attach();
    }
    // Builds only the value. No text is stored and assets does not grow, so the engine knows
    // nothing of this screenshot until a test passes it to the model.
    library::ScreenshotSource renamedFile(const QString& name) {
        const QString file = path(name + QStringLiteral(".png"));
        return library::CustomAsset(file, QUrl::fromLocalFile(file), std::nullopt, 1024, std::nullopt);
    }
    // Keeps the order of the list, which the rename test relies on when it compares positions.
    static library::ScreenshotSourceSet setOf(const QList<library::ScreenshotSource>& list) {
        library::ScreenshotSourceSet set;
        for (const auto& asset : list) set.append(asset);
        return set;
    }

    // Empty assets hold the places until SetUp assigns the stored screenshots.
    library::ScreenshotSource invoice{library::CustomAsset()};
    library::ScreenshotSource receipt{library::CustomAsset()};
    library::ScreenshotSource label{library::CustomAsset()};
};

struct FastStageCase {
    const char* name;
    // True brings the second text in as a draft that waits out the typing delay, false submits it
    // at once.
    bool liveTyping;
};
class SearchFastStageTest : public SearchViewModelResultsTest, public ::testing::WithParamInterface<FastStageCase> {};

// Both cases first complete a search for "invoice" and then bring in "receipt". Typing refreshes
// the text matches alone and leaves the semantic and visual results standing; submitting empties
// those before their new answers arrive.
TEST_P(SearchFastStageTest, LiveTypingKeepsTheSlowStageResultsAndSubmitReplacesThem) {
    semantic->hits = {invoice};
    // The visual service answers with an ID, and the model is expected to hold the library's asset
    // for it.
    visual->matches = {ChromaEmbeddingMatch{label.id(), 0.5F, std::nullopt, std::nullopt, std::nullopt}};
    model->submitSearch(QStringLiteral("invoice"));
    settle();
    ASSERT_EQ(idsOf(model->search().semanticResults()), QStringList{invoice.id()});
    ASSERT_EQ(idsOf(model->search().visualResults()), QStringList{label.id()});
    ASSERT_EQ(model->search().queryClassification().query, QStringLiteral("invoice"));
    // A copy, because the model's own classification may change with the next text and the typing
    // case compares the two.
    const search::SearchQueryClassificationSnapshot classification = model->search().queryClassification();

    semantic->gate = std::make_shared<glimmerdeck::test::TestGate>(); // the new text's slow stages wait
    if (GetParam().liveTyping) {
        model->draftTextDidChange(QStringLiteral("receipt"));
        // The draft starts its search only after a delay on the virtual clock, and 120 ms is
        // enough for it. advance turns the event loop before it moves the time, so the delay is
        // already registered when the clock jumps.
        advance(120ms);
    } else {
        model->submitSearch(QStringLiteral("receipt"));
    }
    // The query kept beside the text results says which text they answer. Waiting for it rules out
    // reading the matches left from "invoice", which would still be there if the check came too
    // early.
    ASSERT_TRUE(glimmerdeck::test::waitUntil(
        [&] { return model->search().textSearchResultsQuery() == QStringLiteral("receipt"); }));
    if (GetParam().liveTyping) settle(); // a submitted request waits in its semantic stage
    // The earlier search matched invoice and label, so a single receipt here shows that the text
    // matches were replaced and not merged.
    EXPECT_EQ(textMatchIDs(), QStringList{receipt.id()});
    if (GetParam().liveTyping) {
        EXPECT_EQ(idsOf(model->search().semanticResults()), QStringList{invoice.id()});
        EXPECT_EQ(idsOf(model->search().visualResults()), QStringList{label.id()});
        // The kept results also keep the query they were found for, so a reader can tell that they
        // are older than the text matches, which already belong to "receipt".
        EXPECT_EQ(model->search().semanticResultsQuery(), QStringLiteral("invoice"));
        EXPECT_EQ(model->search().visualResultsQuery(), QStringLiteral("invoice"));
        EXPECT_EQ(model->search().queryClassification(), classification);
    } else {
        // The gate is still shut here, so these sets are empty because submitting cleared them and
        // not because the new stages found nothing. The classification is back to its default
        // value for the same reason.
        EXPECT_TRUE(model->search().semanticResults().isEmpty());
        EXPECT_TRUE(model->search().visualResults().isEmpty());
        EXPECT_TRUE(model->search().semanticResultsQuery().isEmpty());
        EXPECT_TRUE(model->search().visualResultsQuery().isEmpty());
        EXPECT_EQ(model->search().queryClassification(), search::SearchQueryClassificationSnapshot());
    }
    // Lets the held stage finish, so that no request is still waiting at the gate when the fixture
    // destroys the model and the store.
    semantic->gate->open();
    settle();
}

INSTANTIATE_TEST_SUITE_P(Requests, SearchFastStageTest,
                         ::testing::Values(FastStageCase{"LiveTyping", true}, FastStageCase{"Submitted", false}),
                         [](const ::testing::TestParamInfo<FastStageCase>& info) {
                             // The name becomes the end of the test's own name, so it must be
                             // unique among the cases and hold only letters, digits and
                             // underscores.
                             return std::string(info.param.name);
                         });

// The results are applied as a ready snapshot and not searched for, which fixes every position and
// match type before the rename. The new ID must then take over the old one's place, match type,
// description match and hidden mark.
TEST_F(SearchViewModelResultsTest, RenamingKeepsTheRankAndTheHiddenMark) {
    // Appears only in the semantic results and is not part of the attached library. It serves
    // later as a rename target that the results already hold.
    const library::ScreenshotSource other = renamedFile(QStringLiteral("other"));
    search::SearchExecutionSnapshot snapshot;
    snapshot.textSearchResults = {{label.id(), search::TextMatchType::exact},
                                  {invoice.id(), search::TextMatchType::partial}};
    snapshot.descriptionSearchResults = {{label.id(), true}};
    snapshot.semanticResults = setOf({invoice, receipt, label, other});
    snapshot.visualResults = setOf({label, invoice});
    model->search().apply(snapshot);
    model->updateHiddenStatus(label.id(), true);
    // The spy and the version are taken after label has been hidden, so what they count comes from
    // the renames alone.
    QSignalSpy hiddenChanges(model.get(), &SearchViewModel::hiddenStatusVersionChanged);
    const std::int64_t version = model->hiddenStatusVersion();
    // Without this the check at the end could pass for an ID that was never registered.
    ASSERT_TRUE(engine->corpusIndex().assetRegistry().contains(label.id()));

    const library::ScreenshotSource renamed = renamedFile(QStringLiteral("label renamed"));
    model->handleAssetRenamed(label.id(), renamed);

    // label stood third of four, and the new ID stands third again. Removing the old entry and
    // appending the new one would put it behind other and change the rank.
    EXPECT_EQ(idsOf(model->search().semanticResults()), (QStringList{invoice.id(), receipt.id(), renamed.id(), other.id()}));
    EXPECT_EQ(idsOf(model->search().visualResults()), (QStringList{renamed.id(), invoice.id()}));
    EXPECT_EQ(model->search().textSearchResults().value(renamed.id()), search::TextMatchType::exact);
    EXPECT_FALSE(model->search().textSearchResults().contains(label.id()));
    EXPECT_EQ(model->search().textSearchResults().value(invoice.id()), search::TextMatchType::partial);
    EXPECT_EQ(model->search().descriptionSearchResults(), (QHash<QString, bool>{{renamed.id(), true}}));
    EXPECT_EQ(model->hiddenAssetIds(), QSet<QString>{renamed.id()});
    // The hidden set loses one ID and gains another, yet the rename counts as a single change: one
    // step of the version and one signal.
    EXPECT_EQ(model->hiddenStatusVersion(), version + 1);
    EXPECT_EQ(hiddenChanges.count(), 1);
    EXPECT_FALSE(engine->corpusIndex().assetRegistry().contains(label.id()));

    // Renamed onto an asset the results already hold: the old entry only goes.
    model->handleAssetRenamed(receipt.id(), other);
    // Before this rename the order was invoice, receipt, renamed, other. receipt's entry goes and
    // other stays last; it neither moves up to the second place nor appears twice.
    EXPECT_EQ(idsOf(model->search().semanticResults()), (QStringList{invoice.id(), renamed.id(), other.id()}));
    EXPECT_EQ(model->hiddenStatusVersion(), version + 1); // it was not hidden
}

// Each slow stage returns the invoice together with one other screenshot, so the checks see both
// that the invoice goes and that its neighbour stays.
TEST_F(SearchViewModelResultsTest, RemovingAScreenshotTakesItOutOfEveryResultAndTheIndex) {
    semantic->hits = {invoice, label};
    visual->matches = {ChromaEmbeddingMatch{invoice.id(), 0.5F, std::nullopt, std::nullopt, std::nullopt},
                       ChromaEmbeddingMatch{receipt.id(), 0.6F, std::nullopt, std::nullopt, std::nullopt}};
    model->submitSearch(QStringLiteral("invoice"));
    settle();
    ASSERT_TRUE(model->search().textSearchResults().contains(invoice.id()));
    ASSERT_TRUE(model->search().semanticResults().contains(invoice));
    ASSERT_TRUE(model->search().visualResults().contains(invoice));
    // Hiding a different screenshot shows that a removal leaves the other hidden marks alone.
    model->updateHiddenStatus(receipt.id(), true);

    model->removeAsset(invoice.id());

    EXPECT_FALSE(model->search().textSearchResults().contains(invoice.id()));
    EXPECT_EQ(idsOf(model->search().semanticResults()), QStringList{label.id()});
    EXPECT_EQ(idsOf(model->search().visualResults()), QStringList{receipt.id()});
    EXPECT_EQ(model->hiddenAssetIds(), QSet<QString>{receipt.id()});
    EXPECT_FALSE(engine->corpusIndex().assetRegistry().contains(invoice.id()));
    // The registry and the text index are separate stores of the same ID. A text entry left behind
    // could match a later search although its screenshot is gone.
    EXPECT_FALSE(engine->corpusIndex().textIndex().indexedAssetIDs().contains(invoice.id()));

    // An id no result holds changes no result.
    const search::TextMatchMap before = model->search().textSearchResults();
    // The ID is well formed but belongs to no asset, so the removal has to pass quietly.
    model->removeAsset(QStringLiteral("/nowhere.png"));
    EXPECT_EQ(model->search().textSearchResults(), before);
}

// Follows the model's state into the input of a ranking and then runs that ranking, so a field
// lost on the way shows up either in the snapshot or in the order.
TEST_F(SearchViewModelResultsTest, TheRankingCarriesTheStateAndKeepsTheRegistryIDs) {
    semantic->hits = {invoice};
    model->submitSearch(QStringLiteral("invoice"));
    settle();
    model->updateHiddenStatus(receipt.id(), true);
    model->setShowDuplicateResults(true);

    const search::WindowSearchRanking ranking = model->search().ranking(model->query());
    const search::SearchFilterSnapshot& snapshot = ranking.input;
    EXPECT_EQ(snapshot.searchText, QStringLiteral("invoice"));
    EXPECT_EQ(snapshot.hiddenAssetIds, QSet<QString>{receipt.id()});
    // Still at its default, while the flag for duplicates was set above. The differing values
    // would show the two being mixed up.
    EXPECT_FALSE(snapshot.showHiddenResults);
    EXPECT_TRUE(snapshot.showDuplicateResults);
    EXPECT_EQ(snapshot.textSearchResults, model->search().textSearchResults());
    EXPECT_EQ(snapshot.semanticResultIDs, QStringList{invoice.id()});
    EXPECT_EQ(snapshot.textSearchResultsQuery, QStringLiteral("invoice"));
    EXPECT_EQ(snapshot.semanticResultsQuery, QStringLiteral("invoice"));
    // receipt is hidden and is still among the registry's IDs: hiding works when the ranking
    // filters, not by taking the screenshot out of the index.
    EXPECT_EQ(snapshot.assetRegistryIDs, (QSet<QString>{invoice.id(), receipt.id(), label.id()}));
    EXPECT_EQ(snapshot.queryClassification, model->search().queryClassification());
    EXPECT_EQ(engine->corpusIndex().cachedAssetRegistryIDs(), snapshot.assetRegistryIDs);

    // What the grid's filtering makes of it: the invoice first.
    QStringList ids;
    // Offers the ranking the whole library, so whatever is missing from the outcome was dropped by
    // the ranking itself.
    for (const auto& asset : assets) ids.append(asset.id());
    const search::SearchFilterSnapshot::FilterOutcome outcome = ranking.rank(ids);
    // front on an empty list is undefined, so the test has to stop here if nothing was ranked.
    ASSERT_FALSE(outcome.orderedAssetIDs.isEmpty());
    // The invoice has the word in its text and is also the semantic hit, while label has only the
    // word.
    EXPECT_EQ(outcome.orderedAssetIDs.front(), invoice.id());
    EXPECT_FALSE(outcome.orderedAssetIDs.contains(receipt.id()));
}

// The version counts calls and the set's signal counts real changes. Hide, hide again and show
// give version 3 but two signals, because the second call leaves the set as it was.
TEST_F(SearchViewModelResultsTest, HidingAnAlreadyHiddenScreenshotStillRaisesTheVersion) {
    QSignalSpy ids(model.get(), &SearchViewModel::hiddenAssetIdsChanged);
    QSignalSpy versions(model.get(), &SearchViewModel::hiddenStatusVersionChanged);
    model->updateHiddenStatus(invoice.id(), true);
    model->updateHiddenStatus(invoice.id(), true);
    model->updateHiddenStatus(invoice.id(), false);
    EXPECT_EQ(model->hiddenStatusVersion(), 3);
    EXPECT_EQ(versions.count(), 3);
    EXPECT_EQ(ids.count(), 2); // the set changed twice
    EXPECT_TRUE(model->hiddenAssetIds().isEmpty());
}

TEST_F(SearchViewModelResultsTest, EveryDuplicateSignatureChangeRaisesTheVersionByOne) {
    // The engine's own refresh of the library's signatures announces itself once it is done.
    ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return !engine->corpusIndex().duplicateSignatureRefreshTask(); }));
    // The refresh may be done while its announcement is still queued for this thread. Delivering
    // it now keeps it out of the start value and the spy.
    turns();
    const std::uint64_t start = model->duplicateSignatureVersion();
    QSignalSpy changes(model.get(), &SearchViewModel::duplicateSignatureVersionChanged);
    for (std::uint64_t posted = 1; posted <= 3; ++posted) {
        notifications.post(library::AppNotification::searchDuplicateSignatureCacheDidChange);
        // Read straight after the post with no turn of the event loop between, so the model must
        // take the notification synchronously.
        EXPECT_EQ(model->duplicateSignatureVersion(), start + posted);
    }
    EXPECT_EQ(changes.count(), 3);
    EXPECT_FALSE(requestID()); // the scene's observation reacts, not the model
}

// Traced from zero, the hidden count goes 2, 2, 0, the duplicate count 0, 5, 0, and the IDs go
// from none to one, the same one, and none. Each value changes twice over the three calls, hence
// two signals each.
TEST_F(SearchViewModelResultsTest, ARankingTakenSetsTheIdsAndCountsAndAnnouncesOnlyChanges) {
    QSignalSpy hidden(model.get(), &SearchViewModel::hiddenAssetCountChanged);
    QSignalSpy duplicates(model.get(), &SearchViewModel::duplicateAssetCountChanged);
    QSignalSpy ranked(model.get(), &SearchViewModel::rankedIDsChanged);
    const auto result = [](QStringList ids, qsizetype hiddenCount, qsizetype duplicateCount) {
        search::WindowSearchResult taken;
        taken.status = search::WindowSearchResult::Status::ranked;
        taken.rankedIDs = std::move(ids);
        taken.hiddenMatchCount = hiddenCount;
        taken.collapsedDuplicateCount = duplicateCount;
        return taken;
    };
    EXPECT_TRUE(model->takeRanking(result({invoice.id()}, 2, 0)));
    EXPECT_TRUE(model->takeRanking(result({invoice.id()}, 2, 5)));
    EXPECT_EQ(model->rankedIDs(), QStringList{invoice.id()});
    model->clearRanking();
    EXPECT_EQ(hidden.count(), 2);
    EXPECT_EQ(duplicates.count(), 2);
    EXPECT_EQ(ranked.count(), 2);
    EXPECT_EQ(model->hiddenAssetCount(), 0);
    EXPECT_EQ(model->duplicateAssetCount(), 0);
    EXPECT_TRUE(model->rankedIDs().isEmpty());
}

// A ranking compared with the ids held on the pool: handed back as the held list it is not announced, a
// differing one is; one compared with an older list is compared again.
TEST_F(SearchViewModelResultsTest, ARankingComparedWithTheHeldIdsIsAnnouncedOnlyWhenItDiffers) {
    QSignalSpy ranked(model.get(), &SearchViewModel::rankedIDsChanged);
    const auto result = [](QStringList ids, QStringList held) {
        search::WindowSearchResult taken;
        taken.status = search::WindowSearchResult::Status::ranked;
        taken.rankedIDs = std::move(ids);
        taken.heldIDs = std::move(held);
        return taken;
    };
    // The model's list is still empty and is passed as the held one, so a single ID differs from
    // it and is announced.
    ASSERT_TRUE(model->takeRanking(result({invoice.id()}, model->rankedIDs())));
    ASSERT_EQ(ranked.count(), 1);
    // Copies of a QStringList share their storage until one is written to, so this is still the
    // very list the model holds when it is handed back.
    const QStringList held = model->rankedIDs();
    EXPECT_TRUE(model->takeRanking(result(held, held)));
    EXPECT_EQ(ranked.count(), 1) << "the held list itself";
    EXPECT_TRUE(model->takeRanking(result({invoice.id(), receipt.id()}, held)));
    EXPECT_EQ(ranked.count(), 2);
    EXPECT_EQ(model->rankedIDs(), (QStringList{invoice.id(), receipt.id()}));
    // held is the list with one ID, while the model now has two. The ranking differs from held but
    // equals the current list, so trusting the earlier comparison would announce a change that did
    // not happen.
    EXPECT_TRUE(model->takeRanking(result({invoice.id(), receipt.id()}, held)));
    EXPECT_EQ(ranked.count(), 2) << "compared with a list no longer held, it is compared again";
}

// A provisional ranking shows every screenshot: it is taken only once the text's results are no
// longer awaited.
TEST_F(SearchViewModelResultsTest, AProvisionalRankingIsNotTakenWhileTheTextsResultsAreAwaited) {
    // With the corpus pending the submitted text stays unanswered, which keeps the model awaiting
    // results for as long as the test needs.
    model->setIsCorpusPending(true); // no request runs
    model->submitSearch(QStringLiteral("invoice"));
    ASSERT_TRUE(model->isAwaitingResults());
    search::WindowSearchResult provisional;
    provisional.status = search::WindowSearchResult::Status::provisional;
    provisional.rankedIDs = {invoice.id(), receipt.id()};
    EXPECT_FALSE(model->takeRanking(provisional));
    EXPECT_TRUE(model->rankedIDs().isEmpty());

    // An empty text has no results to wait for, so the same ranking that was just refused is now
    // taken, although the corpus is still pending.
    model->submitSearch(QString());
    EXPECT_TRUE(model->takeRanking(provisional));
    EXPECT_EQ(model->rankedIDs(), provisional.rankedIDs);
}

struct BrowseCase {
    const char* name;
    const char* searchText;
    bool hidesOne;
    bool showHidden;
    // The expected answer; the three fields before it set up the state.
    bool unfiltered;
};
class SearchUnfilteredBrowseTest : public SearchViewModelTest, public ::testing::WithParamInterface<BrowseCase> {};

TEST_P(SearchUnfilteredBrowseTest, PassesTheLibraryOnlyWithoutTextHiddenIdsOrHiddenResults) {
    model->setIsCorpusPending(true); // no request runs: only the question is asked
    model->submitSearch(QString::fromUtf8(GetParam().searchText));
    // No screenshot has this ID. A hidden mark is enough to end the unfiltered browse, whether or
    // not the library holds its asset.
    if (GetParam().hidesOne) model->updateHiddenStatus(QStringLiteral("/a.png"), true);
    model->setShowHiddenResults(GetParam().showHidden);
    EXPECT_EQ(model->isUnfilteredBrowse(), GetParam().unfiltered);
}

// Blank text, even with a line break, counts as no text. Each of the last three cases sets just
// one of the conditions, so each is shown to be enough by itself.
INSTANTIATE_TEST_SUITE_P(
    States, SearchUnfilteredBrowseTest,
    ::testing::Values(BrowseCase{"Nothing", "", false, false, true},
                      BrowseCase{"BlankText", " \n ", false, false, true},
                      BrowseCase{"Text", "in", false, false, false},
                      BrowseCase{"OneHidden", "", true, false, false},
                      BrowseCase{"ShowHidden", "", false, true, false}),
    [](const ::testing::TestParamInfo<BrowseCase>& info) { return std::string(info.param.name); });

// The hidden ids as the real store holds them; a renamed table makes every read fail until restored.
class SearchHiddenAssetIdsTest : public SearchViewModelTest {
protected:
    // Writes to the database behind the model's back, so the model can learn of the ID only by
    // loading.
    void hideInStore(const QString& id) { blockingWait(cache->setAssetHidden(id, true)); }
    // Uses a connection of its own to the same database file, so the store stays open and meets
    // the missing table on its next read. The names are joined into the statement because SQLite
    // binds values, not table names.
    void renameTable(const char* from, const char* to) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(cache->databasePath().toUtf8().constData(), &db), SQLITE_OK);
        const std::string sql = std::string("ALTER TABLE ") + from + " RENAME TO " + to;
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    // Counts over the whole log of the test, so the numbers are running totals, and a message
    // counts wherever the text occurs in it.
    int logged(const QString& prefix) const {
        const QStringList messages = logMessages();
        return int(std::count_if(messages.cbegin(), messages.cend(),
                                 [&](const QString& message) { return message.contains(prefix); }));
    }
    // Waits for at least the count and then demands exactly that count, so an extra load or retry
    // fails the test instead of slipping through.
    void waitForLogged(const QString& prefix, int count) {
        EXPECT_TRUE(glimmerdeck::test::waitUntil([&] { return logged(prefix) >= count; })) << prefix.toStdString();
        EXPECT_EQ(logged(prefix), count) << prefix.toStdString();
    }
    // Ends before the error's own words, so the count does not depend on how the database phrases
    // them.
    const QString failure = QStringLiteral("Failed to load hidden asset IDs: ");
};

// The first load finds two IDs. With the table away, the next load fails at once and again after 1
// s, and the known IDs stay throughout. The retry after that finds the table back and a third ID.
TEST_F(SearchHiddenAssetIdsTest, AFailedLoadKeepsTheKnownIdsAndTriesAgain) {
    hideInStore(QStringLiteral("/a.png"));
    hideInStore(QStringLiteral("photos://B"));
    model->loadHiddenAssetIds();
    waitForLogged(QStringLiteral("Loaded 2 hidden asset IDs"), 1);
    const QSet<QString> known{QStringLiteral("/a.png"), QStringLiteral("photos://B")};
    EXPECT_EQ(model->hiddenAssetIds(), known);

    renameTable("hidden_assets", "hidden_assets_away");
    QSignalSpy changes(model.get(), &SearchViewModel::hiddenAssetIdsChanged);
    model->loadHiddenAssetIds();
    waitForLogged(failure, 1);
    EXPECT_EQ(model->hiddenAssetIds(), known);
    // One millisecond short of the first retry, so the count must still be one; the next step
    // completes the second and brings the failure.
    advance(999ms);
    turns();
    EXPECT_EQ(logged(failure), 1);
    advance(1ms);
    waitForLogged(failure, 2);
    EXPECT_EQ(model->hiddenAssetIds(), known);
    EXPECT_EQ(changes.count(), 0);

    renameTable("hidden_assets_away", "hidden_assets");
    hideInStore(QStringLiteral("/c.png"));
    // The table came back while a retry was waiting, so the pending retry does the loading and no
    // new call is needed.
    advance(2s);
    waitForLogged(QStringLiteral("Loaded 3 hidden asset IDs"), 1);
    EXPECT_EQ(model->hiddenAssetIds(), known + QSet<QString>{QStringLiteral("/c.png")});
    // The failures were silent, and the successful load announces the step from two IDs to three
    // once.
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(SearchHiddenAssetIdsTest, RetriesAreBounded) {
    renameTable("hidden_assets", "hidden_assets_away");
    model->loadHiddenAssetIds();
    waitForLogged(failure, 1);
    int expected = 1;
    // Walks through the model's own list of delays. Each failure has to be seen before the clock
    // moves again, because the next delay begins only after the failed attempt.
    for (const auto delay : SearchViewModel::hiddenAssetIdsRetryDelays) {
        advance(delay);
        waitForLogged(failure, ++expected);
    }
    // Nothing sleeps on the clock any more, so no further attempt is planned. The minute that
    // follows confirms it from the outside.
    EXPECT_EQ(clock->sleeperCount(), 0U);
    advance(60s);
    turns();
    // The first attempt plus one for each delay in the list.
    EXPECT_EQ(logged(failure), 1 + int(SearchViewModel::hiddenAssetIdsRetryDelays.size()));
    EXPECT_TRUE(model->hiddenAssetIds().isEmpty());

    // A new load starts over.
    renameTable("hidden_assets_away", "hidden_assets");
    hideInStore(QStringLiteral("/a.png"));
    model->loadHiddenAssetIds();
    waitForLogged(QStringLiteral("Loaded 1 hidden asset IDs"), 1);
    EXPECT_EQ(model->hiddenAssetIds(), QSet<QString>{QStringLiteral("/a.png")});
}

} // namespace
} // namespace glimmerdeck::ui::test
