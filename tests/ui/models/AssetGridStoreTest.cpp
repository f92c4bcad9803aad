/*
 * Checks the store behind the screenshot grid: which list it shows, when its version and signals
 * move, and the tables that find an asset or its position by id. A publication is arranged by the
 * warm-start order and compared with what is shown, and it is applied only if ids or order differ;
 * while a hold is on, it is merely noted. Lookups by id depend on tables built beforehand from the
 * library list. The later tests do the same work off the main thread and by following changes, and
 * require the result of the direct way.
 */
#include "ui/models/AssetGridStore.h"

#include "core/AsyncKit.h"
#include "support/RecordingLaunchTiming.h"
#include "support/SeededListChanges.h"

#include <QSignalSpy>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace glimmerdeck::ui::test {
namespace {

using GridState = AssetGridStore::InitialPublishState;
using library::ScreenshotSource;
using library::ScreenshotSourceSet;

// Builders for small lists, with fixed times and short names so that expected orders can be
// written as plain strings, plus a fresh store and launch recording for each test.
class AssetGridStoreTest : public ::testing::Test {
protected:
    // The minute must stay within 0 to 59, or the time is invalid; the seeded test draws from that
    // range.
    static QDateTime at(int minute) { return QDateTime(QDate(2026, 3, 1), QTime(12, minute), QTimeZone::utc()); }

    // A file under /shots; the name is its id's last part.
    static ScreenshotSource file(const QString& name, qint64 size = 1, std::optional<QDateTime> modified = at(0),
                                 std::optional<QDateTime> created = at(0)) {
        const QString path = QStringLiteral("/shots/") + name;
        // CustomAsset takes the creation date before the size and the modification date last,
        // while file() takes modification first.
        return library::CustomAsset(path, QUrl::fromLocalFile(path), created, size, modified);
    }
    static ScreenshotSource photo(const QString& localIdentifier) {
        return library::PhotosAsset{localIdentifier, at(0), 10, 10};
    }
    static ScreenshotSourceSet files(const QStringList& names, qint64 size = 1) {
        ScreenshotSourceSet set;
        for (const QString& name : names) set.append(file(name, size));
        return set;
    }
    // Expects each source to be taken, since a refused one would shift the positions the tests
    // compare. Two states of one file with different sizes both go in, so a set can hold the same
    // id twice.
    static ScreenshotSourceSet setOf(const QList<ScreenshotSource>& sources) {
        ScreenshotSourceSet set;
        for (const ScreenshotSource& source : sources) EXPECT_TRUE(set.append(source));
        return set;
    }
    // The last part of each id, in order.
    static QStringList names(const ScreenshotSourceSet& set) {
        QStringList out;
        for (const ScreenshotSource& source : set) out.append(source.id().section(QLatin1Char('/'), -1));
        return out;
    }
    static QString idOf(const QString& name) { return QStringLiteral("/shots/") + name; }
    static QStringList idsOf(const QStringList& names) {
        QStringList out;
        for (const QString& name : names) out.append(idOf(name));
        return out;
    }
    // Returns a copy, or nothing for an unknown id, so a missing entry fails a comparison instead
    // of dereferencing the end iterator.
    static std::optional<ScreenshotSource> assetIn(const AssetGridStore& grid, const QString& id) {
        auto it = grid.assetByID().constFind(id);
        return it == grid.assetByID().cend() ? std::nullopt : std::optional(*it);
    }
    // Brings a fresh store into `state` the way the scene model does.
    static void reach(AssetGridStore& store, GridState state) {
        // Needs a store that nothing has touched. The two held states show no asset, because the
        // publication made under the hold is not applied; completed shows "a".
        switch (state) {
        case GridState::notStarted: break;
        case GridState::holding: store.setInitialPublishState(GridState::holding); break;
        case GridState::holdingWithDeferredPublish:
            store.setInitialPublishState(GridState::holding);
            store.publish(files({"a"}));
            break;
        case GridState::completed: store.publish(files({"a"})); break;
        }
        // A failure here leaves only this helper, not the test that called it, so the caller's
        // checks still run.
        ASSERT_EQ(store.initialPublishState(), state);
    }

    // Declared before the store, which is built from it: members are initialised in declaration
    // order.
    std::shared_ptr<glimmerdeck::test::RecordingLaunchTiming> timing =
        std::make_shared<glimmerdeck::test::RecordingLaunchTiming>();
    AssetGridStore store{timing};
};

TEST_F(AssetGridStoreTest, StartsEmptyAndNotStarted) {
    EXPECT_TRUE(store.filteredAssets().isEmpty());
    EXPECT_EQ(store.filteredAssetsVersion(), 0);
    EXPECT_EQ(store.thumbnailRefreshVersion(), 0);
    EXPECT_TRUE(store.startupOrder().isEmpty());
    EXPECT_TRUE(store.availableAssetIDs().isEmpty());
    EXPECT_TRUE(store.assetByID().isEmpty());
    EXPECT_TRUE(store.assetOrderByID().isEmpty());
    EXPECT_EQ(store.initialPublishState(), GridState::notStarted);
}

// A second publication after a first one of a, b, c (size 1, no warm-start order unless given).
struct GridRepublishCase {
    const char* name;
    QStringList startupOrder;
    QStringList incoming;
    // Every file of the first publication has size 1, so a different size here shows whether the
    // incoming values were taken or the shown ones kept.
    qint64 incomingSize;
    QStringList expectedShown;
    bool raisesVersion;
};

// Only ids and their order are compared, not the assets' contents. In the second row the files
// arrive with size 7 but the grid keeps those of size 1. In the last row b, c, a is arranged by
// the order a, b into a, b, c, which is already shown, so nothing moves.
TEST_F(AssetGridStoreTest, RepublishingRaisesTheVersionOnlyWhenIdsOrOrderChange) {
    const GridRepublishCase cases[] = {
        {"same ids, same order", {}, {"a", "b", "c"}, 1, {"a", "b", "c"}, false},
        {"same ids with a changed file size keep the shown values", {}, {"a", "b", "c"}, 7, {"a", "b", "c"}, false},
        {"changed order", {}, {"b", "a", "c"}, 1, {"b", "a", "c"}, true},
        {"one fewer", {}, {"a", "b"}, 1, {"a", "b"}, true},
        {"one more", {}, {"a", "b", "c", "d"}, 1, {"a", "b", "c", "d"}, true},
        {"one id replaced", {}, {"a", "b", "x"}, 1, {"a", "b", "x"}, true},
        {"nothing", {}, {}, 1, {}, true},
        {"warm-start order reproducing the shown order", {"a", "b"}, {"b", "c", "a"}, 1, {"a", "b", "c"}, false},
    };
    for (const GridRepublishCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A recording for each case, so the phases counted below belong to this grid alone.
        auto recording = std::make_shared<glimmerdeck::test::RecordingLaunchTiming>();
        AssetGridStore grid(recording);
        grid.publish(files({"a", "b", "c"}));
        ASSERT_EQ(grid.filteredAssetsVersion(), 1);
        // Set after the first publication, which therefore stays a, b, c, and before the spies, so
        // that only the second publication is arranged and counted.
        grid.setStartupOrder(idsOf(c.startupOrder));
        QSignalSpy assetsSpy(&grid, &AssetGridStore::filteredAssetsChanged);
        QSignalSpy versionSpy(&grid, &AssetGridStore::filteredAssetsVersionChanged);

        grid.publish(files(c.incoming, c.incomingSize));

        EXPECT_EQ(names(grid.filteredAssets()), c.expectedShown);
        EXPECT_EQ(grid.filteredAssetsVersion(), c.raisesVersion ? 2 : 1);
        EXPECT_EQ(versionSpy.count(), c.raisesVersion ? 1 : 0);
        EXPECT_EQ(assetsSpy.count(), c.raisesVersion ? 1 : 0);
        // The launch recording grows only with a publication that changes the list: one entry from
        // the first, a second only if the version rises.
        EXPECT_EQ(recording->phases.size(), c.raisesVersion ? 2u : 1u);
        for (const ScreenshotSource& shown : grid.filteredAssets()) {
            // Tells new values from kept ones: when nothing is raised, even the row that sent size
            // 7 still shows size 1.
            EXPECT_EQ(shown.customAsset()->fileSize, c.raisesVersion ? c.incomingSize : 1);
        }
        EXPECT_EQ(grid.initialPublishState(), GridState::completed);
    }
}

TEST_F(AssetGridStoreTest, FirstPublicationCompletesAndMarksTheLaunchPhase) {
    QSignalSpy stateSpy(&store, &AssetGridStore::initialPublishStateChanged);
    store.publish(files({"a", "b"}));
    EXPECT_EQ(store.initialPublishState(), GridState::completed);
    // One signal: the store goes straight from not started to completed, with no state in between.
    EXPECT_EQ(stateSpy.count(), 1);
    EXPECT_EQ(names(store.filteredAssets()), (QStringList{"a", "b"}));
    EXPECT_EQ(store.filteredAssetsVersion(), 1);
    ASSERT_EQ(timing->phases.size(), 1u);
    EXPECT_EQ(timing->phases[0], LaunchPhase::initialGridPublishEnd);

    // An empty first publication over an empty grid completes without a version.
    AssetGridStore empty(timing);
    // This grid shares the recording with the store above, so the count staying at 1 proves that
    // the empty publication marked no phase, although the state completes.
    empty.publish(ScreenshotSourceSet());
    EXPECT_EQ(empty.initialPublishState(), GridState::completed);
    EXPECT_EQ(empty.filteredAssetsVersion(), 0);
    EXPECT_EQ(timing->phases.size(), 1u);
}

struct GridStartupOrderCase {
    const char* name;
    QStringList startupOrder;
    QStringList incoming;
    QStringList expectedShown;
};

// Used by the tests on and off the main thread, so a new row is checked both ways. The order z, c,
// y over a, b, c gives c first, as z and y did not arrive, then a and b as they came.
QList<GridStartupOrderCase> warmStartCases() {
    return {
        {"members first, others in incoming order", {"b", "a"}, {"a", "c", "b"}, {"b", "a", "c"}},
        {"no member arrived", {"x"}, {"a", "c", "b"}, {"a", "c", "b"}},
        {"no warm-start order", {}, {"a", "c", "b"}, {"a", "c", "b"}},
        {"members missing from the incoming set are skipped", {"z", "c", "y"}, {"a", "b", "c"}, {"c", "a", "b"}},
        {"a member listed twice is shown once", {"b", "b", "a"}, {"a", "b"}, {"b", "a"}},
    };
}

TEST_F(AssetGridStoreTest, WarmStartMembersComeFirstInPreviewOrder) {
    for (const GridStartupOrderCase& c : warmStartCases()) {
        SCOPED_TRACE(c.name);
        AssetGridStore grid;
        // Has to be set before publishing, since the publication is what applies it.
        grid.setStartupOrder(idsOf(c.startupOrder));
        grid.publish(files(c.incoming));
        EXPECT_EQ(names(grid.filteredAssets()), c.expectedShown);
    }
}

// Under a hold the store records that something was published, not what. The lists b, c and d
// leave the grid, its version and both signals untouched.
TEST_F(AssetGridStoreTest, AHeldPublicationIsDeferredUntilTheHoldIsReleased) {
    store.publish(files({"a"}));
    // Takes a completed store back to not started so that a hold can follow as at launch; "a"
    // stays on show.
    store.resetCompletedInitialPublish();
    store.setInitialPublishState(GridState::holding);
    QSignalSpy assetsSpy(&store, &AssetGridStore::filteredAssetsChanged);
    QSignalSpy versionSpy(&store, &AssetGridStore::filteredAssetsVersionChanged);

    store.publish(files({"b", "c"}));
    EXPECT_EQ(store.initialPublishState(), GridState::holdingWithDeferredPublish);
    store.publish(files({"d"}));
    EXPECT_EQ(store.initialPublishState(), GridState::holdingWithDeferredPublish);
    EXPECT_EQ(names(store.filteredAssets()), QStringList{"a"});
    EXPECT_EQ(store.filteredAssetsVersion(), 1);
    EXPECT_EQ(assetsSpy.count(), 0);
    EXPECT_EQ(versionSpy.count(), 0);

    // True tells the caller that a publication is owed. The store cannot make it, which is why "a"
    // is still shown after the release.
    EXPECT_TRUE(store.releaseInitialPublishHold());
    EXPECT_EQ(store.initialPublishState(), GridState::notStarted);
    EXPECT_EQ(names(store.filteredAssets()), QStringList{"a"});

    // The caller then publishes what it held back, in one pass.
    store.publish(files({"b", "c"}));
    EXPECT_EQ(store.initialPublishState(), GridState::completed);
    EXPECT_EQ(names(store.filteredAssets()), (QStringList{"b", "c"}));
    // Goes from 1 to 2: neither deferred publication counted, only the one made after the release.
    EXPECT_EQ(store.filteredAssetsVersion(), 2);
}

// One transition: a state, an operation, and the result, state and shown names expected after it.
struct GridHoldCase {
    const char* name;
    GridState from;
    std::function<bool(AssetGridStore&)> operation; // returns the operation's result, true when it has none
    bool expectedResult;
    GridState expectedState;
    QStringList expectedShown;
};

// Runs each operation from the states where its effect differs. Releasing acts only on the two
// holds and returns true only if a publication was deferred; resetting acts only on a completed
// store, so it cannot drop a hold or the note that something waits; publishing completes the store
// unless it is held.
TEST_F(AssetGridStoreTest, HoldStateMachine) {
    const auto release = [](AssetGridStore& s) { return s.releaseInitialPublishHold(); };
    const auto reset = [](AssetGridStore& s) {
        s.resetCompletedInitialPublish();
        return true;
    };
    // Sets the state directly, and so also works on a completed store, whose assets stay on show.
    const auto hold = [](AssetGridStore& s) {
        s.setInitialPublishState(GridState::holding);
        return true;
    };
    const auto publish = [](AssetGridStore& s) {
        s.publish(files({"p"}));
        return true;
    };
    // reach() shows "a" in completed only; the held states have shown nothing yet.
    const GridHoldCase cases[] = {
        {"release a hold without publication", GridState::holding, release, false, GridState::notStarted, {}},
        {"release a hold with a deferred publication", GridState::holdingWithDeferredPublish, release, true,
         GridState::notStarted, {}},
        {"release without a hold", GridState::notStarted, release, false, GridState::notStarted, {}},
        {"release after completion", GridState::completed, release, false, GridState::completed, {"a"}},
        {"reset a completed publication", GridState::completed, reset, true, GridState::notStarted, {"a"}},
        {"reset while not started", GridState::notStarted, reset, true, GridState::notStarted, {}},
        {"reset while holding", GridState::holding, reset, true, GridState::holding, {}},
        {"reset while holding a publication", GridState::holdingWithDeferredPublish, reset, true,
         GridState::holdingWithDeferredPublish, {}},
        {"hold after completion", GridState::completed, hold, true, GridState::holding, {"a"}},
        {"publish while not started", GridState::notStarted, publish, true, GridState::completed, {"p"}},
        {"publish after completion", GridState::completed, publish, true, GridState::completed, {"p"}},
        {"publish while holding", GridState::holding, publish, true, GridState::holdingWithDeferredPublish, {}},
        {"publish while holding a publication", GridState::holdingWithDeferredPublish, publish, true,
         GridState::holdingWithDeferredPublish, {}},
        {"publish after a completed one was reset", GridState::completed,
         [&](AssetGridStore& s) {
             // After the reset the publication counts as a first one again and replaces "a" with
             // "p".
             s.resetCompletedInitialPublish();
             return publish(s);
         },
         true, GridState::completed, {"p"}},
    };
    for (const GridHoldCase& c : cases) {
        SCOPED_TRACE(c.name);
        AssetGridStore grid;
        reach(grid, c.from);
        EXPECT_EQ(c.operation(grid), c.expectedResult);
        EXPECT_EQ(grid.initialPublishState(), c.expectedState);
        EXPECT_EQ(names(grid.filteredAssets()), c.expectedShown);
    }
}

TEST_F(AssetGridStoreTest, ThumbnailRefreshVersionNotifiesOnlyOnChange) {
    QSignalSpy spy(&store, &AssetGridStore::thumbnailRefreshVersionChanged);
    store.setThumbnailRefreshVersion(0);
    EXPECT_EQ(spy.count(), 0);
    // Set by the reader of the version: one more than the present value asks for new thumbnails,
    // while setting the same number again is silent.
    store.setThumbnailRefreshVersion(store.thumbnailRefreshVersion() + 1);
    EXPECT_EQ(store.thumbnailRefreshVersion(), 1);
    EXPECT_EQ(spy.count(), 1);
    store.setThumbnailRefreshVersion(1);
    EXPECT_EQ(spy.count(), 1);
    // Publications leave it to the views.
    store.publish(files({"a", "b"}));
    store.publish(files({"b"}));
    EXPECT_EQ(store.thumbnailRefreshVersion(), 1);
    EXPECT_EQ(spy.count(), 1);
}

// setCurrent passes the value a fresh store already has, setOther a different one. The signals in
// the table take no arguments, so one pointer type fits them all.
struct GridSetterCase {
    const char* name;
    void (AssetGridStore::*signal)();
    std::function<void(AssetGridStore&)> setCurrent;
    std::function<void(AssetGridStore&)> setOther;
};

TEST_F(AssetGridStoreTest, EverySetterNotifiesOnlyWhenTheValueChanges) {
    const GridSetterCase cases[] = {
        {"filteredAssets", &AssetGridStore::filteredAssetsChanged,
         [](AssetGridStore& s) { s.setFilteredAssets(ScreenshotSourceSet()); },
         [](AssetGridStore& s) { s.setFilteredAssets(files({"a"})); }},
        {"filteredAssetsVersion", &AssetGridStore::filteredAssetsVersionChanged,
         [](AssetGridStore& s) { s.setFilteredAssetsVersion(0); },
         [](AssetGridStore& s) { s.setFilteredAssetsVersion(4); }},
        {"startupOrder", &AssetGridStore::startupOrderChanged, [](AssetGridStore& s) { s.setStartupOrder({}); },
         [](AssetGridStore& s) { s.setStartupOrder({idOf("a")}); }},
        {"availableAssetIDs", &AssetGridStore::availableAssetIDsChanged,
         [](AssetGridStore& s) { s.setAvailableAssetIDs({}); },
         [](AssetGridStore& s) { s.setAvailableAssetIDs({idOf("a")}); }},
        {"assetByID", &AssetGridStore::assetByIDChanged, [](AssetGridStore& s) { s.setAssetByID({}); },
         [](AssetGridStore& s) { s.setAssetByID({{idOf("a"), file("a")}}); }},
        {"assetOrderByID", &AssetGridStore::assetOrderByIDChanged, [](AssetGridStore& s) { s.setAssetOrderByID({}); },
         [](AssetGridStore& s) { s.setAssetOrderByID({{idOf("a"), 0}}); }},
        {"initialPublishState", &AssetGridStore::initialPublishStateChanged,
         [](AssetGridStore& s) { s.setInitialPublishState(GridState::notStarted); },
         [](AssetGridStore& s) { s.setInitialPublishState(GridState::holding); }},
    };
    for (const GridSetterCase& c : cases) {
        SCOPED_TRACE(c.name);
        AssetGridStore grid;
        QSignalSpy spy(&grid, c.signal);
        // Needs the fresh grid of this pass, as the value is the current one only while nothing
        // has been set.
        c.setCurrent(grid);
        EXPECT_EQ(spy.count(), 0);
        c.setOther(grid);
        EXPECT_EQ(spy.count(), 1);
        // Builds its value anew, so staying silent takes a comparison by content, not a check that
        // it is the same object.
        c.setOther(grid);
        EXPECT_EQ(spy.count(), 1);
    }
}

// Positions count from 0 in the order of the library list, across files and Photos items alike: a
// is 0, P1 is 1, b is 2. Each of the three tables has its own signal, raised only if that table's
// content differs.
TEST_F(AssetGridStoreTest, LookupTablesFollowTheLibraryList) {
    const ScreenshotSourceSet library = setOf({file("a"), photo("P1"), file("b")});
    store.rebuildLookupTables(library);
    EXPECT_EQ(store.availableAssetIDs(), (QSet<QString>{idOf("a"), "photos://P1", idOf("b")}));
    EXPECT_EQ(store.assetByID().size(), 3);
    EXPECT_EQ(assetIn(store, idOf("b")), file("b"));
    EXPECT_EQ(assetIn(store, "photos://P1"), photo("P1"));
    EXPECT_EQ(store.assetOrderByID(), (QHash<QString, qint64>{{idOf("a"), 0}, {"photos://P1", 1}, {idOf("b"), 2}}));

    QSignalSpy idsSpy(&store, &AssetGridStore::availableAssetIDsChanged);
    QSignalSpy assetsSpy(&store, &AssetGridStore::assetByIDChanged);
    QSignalSpy orderSpy(&store, &AssetGridStore::assetOrderByIDChanged);
    store.rebuildLookupTables(library);
    // The sum is 0 only if none of the three was raised, as counts cannot cancel out.
    EXPECT_EQ(idsSpy.count() + assetsSpy.count() + orderSpy.count(), 0);

    // A changed file size changes only the asset table; a new order only the order table.
    store.rebuildLookupTables(setOf({file("a", 9), photo("P1"), file("b")}));
    EXPECT_EQ(idsSpy.count(), 0);
    EXPECT_EQ(assetsSpy.count(), 1);
    EXPECT_EQ(orderSpy.count(), 0);
    // The spies keep counting from before, so the asset count of 1 is still the previous step's:
    // size 9 is already stored. Swapping P1 and a moves a from 0 to 1 and leaves b at 2.
    store.rebuildLookupTables(setOf({photo("P1"), file("a", 9), file("b")}));
    EXPECT_EQ(idsSpy.count(), 0);
    EXPECT_EQ(assetsSpy.count(), 1);
    EXPECT_EQ(orderSpy.count(), 1);
    EXPECT_EQ(store.assetOrderByID().value(idOf("a")), 1);
}

// Resolves against the tables, so rebuildLookupTables() has to come first. A repeated id counts at
// its first place: c, a, c gives c, a.
TEST_F(AssetGridStoreTest, AssetsForIDsResolvesInTheGivenOrderAndSkipsUnknownIds) {
    store.rebuildLookupTables(setOf({file("a"), file("b"), file("c")}));
    EXPECT_EQ(names(store.assetsForIDs({idOf("a"), idOf("missing"), idOf("b")})), (QStringList{"a", "b"}));
    EXPECT_EQ(names(store.assetsForIDs({idOf("c"), idOf("a"), idOf("c")})), (QStringList{"c", "a"}));
    EXPECT_TRUE(store.assetsForIDs({}).isEmpty());
}

// The ids are looked up off the main thread: whatever is published or cancelled meanwhile wins, and
// a hold only notes them.
TEST_F(AssetGridStoreTest, PublishedIdsShowTheirAssetsUnlessOvertakenOrCancelled) {
    store.rebuildLookupTables(setOf({file("a"), file("b"), file("c")}));
    // The unknown id is dropped and the rest is still shown, so the result is true.
    EXPECT_TRUE(blockingWait(store.publishIDs({idOf("c"), idOf("missing"), idOf("a")})));
    EXPECT_EQ(names(store.filteredAssets()), (QStringList{"c", "a"}));
    EXPECT_EQ(store.initialPublishState(), GridState::completed);
    // True means the publication went through, not that it changed anything.
    EXPECT_TRUE(blockingWait(store.publishIDs({idOf("c"), idOf("a")})));
    EXPECT_EQ(store.filteredAssetsVersion(), 1) << "the same ids change nothing";

    // Started first but finished last. The publication made in between is newer, so these ids are
    // discarded and the result is false.
    auto overtaken = store.publishIDs({idOf("b")});
    store.publish(files({"a"}));
    EXPECT_FALSE(blockingWait(std::move(overtaken)));
    EXPECT_EQ(names(store.filteredAssets()), QStringList{"a"});

    CancellationSource cancel;
    auto cancelled = store.publishIDs({idOf("b")}, cancel.token());
    // Cancelled after the call was made, and still before its result may reach the grid.
    cancel.cancel();
    EXPECT_FALSE(blockingWait(std::move(cancelled)));
    EXPECT_EQ(names(store.filteredAssets()), QStringList{"a"});
    // The first ids made version 1 and the direct publication of "a" version 2; the overtaken and
    // the cancelled calls added none.
    EXPECT_EQ(store.filteredAssetsVersion(), 2);

    store.setInitialPublishState(GridState::holding);
    // False because nothing was shown, though the state now records a deferred publication. As
    // with publish(), the caller has to publish again after releasing the hold.
    EXPECT_FALSE(blockingWait(store.publishIDs({idOf("b")})));
    EXPECT_EQ(store.initialPublishState(), GridState::holdingWithDeferredPublish);
    EXPECT_EQ(names(store.filteredAssets()), QStringList{"a"});
}

// A filter pass's list is arranged and compared on the pool: the grid shows what a publication on the
// main thread shows, in every warm-start case; an order set meanwhile arranges it again here, and a
// publication overtaken or cancelled shows nothing.
TEST_F(AssetGridStoreTest, AListPublishedOffTheMainThreadShowsWhatAPublicationOnItShows) {
    for (const GridStartupOrderCase& c : warmStartCases()) {
        SCOPED_TRACE(c.name);
        AssetGridStore onMain;
        AssetGridStore offMain;
        // Both grids get the same order before either publishes, so any difference comes from the
        // way of publishing.
        for (AssetGridStore* grid : {&onMain, &offMain}) grid->setStartupOrder(idsOf(c.startupOrder));
        onMain.publish(files(c.incoming));
        EXPECT_TRUE(blockingWait(offMain.publishOffMainThread(files(c.incoming))));
        EXPECT_EQ(names(offMain.filteredAssets()), names(onMain.filteredAssets()));
        EXPECT_EQ(names(offMain.filteredAssets()), c.expectedShown);
        // Goes through the off-thread comparison a second time, now with the arranged list already
        // on show.
        EXPECT_TRUE(blockingWait(offMain.publishOffMainThread(files(c.incoming))));
        EXPECT_EQ(offMain.filteredAssetsVersion(), 1) << "the same ids change nothing";
    }

    store.setStartupOrder(idsOf({"b"}));
    auto reordered = store.publishOffMainThread(files({"a", "b", "c"}));
    // Replaces the order while the list may already be arranged by the old one. The order in force
    // when the list is shown decides: c, a, b, where the old one would have given b, a, c.
    store.setStartupOrder(idsOf({"c"}));
    EXPECT_TRUE(blockingWait(std::move(reordered)));
    EXPECT_EQ(names(store.filteredAssets()), (QStringList{"c", "a", "b"}));

    // The same two rules as for publishIDs(): a later publication wins, and a cancelled one leaves
    // the grid as it is.
    auto overtaken = store.publishOffMainThread(files({"b"}));
    store.publish(files({"a"}));
    EXPECT_FALSE(blockingWait(std::move(overtaken)));
    EXPECT_EQ(names(store.filteredAssets()), QStringList{"a"});
    CancellationSource cancel;
    auto cancelled = store.publishOffMainThread(files({"b"}), cancel.token());
    cancel.cancel();
    EXPECT_FALSE(blockingWait(std::move(cancelled)));
    EXPECT_EQ(names(store.filteredAssets()), QStringList{"a"});
}

// The tables followed from the last ones give what a rebuild from the whole list gives, whatever the
// change: screenshots of new ids put in (a few or many), one of an id already listed, two states of one
// file, removals, a new order, a changed file, an equal copy of the list, a table set on its own.
TEST_F(AssetGridStoreTest, FollowedLookupTablesOverASeededSequenceEqualTheRebuiltOnes) {
    // Fixed seeds make a run repeatable, and the traces of seed and step name the change that
    // broke the tables.
    for (const unsigned seed : {20261228u, 7u, 41u}) {
        SCOPED_TRACE(seed);
        glimmerdeck::test::SeededListChanges changes(seed);
        // Counts across the whole sequence of one seed, so each name is used once and fresh()
        // gives an id that the list has not held.
        int made = 0;
        const auto fresh = [&]() -> ScreenshotSource {
            const QString name = QString::number(made++);
            return changes.below(6) == 0 ? photo(name) : file(name, changes.below(3), at(changes.below(60)), at(changes.below(60)));
        };
        ScreenshotSourceSet list;
        for (int i = 0; i < 30; ++i) list.append(fresh());
        AssetGridStore grid;
        // The only full build that is carried forward. From here each step follows from the
        // previous step's tables, so an error would be passed on.
        AssetGridStore::LookupTables tables = AssetGridStore::makeLookupTables(list);
        for (int step = 0; step < 120; ++step) {
            SCOPED_TRACE(step);
            ScreenshotSourceSet next = list;
            // Four of the eight outcomes have their own case; the other four fall to the general
            // changes under default.
            switch (changes.below(8)) {
            case 0: // many at once
                // 70 additions outnumber the 30 screenshots of the starting list, which exercises
                // a large insertion as opposed to the single ones elsewhere.
                for (int i = 0; i < 70; ++i) next = changes.withInserted(next, fresh());
                break;
            case 1: { // a listed file changed in place
                const std::size_t at = std::size_t(changes.below(int(list.size())));
                // If a Photos item is drawn, the list stays as it is and the step checks that
                // following an unchanged list is harmless.
                if (const library::CustomAsset* listed = list[at].customAsset()) {
                    library::CustomAsset changed = *listed;
                    // Adding 100 guarantees a size unlike the present one. The value can be
                    // dereferenced because file() gives each file here a size.
                    changed.fileSize = *changed.fileSize + 100;
                    next.remove(list[at]);
                    // Put back at the index it was taken from, so the other screenshots keep their
                    // positions and only the asset differs.
                    next.insert(changed, at);
                }
                break;
            }
            case 2: // equal, not shared
                // Building the list again gives equal content in separate storage, so following
                // cannot rely on shared storage to see that nothing changed.
                next = ScreenshotSourceSet();
                for (const ScreenshotSource& source : list) next.append(source);
                break;
            case 3: // a table set on its own, then the tables as the store holds them
                grid.applyLookupTables(tables);
                // Leaves an order table that matches no list. Following has to notice that the
                // tables no longer belong together, or "elsewhere" and the lost positions would
                // carry over.
                grid.setAssetOrderByID({{QStringLiteral("elsewhere"), 0}});
                tables = grid.lookupTables();
                next = changes.withInserted(list, fresh());
                break;
            default:
                // The last argument makes another state of a listed file: the same name and so the
                // same id, with a size of 7 or more and its own modification date.
                next = changes.changed(list, fresh, [&](const library::CustomAsset& listed) -> std::optional<ScreenshotSource> {
                    return file(listed.id.section(QLatin1Char('/'), -1), 7 + changes.below(3), at(changes.below(60)));
                });
            }
            // The additions are worked out from the old tables against the new list, before the
            // result replaces those tables.
            tables = AssetGridStore::followingLookupTables(tables, next, AssetGridStore::addedScreenshots(tables, next));
            const AssetGridStore::LookupTables rebuilt = AssetGridStore::makeLookupTables(next);
            ASSERT_EQ(tables.availableAssetIDs, rebuilt.availableAssetIDs);
            ASSERT_EQ(tables.assetByID, rebuilt.assetByID);
            ASSERT_EQ(tables.assetOrderByID, rebuilt.assetOrderByID);
            // Equal content is not enough: the tables must hold the very list they were made for,
            // also after the step that only copied it, since the next step starts from them.
            ASSERT_TRUE(tables.madeFrom.isSharedWith(next));
            list = next;
        }
    }
}

// Two states of the file "dup" in one list, at positions 2 and 5 among a, b, c, d.
struct GridDuplicateCase {
    const char* name;
    ScreenshotSource atTwo;
    ScreenshotSource atFive;
    qint64 keptPosition;
    // Refers to a member of the case, so it is valid only while the case lives. Any position other
    // than 2 selects the second state.
    const ScreenshotSource& kept() const { return keptPosition == 2 ? atTwo : atFive; }
    const ScreenshotSource& dropped() const { return keptPosition == 2 ? atFive : atTwo; }
};

// Adds the duplicate cases to the builders of AssetGridStoreTest, whose setOf() accepts both
// states because they differ in size.
class AssetGridStoreDuplicateTest : public AssetGridStoreTest {
protected:
    // Each state's size equals its position, which keeps the two apart even when their dates
    // agree. The later modification wins and a missing date loses to any date; equal modifications
    // are decided by creation, and if that is equal too, by the later place in the list.
    static std::vector<GridDuplicateCase> cases() {
        return {
            {"equal dates: the later one", file("dup", 2), file("dup", 5), 5},
            {"later modification first", file("dup", 2, at(30)), file("dup", 5, at(10)), 2},
            {"later modification second", file("dup", 2, at(10)), file("dup", 5, at(30)), 5},
            {"a modification date beats none", file("dup", 2, at(1)), file("dup", 5, std::nullopt), 2},
            {"same modification: the later creation", file("dup", 2, at(10), at(5)), file("dup", 5, at(10), at(1)),
             2},
            {"no dates at all: the later one", file("dup", 2, std::nullopt, std::nullopt),
             file("dup", 5, std::nullopt, std::nullopt), 5},
        };
    }
    // The order fixes the positions: a 0, b 1, first state 2, c 3, d 4, second state 5.
    static ScreenshotSourceSet listWith(const GridDuplicateCase& c) {
        return setOf({file("a"), file("b"), c.atTwo, file("c"), file("d"), c.atFive});
    }
};

// Six entries share five ids, so each table has five. The position has to come from the same state
// as the asset, or the grid would sort the file by a place its shown state does not have.
TEST_F(AssetGridStoreDuplicateTest, LookupTablesKeepTheNewestStateAndItsPosition) {
    for (const GridDuplicateCase& c : cases()) {
        SCOPED_TRACE(c.name);
        AssetGridStore grid;
        grid.rebuildLookupTables(listWith(c));
        EXPECT_EQ(grid.availableAssetIDs().size(), 5);
        EXPECT_EQ(grid.assetByID().size(), 5);
        EXPECT_EQ(assetIn(grid, idOf("dup")), c.kept());
        EXPECT_EQ(grid.assetOrderByID().value(idOf("dup")), c.keptPosition);
        // Positions are those of the full list and do not close up: d stays at 4 even when the
        // state at 2 is dropped.
        EXPECT_EQ(grid.assetOrderByID().value(idOf("d")), 4);
    }
}

} // namespace
} // namespace glimmerdeck::ui::test
