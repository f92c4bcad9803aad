/*
 * Checks how the viewport tracker joins two inputs, the ordered screenshot list and the unordered
 * set of visible ids, and publishes the result to a detail image coordinator. The tests feed both
 * through the tracker, then read the coordinator's snapshot for what was published and the tracker
 * for the set it kept. The tracker resolves ids through a lookup into a table that the test fills
 * while building its lists. Where the order after several publications matters, the tracker
 * publishes again to a second, fresh coordinator.
 */
#include "ui/gallery/GalleryViewportTracker.h"

#include "ui/images/DetailImageRig.h"

#include <gtest/gtest.h>

#include <vector>

namespace glimmerdeck::ui::test {
namespace {

using library::ScreenshotSource;
using library::ScreenshotSourceSet;
using rigs::DetailImageRig;

ScreenshotSource trackedPhoto(const QString& localIdentifier) { return ScreenshotSource(rigs::photosItem(localIdentifier)); }

// The id that the tracker and the published keys use: the prefix followed by the local identifier.
// Passing the bare identifier instead matches no listed Photos item.
QString trackedID(const QString& localIdentifier) { return library::PhotosAsset::idPrefix + localIdentifier; }

QSet<QString> trackedIDs(const std::vector<QString>& localIdentifiers) {
    QSet<QString> ids;
    for (const QString& identifier : localIdentifiers) ids.insert(trackedID(identifier));
    return ids;
}

// The coordinator's visible screenshots in the order it will prepare them, with their target sizes.
std::vector<QString> trackerPublishedOrder(const DetailImageCoordinator& coordinator) {
    std::vector<QString> ids;
    for (const ImageKey& key : coordinator.snapshot().desired) {
        EXPECT_EQ(key.width(), 1400);
        EXPECT_EQ(key.height(), 1400);
        ids.push_back(key.assetID());
    }
    return ids;
}

DetailImageRig::Options trackerQuietCoordinator() { return {.observesSystemEvents = false}; }

// The library the grid store's table holds: every screenshot a test lists, whether or not the current
// list still holds it.
class TrackedLibrary {
public:
    // Enters the screenshots in the table as it builds the list, so they can be looked up before
    // the tracker is given that list. Entries are never removed: an item dropped from a later list
    // still resolves, and leaving it out is up to the tracker.
    ScreenshotSourceSet list(const std::vector<ScreenshotSource>& screenshots) {
        ScreenshotSourceSet list;
        for (const ScreenshotSource& screenshot : screenshots) {
            m_byID.insert(screenshot.id(), screenshot);
            list.append(screenshot);
        }
        return list;
    }
    ScreenshotSourceSet photos(const std::vector<QString>& localIdentifiers) {
        std::vector<ScreenshotSource> screenshots;
        for (const QString& identifier : localIdentifiers) screenshots.push_back(trackedPhoto(identifier));
        return list(screenshots);
    }
    ScreenshotLookup lookup() {
        // Holds a pointer to this object and reads the table at the time of the call, so
        // screenshots added later are found too. The library must outlive the tracker, which is
        // why the tests declare it first. An unknown id gives no value.
        return [this](const QString& id) -> std::optional<ScreenshotSource> {
            const auto it = m_byID.constFind(id);
            return it == m_byID.cend() ? std::nullopt : std::optional(*it);
        };
    }

private:
    QHash<QString, ScreenshotSource> m_byID;
};

TEST(GalleryViewportTrackerTest, PublishesTheVisibleAssetsInGridOrder) {
    DetailImageRig rig(trackerQuietCoordinator());
    TrackedLibrary library;
    GalleryViewportTracker tracker(library.lookup());
    tracker.updateAssets(library.photos({"a", "b", "c"}), rig.coordinator.get());
    EXPECT_TRUE(trackerPublishedOrder(*rig.coordinator).empty());

    // The ids go in as a set, which has no order of its own; the published order a, c can only
    // come from the list.
    tracker.setVisibleAssetIDs(trackedIDs({"c", "a"}), rig.coordinator.get());
    EXPECT_EQ(trackerPublishedOrder(*rig.coordinator), (std::vector<QString>{trackedID("a"), trackedID("c")}));
}

TEST(GalleryViewportTrackerTest, FilesAndPhotosItemsShareOneGridOrder) {
    DetailImageRig rig(trackerQuietCoordinator());
    TrackedLibrary library;
    GalleryViewportTracker tracker(library.lookup());
    const ScreenshotSource file0(rigs::fileAsset(0));
    const ScreenshotSource file2(rigs::fileAsset(2));
    tracker.updateAssets(library.list({file2, trackedPhoto("b"), file0, trackedPhoto("d")}), rig.coordinator.get());
    // A Photos item's bare local identifier is not its id.
    tracker.setVisibleAssetIDs({trackedID("d"), file0.id(), file2.id(), QStringLiteral("b")}, rig.coordinator.get());
    // The list's order stands, file2 before file0 before d, with files and Photos items mixed. The
    // photo b is listed but stays out, since the visible set holds only its bare identifier.
    EXPECT_EQ(trackerPublishedOrder(*rig.coordinator), (std::vector<QString>{file2.id(), file0.id(), trackedID("d")}));

    tracker.updateAssets(library.photos({"d"}), rig.coordinator.get());
    // The new list holds d alone, so both files leave the visible set, and so does the bare
    // identifier that never matched.
    EXPECT_EQ(tracker.visibleAssetIDs(), trackedIDs({"d"}));
}

TEST(GalleryViewportTrackerTest, AListChangeKeepsOnlyTheVisibleAssetsStillListedInTheNewOrder) {
    DetailImageRig rig(trackerQuietCoordinator());
    TrackedLibrary library;
    GalleryViewportTracker tracker(library.lookup());
    tracker.updateAssets(library.photos({"a", "b", "c", "d"}), rig.coordinator.get());
    tracker.setVisibleAssetIDs(trackedIDs({"a", "c", "d"}), rig.coordinator.get());

    tracker.updateAssets(library.photos({"d", "b", "c"}), rig.coordinator.get());
    // Of the visible a, c and d, a is no longer listed and goes. b is in both lists but was never
    // visible, so the change does not bring it in.
    EXPECT_EQ(tracker.visibleAssetIDs(), trackedIDs({"c", "d"}));
    const DetailImageCoordinator::Snapshot snapshot = rig.coordinator->snapshot();
    // Compared as a set, because this coordinator has already taken an earlier publication; the
    // order is checked separately below.
    QSet<QString> published;
    for (const ImageKey& key : snapshot.visibleKeys) published.insert(key.assetID());
    EXPECT_EQ(published, trackedIDs({"c", "d"}));

    // A fresh coordinator shows the order of one publication alone.
    DetailImageRig fresh(trackerQuietCoordinator());
    tracker.prefetchVisibleAssets(fresh.coordinator.get());
    EXPECT_EQ(trackerPublishedOrder(*fresh.coordinator), (std::vector<QString>{trackedID("d"), trackedID("c")}));
}

TEST(GalleryViewportTrackerTest, AnUnlistedVisibleIDIsKeptButNeverPublished) {
    DetailImageRig rig(trackerQuietCoordinator());
    TrackedLibrary library;
    GalleryViewportTracker tracker(library.lookup());
    tracker.updateAssets(library.photos({"a", "b"}), rig.coordinator.get());
    // No list has held the ghost yet, so the lookup finds nothing for it. Setting the visible ids
    // does not filter them, whereas a list change does.
    tracker.setVisibleAssetIDs(trackedIDs({"b", "ghost"}), rig.coordinator.get());
    EXPECT_EQ(tracker.visibleAssetIDs(), trackedIDs({"b", "ghost"}));
    EXPECT_EQ(trackerPublishedOrder(*rig.coordinator), std::vector<QString>{trackedID("b")});

    // Once the ghost is listed it is published at its place.
    tracker.updateAssets(library.photos({"ghost", "b"}), rig.coordinator.get());
    DetailImageRig fresh(trackerQuietCoordinator());
    tracker.prefetchVisibleAssets(fresh.coordinator.get());
    EXPECT_EQ(trackerPublishedOrder(*fresh.coordinator), (std::vector<QString>{trackedID("ghost"), trackedID("b")}));
}

TEST(GalleryViewportTrackerTest, AnEmptyListPublishesNothingVisible) {
    DetailImageRig rig(trackerQuietCoordinator());
    TrackedLibrary library;
    GalleryViewportTracker tracker(library.lookup());
    tracker.updateAssets(library.photos({"a", "b"}), rig.coordinator.get());
    tracker.setVisibleAssetIDs(trackedIDs({"a", "b"}), rig.coordinator.get());
    // Makes sure that two keys were published first; otherwise the empty results below would hold
    // even if the list change did nothing.
    ASSERT_EQ(rig.coordinator->snapshot().visibleKeys.size(), 2);

    tracker.updateAssets(ScreenshotSourceSet(), rig.coordinator.get());
    EXPECT_TRUE(tracker.visibleAssetIDs().isEmpty());
    EXPECT_TRUE(rig.coordinator->snapshot().visibleKeys.isEmpty());
    EXPECT_TRUE(rig.coordinator->snapshot().desired.empty());
}

TEST(GalleryViewportTrackerTest, TheGridGoingAwayPublishesAnEmptyList) {
    DetailImageRig rig(trackerQuietCoordinator());
    TrackedLibrary library;
    GalleryViewportTracker tracker(library.lookup());
    tracker.updateAssets(library.photos({"a", "b"}), rig.coordinator.get());
    tracker.setVisibleAssetIDs(trackedIDs({"a"}), rig.coordinator.get());
    // The list still holds a and b. The empty visible set alone must withdraw what was published
    // before.
    tracker.setVisibleAssetIDs({}, rig.coordinator.get());
    EXPECT_TRUE(rig.coordinator->snapshot().visibleKeys.isEmpty());
}

TEST(GalleryViewportTrackerTest, WithoutACoordinatorOnlyTheSetChanges) {
    TrackedLibrary library;
    GalleryViewportTracker tracker(library.lookup());
    // A null coordinator is allowed in both calls: nothing is published, but the visible set is
    // still stored and still cut down to the new list, here from a and c to c.
    tracker.updateAssets(library.photos({"a", "b", "c"}), nullptr);
    tracker.setVisibleAssetIDs(trackedIDs({"a", "c"}), nullptr);
    EXPECT_EQ(tracker.visibleAssetIDs(), trackedIDs({"a", "c"}));
    tracker.updateAssets(library.photos({"c"}), nullptr);
    EXPECT_EQ(tracker.visibleAssetIDs(), trackedIDs({"c"}));
}

} // namespace
} // namespace glimmerdeck::ui::test
