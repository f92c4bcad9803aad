/*
 * Counts a small set of screenshots per folder, in total and for the Photos library, and checks
 * the numbers from three sides. Hand-written cases pin down computeCounts, which takes a set, a
 * Photos total and a list of folder URLs. A live model is then fed such inputs to see which change
 * signals fire. Last, a seeded run carries counts forward with followingCounts and the grid's
 * look-up tables, with a fresh computeCounts as the reference after each step. The folders and the
 * link exist on disk, while the screenshots in them are just ids built from the canonical root.
 */
#include "ui/models/SidebarCountsModel.h"

#include "ui/models/AssetGridStore.h"

#include "support/SeededListChanges.h"
#include "support/TempRoot.h"

#include "library/CanonicalFileURL.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <array>
#include <map>

namespace glimmerdeck::ui::test {
namespace {

using library::ScreenshotSource;
using library::ScreenshotSourceSet;

// Real folders under a temporary root: Shots (with sub), Shots 2, Empty, and Link pointing at Shots.
class SidebarCountsModelTest : public glimmerdeck::test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        for (const char* folder : {"Shots/sub", "Shots 2", "Empty"}) ASSERT_TRUE(QDir().mkpath(path(folder)));
        ASSERT_TRUE(QFile::link(path("Shots"), path("Link")));
        // Needs the root made by the base SetUp. The temporary root may itself be reached through
        // a link, so ids are built on its canonical form and not on root() as spelled.
        base = library::canonicalFilePath(root());
    }

    // A file screenshot whose id is the canonical path under the root.
    ScreenshotSource shot(const QString& relative, qint64 size = 1) const {
        // No file is created here. shot("Shots/a.png") gives the text of base, then
        // "/Shots/a.png", as both id and URL.
        const QString id = base + QLatin1Char('/') + relative;
        return library::CustomAsset(id, QUrl::fromLocalFile(id), std::nullopt, size, std::nullopt);
    }
    static ScreenshotSource photo(const QString& localIdentifier) {
        return library::PhotosAsset{localIdentifier, std::nullopt, 10, 10};
    }
    // "/" is the file system's root; anything else lies under the temporary root.
    QUrl folder(const QString& relative) const {
        // The URL keeps the given spelling and is not made canonical, so "Link" and "Shots" are
        // different keys that lead to the same folder.
        return QUrl::fromLocalFile(relative == QLatin1String("/") ? relative : path(relative));
    }

    // Files in Shots, its subfolder and the sibling Shots 2, and two Photos items.
    ScreenshotSourceSet library() const {
        ScreenshotSourceSet set;
        // "Shotsf.png" lies directly in the root. Matching ids on the bare text "Shots" would take
        // in six files: two in Shots, three in Shots 2 and this one. The right count is 2.
        for (const ScreenshotSource& s : {shot("Shots/a.png"), shot("Shots/sub/b.png"), shot("Shots 2/c.png"),
                                          shot("Shots 2/d.png"), shot("Shots 2/e.png"), shot("Shotsf.png"),
                                          photo("P1"), photo("P2")}) {
            set.append(s);
        }
        return set;
    }

    QString base;
};

struct SidebarFolderCase {
    const char* name;
    QStringList folders;                // as for folder()
    std::map<QString, qint64> expected; // by the same spelling
};

TEST_F(SidebarCountsModelTest, FolderCountsMatchWholeFolderNamesAtAnyDepth) {
    // The six files split as 2 under Shots, 3 under Shots 2 and 1 in the root, which gives 6 for
    // "." and "/". The two Photos items belong to no folder.
    const SidebarFolderCase cases[] = {
        {"siblings whose names share a beginning", {"Shots", "Shots 2"}, {{"Shots", 2}, {"Shots 2", 3}}},
        {"a subfolder and the folder above it both count", {"Shots/sub", "Shots"}, {{"Shots/sub", 1}, {"Shots", 2}}},
        {"a trailing slash is not doubled", {"Shots/", "Shots 2/"}, {{"Shots/", 2}, {"Shots 2/", 3}}},
        {"a saved folder without screenshots", {"Empty"}, {{"Empty", 0}}},
        {"the root of the temporary tree", {"."}, {{".", 6}}},
        {"the file system's root counts every file", {"/"}, {{"/", 6}}},
        {"a folder listed twice", {"Shots", "Shots"}, {{"Shots", 2}}},
        {"a folder reached through a link", {"Link"}, {{"Link", 2}}},
        {"a folder that does not exist", {"Gone"}, {{"Gone", 0}}},
        {"no folders", {}, {}},
    };
    for (const SidebarFolderCase& c : cases) {
        SCOPED_TRACE(c.name);
        QList<QUrl> folders;
        for (const QString& relative : c.folders) folders.append(folder(relative));
        // Keyed by URL, so a folder listed twice has a single entry. Shots listed twice stays at 2
        // and does not become 4.
        QHash<QUrl, qint64> expected;
        for (const auto& [relative, count] : c.expected) expected.insert(folder(relative), count);
        // The 4 is a Photos total handed in from outside and is unrelated to the two Photos items
        // in the set. It comes back unchanged, and the total stays 6 + 2 = 8.
        const SidebarCountsModel::Counts counts = SidebarCountsModel::computeCounts(library(), 4, folders);
        EXPECT_EQ(counts.folderAssetCounts, expected);
        EXPECT_EQ(counts.totalAssetsCount, 8);
        EXPECT_EQ(counts.photosLibraryCount, 4);
    }
}

TEST_F(SidebarCountsModelTest, TotalsCountEachScreenshotOnce) {
    ScreenshotSourceSet twoStates = library();
    // The new size makes this a different entry with the same id, so append accepts it. The set
    // then holds nine entries for eight screenshots, and the total must stay 8.
    ASSERT_TRUE(twoStates.append(shot("Shots/a.png", 2))); // the same file, rewritten
    const struct {
        const char* name;
        ScreenshotSourceSet assets;
        qint64 expectedTotal;
        qint64 expectedInShots;
    } cases[] = {
        {"files and Photos items", library(), 8, 2},
        {"two states of one file", twoStates, 8, 2},
        {"nothing", ScreenshotSourceSet(), 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto counts = SidebarCountsModel::computeCounts(c.assets, 0, {folder("Shots")});
        EXPECT_EQ(counts.totalAssetsCount, c.expectedTotal);
        // The default of -1 tells a missing entry from a count of zero, so the empty set must
        // still yield an entry for Shots.
        EXPECT_EQ(counts.folderAssetCounts.value(folder("Shots"), -1), c.expectedInShots);
    }
}

TEST_F(SidebarCountsModelTest, UpdateCountsNotifiesOnlyTheCountsThatChanged) {
    SidebarCountsModel model;
    EXPECT_EQ(model.totalAssetsCount(), 0);
    EXPECT_EQ(model.photosLibraryCount(), 0);
    EXPECT_TRUE(model.folderAssetCounts().isEmpty());
    QSignalSpy total(&model, &SidebarCountsModel::totalAssetsCountChanged);
    QSignalSpy photos(&model, &SidebarCountsModel::photosLibraryCountChanged);
    QSignalSpy folders(&model, &SidebarCountsModel::folderAssetCountsChanged);
    // Reads the running totals of the three spies, in the order total, photos, folders. They are
    // not reset between steps, so a later expectation includes the earlier signals.
    const auto spied = [&] { return std::array{total.count(), photos.count(), folders.count()}; };
    using Counts = std::array<qsizetype, 3>;

    model.updateCounts(library(), 120, {folder("Shots"), folder("Shots 2")});
    EXPECT_EQ(spied(), (Counts{1, 1, 1}));
    EXPECT_EQ(model.totalAssetsCount(), 8);
    EXPECT_EQ(model.photosLibraryCount(), 120);
    EXPECT_EQ(model.folderAssetCounts(), (QHash<QUrl, qint64>{{folder("Shots"), 2}, {folder("Shots 2"), 3}}));

    // The same input again gives equal values, so no signal may fire.
    model.updateCounts(library(), 120, {folder("Shots"), folder("Shots 2")});
    EXPECT_EQ(spied(), (Counts{1, 1, 1}));

    model.updateCounts(library(), 121, {folder("Shots"), folder("Shots 2")});
    EXPECT_EQ(spied(), (Counts{1, 2, 1}));

    // A Photos item raises the total from 8 to 9 but lies in no folder, so the folder signal stays
    // at 1. The Photos count stays 121 because it follows the argument and not the set.
    ScreenshotSourceSet grown = library();
    grown.append(photo("P3"));
    model.updateCounts(grown, 121, {folder("Shots"), folder("Shots 2")});
    EXPECT_EQ(spied(), (Counts{2, 2, 1}));
    EXPECT_EQ(model.totalAssetsCount(), 9);

    model.updateCounts(grown, 121, {});
    EXPECT_EQ(spied(), (Counts{2, 2, 2}));
    EXPECT_TRUE(model.folderAssetCounts().isEmpty());

    // Results computed elsewhere apply with the same checks.
    model.applyCounts(SidebarCountsModel::computeCounts(grown, 121, {}));
    EXPECT_EQ(spied(), (Counts{2, 2, 2}));
}

// Counts followed from the last ones, as the window follows the list with its look-up tables, equal
// those counted from the whole list: screenshots of new ids put in, another state of a listed file,
// removals, a new order, other folders, a new Photos total.
TEST_F(SidebarCountsModelTest, FollowedCountsOverASeededSequenceEqualTheCountedOnes) {
    const std::array<const char*, 4> places = {"Shots/", "Shots/sub/", "Shots 2/", ""};
    for (const unsigned seed : {20261228u, 3u, 99u}) {
        SCOPED_TRACE(seed);
        glimmerdeck::test::SeededListChanges changes(seed);
        // Numbers names upward without reuse, so a fresh screenshot has an id the list has not
        // held before, even after removals.
        int made = 0;
        const auto fresh = [&]() -> ScreenshotSource {
            const QString name = QString::number(made++);
            if (changes.below(6) == 0) return photo(name);
            return shot(QLatin1String(places[std::size_t(changes.below(int(places.size())))]) + name + QStringLiteral(".png"));
        };
        // Shots and Link lead to the same folder, and Empty receives no files. Steps below may
        // append "Shots/sub" or "/" again and again, so the list also comes to hold repeats.
        QList<QUrl> folders = {folder("Shots"), folder("Shots 2"), folder("Link"), folder("Empty")};
        qint64 photos = 5;
        ScreenshotSourceSet list;
        for (int i = 0; i < 20; ++i) list.append(fresh());
        // The tables and the counts have to start from the same list, because the first followed
        // step treats both as describing the state before it.
        AssetGridStore::LookupTables tables = AssetGridStore::makeLookupTables(list);
        SidebarCountsModel::Counts counts = SidebarCountsModel::computeCounts(list, photos, folders);
        for (int step = 0; step < 120; ++step) {
            SCOPED_TRACE(step);
            ScreenshotSourceSet next = list;
            // Draw 0 changes the folders and inserts a screenshot in one step, draw 1 changes just
            // the Photos total, and draws 2 to 4 edit the list.
            switch (changes.below(5)) {
            case 0:
                folders.append(folder(changes.below(2) == 0 ? "Shots/sub" : "/"));
                next = changes.withInserted(list, fresh());
                break;
            case 1:
                photos = changes.below(50);
                break;
            default:
                next = changes.changed(list, fresh, [](library::CustomAsset listed) -> std::optional<ScreenshotSource> {
                    // Same id with another size, which makes a new state of a listed file. The
                    // dereference relies on shot() having given the file a size.
                    listed.fileSize = *listed.fileSize + 1;
                    return listed;
                });
            }
            // Must be worked out from the old tables. followingCounts also reads the old list
            // through tables.madeFrom, so the tables are replaced after both calls.
            const auto added = AssetGridStore::addedScreenshots(tables, next);
            counts = SidebarCountsModel::followingCounts(counts, tables.madeFrom, next, added, photos, folders);
            tables = AssetGridStore::followingLookupTables(tables, next, added);
            const SidebarCountsModel::Counts counted = SidebarCountsModel::computeCounts(next, photos, folders);
            // The followed counts are carried on and not reset to the reference, so an error would
            // spread into later steps. ASSERT stops at the first step that differs.
            ASSERT_EQ(counts.totalAssetsCount, counted.totalAssetsCount);
            ASSERT_EQ(counts.photosLibraryCount, counted.photosLibraryCount);
            ASSERT_EQ(counts.folderAssetCounts, counted.folderAssetCounts);
            list = next;
        }
    }
}

} // namespace
} // namespace glimmerdeck::ui::test
