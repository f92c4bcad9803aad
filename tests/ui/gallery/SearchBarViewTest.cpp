/*
 * Checks the search bar first on its own and then wired to a selection. The early tests push state
 * straight into a SearchBarView and read back what it shows. The fixture tests put a SearchSection
 * in between, so a change of selection reaches the bar, and the bar's Cancel and Rename clicks act
 * back on the selection and on the renaming callback. Each test shows the bar before it reads
 * visibility or clicks, because a child of a hidden window never counts as visible.
 */
#include "ui/gallery/SearchBarView.h"
#include "ui/gallery/SearchSection.h"

#include "library/CustomAsset.h"
#include "library/PhotosAsset.h"
#include "ui/models/SelectionViewModel.h"
#include "ui/widgets/ActivitySpinner.h"
#include "ui/widgets/SymbolLabel.h"

#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace glimmerdeck::ui {
namespace {

using library::ScreenshotSource;
using library::ScreenshotSourceSet;

// The path goes in twice, as the asset's first argument and as its local file URL; the rename test
// compares against these URLs.
ScreenshotSource searchBarFile(const QString& path) {
    return ScreenshotSource(library::CustomAsset(path, QUrl::fromLocalFile(path), std::nullopt, 100, std::nullopt));
}

// Built from an identifier with no file URL, so a selection of this alone gives rename nothing to
// work on.
ScreenshotSource searchBarPhoto(const QString& localIdentifier) {
    return ScreenshotSource(library::PhotosAsset{localIdentifier, std::nullopt, 40, 30});
}

TEST(SearchBarViewTest, TheSearchDisplayShowsTheQueryOrThePlaceholderAndTheBackgroundSpinner) {
    SearchBarView bar;
    bar.show();
    auto* spinner = bar.findChild<ActivitySpinner*>();
    ASSERT_NE(spinner, nullptr);
    EXPECT_EQ(spinner->accessibleName(), QStringLiteral("Searching in background"));
    const struct {
        SearchBarPresentation presentation;
        const char* shown;
        bool spins;
    } cases[] = {
        {{QString(), false}, "Search screenshots", false},
        {{QStringLiteral("invoice"), false}, "invoice", false},
        {{QStringLiteral("   "), true}, "   ", true},
        {{QString(), true}, "Search screenshots", true},
    };
    // One bar runs through all the cases, so each also tests the change from the one before. Three
    // blanks are shown as a query, since only an empty string brings the placeholder; the last
    // case returns to the placeholder while the spinner keeps running.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        bar.setPresentation(c.presentation);
        EXPECT_FALSE(bar.showsSelectionBar());
        EXPECT_EQ(bar.shownQueryText(), QString::fromUtf8(c.shown));
        EXPECT_EQ(spinner->isVisible(), c.spins);
    }
}

TEST(SearchBarViewTest, TheSelectionBarCountsAndItsButtonsSayWhatTheyDo) {
    SearchBarView bar;
    bar.show();
    bar.setSelectedCount(1);
    EXPECT_TRUE(bar.showsSelectionBar());
    EXPECT_EQ(bar.selectedCountText(), QStringLiteral("1 Selected"));
    bar.setSelectedCount(27);
    EXPECT_EQ(bar.selectedCountText(), QStringLiteral("27 Selected"));
    const struct {
        QToolButton* button;
        const char* toolTip;
        const char* name;
    } buttons[] = {
        {bar.renameButton(), "Rename Selected Screenshots", "Rename selected screenshots"},
        {bar.shareButton(), "Share Selected", "Share selected screenshots"},
        {bar.deleteButton(), "Delete Selected", "Delete selected screenshots"},
    };
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.name);
        EXPECT_EQ(b.button->toolTip(), QString::fromUtf8(b.toolTip));
        EXPECT_EQ(b.button->accessibleName(), QString::fromUtf8(b.name));
        EXPECT_FALSE(b.button->icon().isNull());
    }
    EXPECT_EQ(bar.cancelButton()->text(), QStringLiteral("Cancel"));

    QSignalSpy share(&bar, &SearchBarView::shareRequested);
    QSignalSpy remove(&bar, &SearchBarView::deleteRequested);
    // mouseClick delivers press and release before it returns, so the spies can be read without
    // running the event loop.
    QTest::mouseClick(bar.shareButton(), Qt::LeftButton);
    QTest::mouseClick(bar.deleteButton(), Qt::LeftButton);
    EXPECT_EQ(share.count(), 1);
    EXPECT_EQ(remove.count(), 1);
    // The bar stays as it was: what share and delete do is the host's.
    EXPECT_TRUE(bar.showsSelectionBar());
    // A count of zero is what switches back to the search display; there is no separate call for
    // it.
    bar.setSelectedCount(0);
    EXPECT_FALSE(bar.showsSelectionBar());
}

// Each test builds its own SearchSection, with or without the renaming callbacks. As a local it is
// destroyed before the bar and selection it was given, which belong to the fixture.
class SearchSectionTest : public ::testing::Test {
protected:
    // Control-clicks add to what is already selected, so a second call builds on the first: one
    // pick, then two more, gives 3. A failed ASSERT returns from this helper only, and the calling
    // test carries on with fewer items selected.
    void select(const QList<ScreenshotSource>& picks) {
        for (const auto& pick : picks) {
            const auto index = library.indexOf(pick);
            ASSERT_TRUE(index.has_value());
            selection.handleClick(pick, qsizetype(*index), library, Qt::ControlModifier);
        }
    }

    const ScreenshotSource a = searchBarFile(QStringLiteral("/shots/a.png"));
    const ScreenshotSource p = searchBarPhoto(QStringLiteral("P1"));
    const ScreenshotSource b = searchBarFile(QStringLiteral("/shots/b.png"));
    const ScreenshotSource c = searchBarFile(QStringLiteral("/shots/c.png"));
    // Reads a, p, b and c, so it must stay declared after them. The photo sits between files to
    // show that rename skips it without disturbing the order of the rest.
    ScreenshotSourceSet library = [this] {
        ScreenshotSourceSet list;
        for (const auto& shot : {a, p, b, c}) list.append(shot);
        return list;
    }();
    SelectionViewModel selection;
    SearchBarView bar;
    QList<QList<QUrl>> renamed;
    // The first callback returns the library as it stands when called; the second records each
    // rename request as one list of URLs.
    SearchSection::Renaming renaming{[this] { return library; },
                                     [this](const QList<QUrl>& files) { renamed.append(files); }};
};

TEST_F(SearchSectionTest, TheBarFollowsTheSelectionAndCancelEmptiesIt) {
    SearchSection section(bar, selection, renaming);
    bar.show();
    EXPECT_FALSE(bar.showsSelectionBar());
    EXPECT_EQ(bar.shownQueryText(), QStringLiteral("Search screenshots"));
    select({a});
    EXPECT_TRUE(bar.showsSelectionBar());
    EXPECT_EQ(bar.selectedCountText(), QStringLiteral("1 Selected"));
    select({b, p});
    EXPECT_EQ(bar.selectedCountText(), QStringLiteral("3 Selected"));
    // The click has to empty the selection itself, not just the display, so both are checked.
    QTest::mouseClick(bar.cancelButton(), Qt::LeftButton);
    EXPECT_TRUE(selection.selectedItems().isEmpty());
    EXPECT_FALSE(bar.showsSelectionBar());
    // Emptied any other way, the search display comes back too.
    select({a});
    selection.clearSelection();
    EXPECT_FALSE(bar.showsSelectionBar());
}

TEST_F(SearchSectionTest, RenameShowsForSelectedFilesAndNamesThemInLibraryOrder) {
    SearchSection section(bar, selection, renaming);
    bar.show();
    select({p});
    EXPECT_TRUE(bar.showsSelectionBar());
    EXPECT_FALSE(bar.renameButton()->isVisible());
    select({c, a});
    ASSERT_TRUE(bar.renameButton()->isVisible());
    // The selection was clicked together as p, c, a. The library order is a, p, b, c, so the
    // callback gets a and then c, with the photo left out.
    QTest::mouseClick(bar.renameButton(), Qt::LeftButton);
    ASSERT_EQ(renamed.size(), 1);
    EXPECT_EQ(renamed[0], (QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/shots/a.png")),
                                       QUrl::fromLocalFile(QStringLiteral("/shots/c.png"))}));

    // While a naming run applies, rename is off and share and delete stay on.
    section.setRenamerApplying(true);
    EXPECT_FALSE(bar.renameButton()->isEnabled());
    EXPECT_TRUE(bar.shareButton()->isEnabled());
    EXPECT_TRUE(bar.deleteButton()->isEnabled());
    // A disabled button ignores the click, so the list still holds only the earlier request.
    QTest::mouseClick(bar.renameButton(), Qt::LeftButton);
    EXPECT_EQ(renamed.size(), 1);
    section.setRenamerApplying(false);
    EXPECT_TRUE(bar.renameButton()->isEnabled());
}

TEST_F(SearchSectionTest, WithoutRenamingWiredTheRenameButtonNeverShows) {
    SearchSection section(bar, selection);
    bar.show();
    // Two files would be enough to show Rename in the test above; the only difference is the
    // constructor argument left out here.
    select({a, b});
    EXPECT_TRUE(bar.showsSelectionBar());
    EXPECT_FALSE(bar.renameButton()->isVisible());
}

} // namespace
} // namespace glimmerdeck::ui
