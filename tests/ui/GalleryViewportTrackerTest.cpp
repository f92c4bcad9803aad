/*
 * Checks how the tracker turns a set of visible ids and an ordered screenshot list into what an
 * image coordinator is asked to prepare. Each test feeds the tracker a list and a visible set,
 * then reads the result back from the coordinator's snapshot, or from the tracker where only the
 * set matters. The list gives the order and the set only selects from it. A list change also
 * prunes the set, so the order of the two calls matters. Tests that check the order after a second
 * publication use a fresh coordinator for it.
 */
#include "ui/GalleryViewportTracker.h"

#include "DetailImageRig.h"

#include <gtest/gtest.h>

#include <vector>

namespace glimmerdeck::ui::test {
namespace {

using library::ScreenshotSource;
using library::ScreenshotSourceSet;
using rigs::DetailImageRig;

ScreenshotSource trackedPhoto(const QString& localIdentifier) { return ScreenshotSource(rigs::photosItem(localIdentifier)); }

// The order of the identifiers becomes the grid order that the tests expect back.
ScreenshotSourceSet trackedList(const std::vector<QString>& localIdentifiers) {
    ScreenshotSourceSet list;
    for (const QString& identifier : localIdentifiers) list.append(trackedPhoto(identifier));
    return list;
}

// The id a Photos item goes by is the prefix followed by its local identifier; the visible sets
// and the expected orders are written in this form.
QString trackedID(const QString& localIdentifier) { return library::PhotosAsset::idPrefix + localIdentifier; }

QSet<QString> trackedIDs(const std::vector<QString>& localIdentifiers) {
    QSet<QString> ids;
    for (const QString& identifier : localIdentifiers) ids.insert(trackedID(identifier));
    return ids;
}

// The coordinator's visible screenshots in the order it will prepare them, with their target sizes.
std::vector<QString> trackerPublishedOrder(const DetailImageCoordinator& coordinator) {
    // Reads `desired`, which keeps an order, and not `visibleKeys`, which the tests compare only
    // as a set. A key of another size fails the test, but its id is still collected, so the order
    // is compared as well.
    std::vector<QString> ids;
    for (const ImageKey& key : coordinator.snapshot().desired) {
        EXPECT_EQ(key.width(), 1400);
        EXPECT_EQ(key.height(), 1400);
        ids.push_back(key.assetID());
    }
    return ids;
}

// With system events unobserved, the snapshots depend on what the test publishes and not on the
// state of the machine it runs on.
DetailImageRig::Options trackerQuietCoordinator() { return {.observesSystemEvents = false}; }

TEST(GalleryViewportTrackerTest, PublishesTheVisibleAssetsInGridOrder) {
    DetailImageRig rig(trackerQuietCoordinator());
    GalleryViewportTracker tracker;
    tracker.updateAssets(trackedList({"a", "b", "c"}), rig.coordinator.get());
    EXPECT_TRUE(trackerPublishedOrder(*rig.coordinator).empty());

    // The set names c before a, but a QSet has no order: a and c come back as the list a, b, c
    // places them.
    tracker.setVisibleAssetIDs(trackedIDs({"c", "a"}), rig.coordinator.get());
    EXPECT_EQ(trackerPublishedOrder(*rig.coordinator), (std::vector<QString>{trackedID("a"), trackedID("c")}));
}

TEST(GalleryViewportTrackerTest, FilesAndPhotosItemsShareOneGridOrder) {
    DetailImageRig rig(trackerQuietCoordinator());
    GalleryViewportTracker tracker;
    const ScreenshotSource file0(rigs::fileAsset(0));
    const ScreenshotSource file2(rigs::fileAsset(2));
    ScreenshotSourceSet list;
    for (const ScreenshotSource& asset : {file2, trackedPhoto("b"), file0, trackedPhoto("d")}) list.append(asset);
    tracker.updateAssets(list, rig.coordinator.get());
    // A Photos item's bare local identifier is not its id.
    tracker.setVisibleAssetIDs({trackedID("d"), file0.id(), file2.id(), QStringLiteral("b")}, rig.coordinator.get());
    // The grid is file2, b, file0, d. The bare "b" matches nothing, so the Photos item b is left
    // out and the other three keep their grid order.
    EXPECT_EQ(trackerPublishedOrder(*rig.coordinator), (std::vector<QString>{file2.id(), file0.id(), trackedID("d")}));

    // With only d listed, both file ids and the bare "b" leave the visible set.
    tracker.updateAssets(trackedList({"d"}), rig.coordinator.get());
    EXPECT_EQ(tracker.visibleAssetIDs(), trackedIDs({"d"}));
}

TEST(GalleryViewportTrackerTest, AListChangeKeepsOnlyTheVisibleAssetsStillListedInTheNewOrder) {
    DetailImageRig rig(trackerQuietCoordinator());
    GalleryViewportTracker tracker;
    tracker.updateAssets(trackedList({"a", "b", "c", "d"}), rig.coordinator.get());
    tracker.setVisibleAssetIDs(trackedIDs({"a", "c", "d"}), rig.coordinator.get());

    // Of the visible a, c and d, a is no longer listed and drops out. b is listed in both lists
    // but was never visible, so it doesn't join.
    tracker.updateAssets(trackedList({"d", "b", "c"}), rig.coordinator.get());
    EXPECT_EQ(tracker.visibleAssetIDs(), trackedIDs({"c", "d"}));
    const DetailImageCoordinator::Snapshot snapshot = rig.coordinator->snapshot();
    // Compared as a set, because this coordinator has already had an earlier publication.
    QSet<QString> published;
    for (const ImageKey& key : snapshot.visibleKeys) published.insert(key.assetID());
    EXPECT_EQ(published, trackedIDs({"c", "d"}));

    // A fresh coordinator shows the order of one publication alone.
    DetailImageRig fresh(trackerQuietCoordinator());
    // Publishes the tracker's present state again without changing the list or the set. In the new
    // list d, b, c the visible ones read d, c, the reverse of their old order.
    tracker.prefetchVisibleAssets(fresh.coordinator.get());
    EXPECT_EQ(trackerPublishedOrder(*fresh.coordinator), (std::vector<QString>{trackedID("d"), trackedID("c")}));
}

TEST(GalleryViewportTrackerTest, AnUnlistedVisibleIDIsKeptButNeverPublished) {
    DetailImageRig rig(trackerQuietCoordinator());
    GalleryViewportTracker tracker;
    tracker.updateAssets(trackedList({"a", "b"}), rig.coordinator.get());
    // The ghost id has no screenshot in the list to publish, yet it stays in the set, since
    // setting the visible ids doesn't prune them. Only a list change does.
    tracker.setVisibleAssetIDs(trackedIDs({"b", "ghost"}), rig.coordinator.get());
    EXPECT_EQ(tracker.visibleAssetIDs(), trackedIDs({"b", "ghost"}));
    EXPECT_EQ(trackerPublishedOrder(*rig.coordinator), std::vector<QString>{trackedID("b")});

    // Once the ghost is listed it is published at its place.
    tracker.updateAssets(trackedList({"ghost", "b"}), rig.coordinator.get());
    DetailImageRig fresh(trackerQuietCoordinator());
    tracker.prefetchVisibleAssets(fresh.coordinator.get());
    EXPECT_EQ(trackerPublishedOrder(*fresh.coordinator), (std::vector<QString>{trackedID("ghost"), trackedID("b")}));
}

TEST(GalleryViewportTrackerTest, AnEmptyListPublishesNothingVisible) {
    DetailImageRig rig(trackerQuietCoordinator());
    GalleryViewportTracker tracker;
    tracker.updateAssets(trackedList({"a", "b"}), rig.coordinator.get());
    tracker.setVisibleAssetIDs(trackedIDs({"a", "b"}), rig.coordinator.get());
    // Makes sure that something was published first; otherwise the empty results below would prove
    // nothing.
    ASSERT_EQ(rig.coordinator->snapshot().visibleKeys.size(), 2);

    tracker.updateAssets(ScreenshotSourceSet(), rig.coordinator.get());
    EXPECT_TRUE(tracker.visibleAssetIDs().isEmpty());
    EXPECT_TRUE(rig.coordinator->snapshot().visibleKeys.isEmpty());
    EXPECT_TRUE(rig.coordinator->snapshot().desired.empty());
}

TEST(GalleryViewportTrackerTest, TheGridGoingAwayPublishesAnEmptyList) {
    DetailImageRig rig(trackerQuietCoordinator());
    GalleryViewportTracker tracker;
    tracker.updateAssets(trackedList({"a", "b"}), rig.coordinator.get());
    tracker.setVisibleAssetIDs(trackedIDs({"a"}), rig.coordinator.get());
    // The list still holds a and b here; the empty visible set alone must clear what the
    // coordinator held.
    tracker.setVisibleAssetIDs({}, rig.coordinator.get());
    EXPECT_TRUE(rig.coordinator->snapshot().visibleKeys.isEmpty());
}

// A null coordinator is accepted by both calls: the set is still stored, and still pruned from a,
// c to c when the list shrinks.
TEST(GalleryViewportTrackerTest, WithoutACoordinatorOnlyTheSetChanges) {
    GalleryViewportTracker tracker;
    tracker.updateAssets(trackedList({"a", "b", "c"}), nullptr);
    tracker.setVisibleAssetIDs(trackedIDs({"a", "c"}), nullptr);
    EXPECT_EQ(tracker.visibleAssetIDs(), trackedIDs({"a", "c"}));
    tracker.updateAssets(trackedList({"c"}), nullptr);
    EXPECT_EQ(tracker.visibleAssetIDs(), trackedIDs({"c"}));
}

} // namespace
} // namespace glimmerdeck::ui::test
