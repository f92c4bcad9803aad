/*
 * Checks how the store turns a list of screenshots into ids, aspect ratios and a layout revision,
 * and how ratios reported for files reach that layout late and in batches. The tests drive stores
 * on a virtual clock that moves only when told, so a delay is checked to the millisecond without
 * waiting. The usual path is setAssets, then recordCustomAspectRatio, then event-loop turns that
 * let the refresh go to sleep on the clock, then an advance past refreshDelay. Photos items take
 * their ratio from their own size, while files show the fallback until a report is applied.
 */
#include "ui/gallery/GalleryAspectRatioStore.h"

#include "core/VirtualClock.h"
#include "library/CustomAsset.h"
#include "library/PhotosAsset.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace glimmerdeck::ui::test {
namespace {

using library::ScreenshotSource;
using library::ScreenshotSourceSet;
using namespace std::chrono_literals;

constexpr double aspectFallback = GalleryAspectRatioStore::fallbackAspectRatio;

// The item's id is its path, so "f" is listed as "/screenshots/f.png". Nothing is written there;
// the tests need only the id.
ScreenshotSource aspectFile(const QString& name) {
    const QString path = QStringLiteral("/screenshots/%1.png").arg(name);
    return ScreenshotSource(library::CustomAsset(path, QUrl::fromLocalFile(path), std::nullopt, 100, std::nullopt));
}

ScreenshotSource aspectPhoto(const QString& localIdentifier, qint64 width, qint64 height) {
    return ScreenshotSource(library::PhotosAsset{localIdentifier, std::nullopt, width, height});
}

// Items go in one by one in the given order, which the tests rely on when they compare ids and
// ratios by position.
ScreenshotSourceSet aspectList(const std::vector<ScreenshotSource>& assets) {
    ScreenshotSourceSet list;
    for (const ScreenshotSource& asset : assets) list.append(asset);
    return list;
}

// Lets the refresh task start (TaskHandle bodies start on the next event-loop turn).
void aspectSettle() {
    // Work done in one turn can post more for the next, so the loop makes several passes rather
    // than one.
    for (int turn = 0; turn < 4; ++turn) QCoreApplication::processEvents();
}

// Member order matters: the store is built from the clock, and the spy on the store, so they are
// destroyed the other way round. The spy listens before the first setAssets and therefore counts
// that change too.
struct AspectRig {
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    GalleryAspectRatioStore store{clock};
    QSignalSpy revisions{&store, &GalleryAspectRatioStore::layoutRevisionChanged};

    // Settling puts the refresh to sleep on the clock before the test moves time. Without it an
    // advance could pass before the wait began, and the delay would count from the later moment.
    void record(const ScreenshotSource& asset, double ratio) {
        store.recordCustomAspectRatio(asset, ratio);
        aspectSettle();
    }
    // A refresh woken by the clock gets its event-loop turns here, so expectations after an
    // advance see its result.
    void advance(Nanoseconds by) {
        clock->advance(by);
        aspectSettle();
    }
};

TEST(GalleryAspectRatioStoreTest, RatiosOfPhotosItemsAndUnmeasuredFiles) {
    AspectRig rig;
    struct Case {
        ScreenshotSource asset;
        double ratio;
    };
    // The ratio is width over height, so 300 by 200 gives 1.5. A zero on either side gives the
    // fallback instead of 0 or a division by zero.
    const std::vector<Case> cases = {
        {aspectPhoto("wide", 300, 200), 1.5},  {aspectPhoto("tall", 200, 400), 0.5},
        {aspectPhoto("one", 1, 1), 1.0},       {aspectPhoto("no width", 0, 200), aspectFallback},
        {aspectPhoto("no height", 300, 0), aspectFallback}, {aspectFile("unmeasured"), aspectFallback},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(rig.store.aspectRatio(c.asset), c.ratio) << c.asset.id().toStdString();
}

TEST(GalleryAspectRatioStoreTest, ANewListRaisesTheRevisionOnlyWhenIDsOrRatiosChange) {
    AspectRig rig;
    const auto list = aspectList({aspectPhoto("p", 300, 200), aspectFile("f")});
    rig.store.setAssets(list);
    EXPECT_EQ(rig.store.itemIDs(), (QStringList{"photos://p", "/screenshots/f.png"}));
    EXPECT_EQ(rig.store.aspectRatios(), (std::vector<double>{1.5, aspectFallback}));
    EXPECT_EQ(rig.store.layoutRevision(), 1);

    // The same ids and ratios again are no change, so the revision stays at 1.
    rig.store.setAssets(list);
    EXPECT_EQ(rig.store.layoutRevision(), 1);

    // The same ids with a Photos item of another size is a new layout.
    rig.store.setAssets(aspectList({aspectPhoto("p", 300, 100), aspectFile("f")}));
    // 300 / 100 is 3.0 where it was 1.5. Comparing ids alone would miss this change.
    EXPECT_EQ(rig.store.aspectRatios(), (std::vector<double>{3.0, aspectFallback}));
    EXPECT_EQ(rig.store.layoutRevision(), 2);
    // Two signals for three calls: the repeated list sent none.
    EXPECT_EQ(rig.revisions.count(), 2);
}

TEST(GalleryAspectRatioStoreTest, AFilesFirstRatioIsAppliedOneDelayLaterAndStays) {
    AspectRig rig;
    const ScreenshotSource file = aspectFile("f");
    rig.store.setAssets(aspectList({file}));
    rig.record(file, 1.6);
    // One millisecond short of the delay the ratio is known to the store but not yet in the
    // published array.
    rig.advance(GalleryAspectRatioStore::refreshDelay - 1ms);
    EXPECT_EQ(rig.store.aspectRatios(), std::vector<double>{aspectFallback});
    rig.advance(1ms);
    EXPECT_EQ(rig.store.aspectRatios(), std::vector<double>{1.6});
    EXPECT_EQ(rig.store.layoutRevision(), 2);

    // A larger image of other proportions schedules nothing.
    rig.record(file, 1.5);
    // The first ratio of a file stands: 1.5 neither replaces 1.6 nor leaves a sleeper on the
    // clock, so the revision is still 2 a second later.
    EXPECT_EQ(rig.clock->sleeperCount(), 0u);
    EXPECT_DOUBLE_EQ(rig.store.aspectRatio(file), 1.6);
    rig.advance(1s);
    EXPECT_EQ(rig.store.layoutRevision(), 2);
}

TEST(GalleryAspectRatioStoreTest, ABurstOfReportsEndsInOneRefreshAfterTheLast) {
    AspectRig rig;
    const std::vector<ScreenshotSource> files = {aspectFile("a"), aspectFile("b"), aspectFile("c")};
    rig.store.setAssets(aspectList(files));
    // Drops the signal sent for the new list, so the counts below cover refreshes only.
    rig.revisions.clear();
    rig.record(files[0], 1.2);
    rig.advance(10ms);
    rig.record(files[1], 1.3);
    rig.advance(10ms);
    rig.record(files[2], 1.4);
    // The reports came at 0, 10 and 20 ms, and the wait starts over with the later ones. This step
    // reaches 69 ms and the next one 70, which is 50 after the last report. A wait counted from
    // the first report would already have ended at 50 ms and failed the check for zero signals.
    rig.advance(49ms);
    EXPECT_EQ(rig.revisions.count(), 0);
    rig.advance(1ms);
    EXPECT_EQ(rig.revisions.count(), 1);
    EXPECT_EQ(rig.store.aspectRatios(), (std::vector<double>{1.2, 1.3, 1.4}));
    rig.advance(1s);
    EXPECT_EQ(rig.revisions.count(), 1);
}

TEST(GalleryAspectRatioStoreTest, AReportLandsOnItsItemWhereverTheCellSawItAndLeavesThePublishedArrayAlone) {
    const std::vector<ScreenshotSource> files = {aspectFile("a"), aspectFile("b"), aspectFile("c")};
    struct Case {
        const char* name;
        qsizetype listedAt;
    };
    // The cell's index, another item's, one past the list, and none: "b" is at 1.
    const std::vector<Case> cases = {{"right", 1}, {"another item's", 2}, {"past the end", 3}, {"none", -1}};
    for (const Case& c : cases) {
        AspectRig rig;
        rig.store.setAssets(aspectList(files));
        // Holds the array as it was before the report. The refresh has to publish a new array
        // rather than write into this one, because whoever holds the old one may still be reading
        // it.
        const auto published = rig.store.sharedAspectRatios();
        rig.store.recordCustomAspectRatio(files[1], 1.4, c.listedAt);
        aspectSettle();
        rig.advance(GalleryAspectRatioStore::refreshDelay);
        // The index is only a hint and the id decides: a hint of 2 must not give 1.4 to "c", and 3
        // or -1 must not reach outside the list of three.
        EXPECT_EQ(rig.store.aspectRatios(), (std::vector<double>{aspectFallback, 1.4, aspectFallback})) << c.name;
        EXPECT_EQ(*published, std::vector<double>(3, aspectFallback)) << c.name;
        EXPECT_EQ(rig.store.layoutRevision(), 2) << c.name;
    }
}

TEST(GalleryAspectRatioStoreTest, PhotosReportsAreIgnored) {
    AspectRig rig;
    const ScreenshotSource photo = aspectPhoto("p", 300, 200);
    rig.store.setAssets(aspectList({photo}));
    // The photo's own size already gives 300 / 200 = 1.5, so a report of 0.7 is dropped and no
    // refresh is scheduled.
    rig.record(photo, 0.7);
    EXPECT_EQ(rig.clock->sleeperCount(), 0u);
    EXPECT_DOUBLE_EQ(rig.store.aspectRatio(photo), 1.5);
}

TEST(GalleryAspectRatioStoreTest, ARefreshAfterAListChangeShowsTheCurrentList) {
    AspectRig rig;
    const ScreenshotSource a = aspectFile("a");
    const ScreenshotSource b = aspectFile("b");
    const ScreenshotSource c = aspectFile("c");
    rig.store.setAssets(aspectList({a, b}));
    rig.record(a, 1.6);

    rig.advance(20ms);
    // The list changes 20 ms after the report, while the refresh for the old list is still
    // waiting.
    rig.store.setAssets(aspectList({b, c, a}));
    const QStringList current{b.id(), c.id(), a.id()};
    EXPECT_EQ(rig.store.itemIDs(), current);
    // Setting a list applies ratios already recorded without waiting for the refresh: "a" shows
    // 1.6 at once, at its new position 2.
    EXPECT_EQ(rig.store.aspectRatios(), (std::vector<double>{aspectFallback, aspectFallback, 1.6}));

    // This reaches 50 ms after the report, when the first refresh would have been due. It must not
    // bring back the ids of the old list.
    rig.advance(30ms);
    EXPECT_EQ(rig.store.itemIDs(), current);
    rig.store.recordCustomAspectRatio(b, 0.8);
    aspectSettle();
    rig.advance(GalleryAspectRatioStore::refreshDelay);
    EXPECT_EQ(rig.store.itemIDs(), current);
    EXPECT_EQ(rig.store.aspectRatios(), (std::vector<double>{0.8, aspectFallback, 1.6}));
}

TEST(GalleryAspectRatioStoreTest, AFileThatLeavesAndComesBackIsMeasuredAgain) {
    AspectRig rig;
    const ScreenshotSource a = aspectFile("a");
    const ScreenshotSource b = aspectFile("b");
    rig.store.setAssets(aspectList({a, b}));
    rig.record(a, 1.6);
    rig.advance(GalleryAspectRatioStore::refreshDelay);

    // Leaving the list makes the store forget the 1.6. When "a" returns it shows the fallback, and
    // its next report counts as a first one, which is why 1.2 is taken here.
    rig.store.setAssets(aspectList({b}));
    rig.store.setAssets(aspectList({a, b}));
    EXPECT_EQ(rig.store.aspectRatios(), (std::vector<double>{aspectFallback, aspectFallback}));
    rig.record(a, 1.2);
    rig.advance(GalleryAspectRatioStore::refreshDelay);
    EXPECT_EQ(rig.store.aspectRatios(), (std::vector<double>{1.2, aspectFallback}));
}

// Items made on another thread and applied later give what a list set in place gives, with the ratios
// reported meanwhile applied and those of files that left forgotten, also when the shown list changed
// between making and applying.
TEST(GalleryAspectRatioStoreTest, ItemsMadeElsewhereGiveWhatTheListInPlaceGives) {
    std::vector<ScreenshotSource> screenshots;
    // Items 0, 3, 6 and so on are Photos items whose width grows with the index, so their ratios
    // differ from one another; the others are files.
    for (int i = 0; i < 40; ++i) {
        screenshots.push_back(i % 3 == 0 ? aspectPhoto(QStringLiteral("p%1").arg(i), 300 + i, 200)
                                         : aspectFile(QStringLiteral("f%1").arg(i)));
    }
    // Takes every step-th item beginning at from: pick(1, 2) gives 1, 3, 5 up to 39, and pick(1,
    // 4) gives 1, 5, 9 up to 37.
    const auto pick = [&](int from, int step) {
        std::vector<ScreenshotSource> picked;
        for (int i = from; i < int(screenshots.size()); i += step) picked.push_back(screenshots[std::size_t(i)]);
        return aspectList(picked);
    };
    const ScreenshotSourceSet first = pick(0, 1);
    const ScreenshotSourceSet next = pick(1, 2);
    const ScreenshotSourceSet between = pick(1, 4); // keeps the measured files of next
    const ScreenshotSource measuredBefore = screenshots[1]; // kept: in next
    const ScreenshotSource leaving = screenshots[2];         // not in next: forgotten
    const ScreenshotSource measuredMeanwhile = screenshots[5];
    const auto madeOnAnotherThread = [](const ScreenshotSourceSet& list, const QStringList& shown) {
        GalleryItems items;
        // The join comes before the return, so the captured references outlive the thread and its
        // result is complete when read.
        std::thread([&] { items = GalleryItems::make(list, shown); }).join();
        return items;
    };
    for (const bool listChangedMeanwhile : {false, true}) {
        SCOPED_TRACE(listChangedMeanwhile ? "the shown list changed meanwhile" : "the shown list stayed");
        AspectRig inPlace;
        AspectRig made;
        for (AspectRig* rig : {&inPlace, &made}) {
            rig->store.setAssets(first);
            rig->record(measuredBefore, 1.6);
            rig->record(leaving, 1.3);
            rig->advance(GalleryAspectRatioStore::refreshDelay);
        }
        // Made against the ids shown now. In the second round the shown list changes before these
        // items are applied, so they are then based on an outdated list.
        GalleryItems items = madeOnAnotherThread(next, made.store.itemIDs());
        for (AspectRig* rig : {&inPlace, &made}) {
            // Reported after the items were made, and no event-loop turn follows, so setItems
            // itself has to bring in the 0.7.
            rig->store.recordCustomAspectRatio(measuredMeanwhile, 0.7);
            if (listChangedMeanwhile) rig->store.setAssets(between);
        }
        inPlace.store.setAssets(next);
        made.store.setItems(std::move(items));
        EXPECT_EQ(made.store.itemIDs(), inPlace.store.itemIDs());
        EXPECT_EQ(made.store.aspectRatios(), inPlace.store.aspectRatios());
        EXPECT_EQ(made.store.layoutRevision(), inPlace.store.layoutRevision());
        EXPECT_DOUBLE_EQ(made.store.aspectRatio(measuredMeanwhile), 0.7);
        EXPECT_DOUBLE_EQ(made.store.aspectRatio(measuredBefore), 1.6);
        EXPECT_DOUBLE_EQ(made.store.aspectRatio(leaving), aspectFallback);
        ASSERT_EQ(made.store.itemIndex()->size(), qsizetype(next.size()));
        for (qsizetype i = 0; i < made.store.itemIDs().size(); ++i) {
            // The index is the reverse of the id list: looking up the id at position i gives i,
            // with -1 standing for an id that is not there.
            EXPECT_EQ(made.store.itemIndex()->value(made.store.itemIDs()[i], -1), i);
            // The list set in place makes its positions when first asked.
            EXPECT_EQ(inPlace.store.positionOf(inPlace.store.itemIDs()[i]), i);
        }
        EXPECT_EQ(inPlace.store.positionOf(leaving.id()), -1);
        // The same list again, made against the ids now shown, changes nothing.
        made.store.setItems(madeOnAnotherThread(next, made.store.itemIDs()));
        EXPECT_EQ(made.store.layoutRevision(), inPlace.store.layoutRevision());
    }
}

TEST(GalleryAspectRatioStoreTest, ACancelledOrOrphanedRefreshNeverRuns) {
    AspectRig rig;
    const ScreenshotSource a = aspectFile("a");
    rig.store.setAssets(aspectList({a}));
    rig.record(a, 1.6);
    rig.store.cancelPendingRefresh();
    rig.advance(1s);
    EXPECT_EQ(rig.store.aspectRatios(), std::vector<double>{aspectFallback});

    auto clock = std::make_shared<VirtualClock>();
    auto orphaned = std::make_unique<GalleryAspectRatioStore>(clock);
    orphaned->setAssets(aspectList({a}));
    orphaned->recordCustomAspectRatio(a, 1.6);
    aspectSettle();
    // Shows that a refresh really is waiting; without this the count of zero below would prove
    // nothing.
    ASSERT_EQ(clock->sleeperCount(), 1u);
    // Destroying the store has to end its waiting refresh. The test still holds the clock, so the
    // advance at the end would wake a leftover sleeper after its store is gone.
    orphaned.reset();
    aspectSettle();
    EXPECT_EQ(clock->sleeperCount(), 0u);
    clock->advance(1s);
    aspectSettle();
}

} // namespace
} // namespace glimmerdeck::ui::test
