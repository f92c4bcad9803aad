#include "ui/images/DetailImagePhotosObserver.h"

#include "ui/images/DetailImageRig.h"

#include <gtest/gtest.h>

namespace glimmerdeck::ui::rigs {
namespace {

// A library the observer fetches from, and the change reports it makes.
class DetailImagePhotosObserverTest : public ::testing::Test {
protected:
    DetailImagePhotosObserverTest() {
        observer.setChanged([this](const QSet<QString>& ids) { reports.push_back(ids); });
    }

    DetailImagePhotosObserver observer{[this](const QString& id) -> std::optional<library::PhotosAsset> {
        const auto it = items.constFind(id);
        if (it == items.cend()) return std::nullopt;
        return *it;
    }};
    QHash<QString, library::PhotosAsset> items;
    std::vector<QSet<QString>> reports;
};

TEST_F(DetailImagePhotosObserverTest, ReportsOnlyWatchedRecordedItemsThatChangedOrWent) {
    for (const QString& id : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")}) {
        items.insert(id, photosItem(id));
    }
    observer.setWatched({QStringLiteral("photos://A"), QStringLiteral("photos://B"), QStringLiteral("photos://C")});
    for (const QString& id : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")}) {
        observer.record(items.value(id));
    }

    observer.photoLibraryDidChange();
    EXPECT_TRUE(reports.empty()) << "nothing changed";

    items.insert(QStringLiteral("A"), photosItem(QStringLiteral("A"), 100, 100)); // edited
    items.remove(QStringLiteral("B"));                                            // deleted
    items[QStringLiteral("C")].contentRevision = QStringLiteral("rewritten");     // same date and size, new content
    items.insert(QStringLiteral("D"), photosItem(QStringLiteral("D"), 100, 100)); // edited, never watched
    observer.photoLibraryDidChange();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0],
              QSet<QString>({QStringLiteral("photos://A"), QStringLiteral("photos://B"), QStringLiteral("photos://C")}));

    // The edited items are remembered as they are now and the deleted one is forgotten: no second report.
    observer.photoLibraryDidChange();
    EXPECT_EQ(reports.size(), 1u);

    // Leaving the watch list forgets C.
    observer.setWatched({QStringLiteral("photos://A")});
    items.insert(QStringLiteral("C"), photosItem(QStringLiteral("C"), 100, 100));
    observer.photoLibraryDidChange();
    EXPECT_EQ(reports.size(), 1u);

    // Without a callback a change is noticed and nobody is told.
    observer.setChanged({});
    items.insert(QStringLiteral("A"), photosItem(QStringLiteral("A"), 200, 100));
    observer.photoLibraryDidChange();
    EXPECT_EQ(reports.size(), 1u);
}

} // namespace
} // namespace glimmerdeck::ui::rigs
