/*
 * Checks the toolbar's search section in two ways: its static rules are called with hand-made
 * inputs, and a whole section is run between a real bar and a launched scene. Two texts matter
 * throughout, the draft that follows the typing and the submitted text that Return makes of it;
 * status and tooltip are derived from them together with the state of the work and the view.
 * Searches finish later through the event loop, so the scene tests wait for their results.
 */
#include "ui/window/ContentToolbarSearchSection.h"

#include "ui/models/SceneModelRig.h"

#include "support/RecordingLaunchTiming.h"
#include "support/TestImages.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace glimmerdeck::ui {
namespace {

using Inputs = ContentToolbarSearchSection::Inputs;
using Status = ToolbarSearchBar::Status;
using library::ViewMode;

// A settled starting point: search is enabled and no work is set, so a case changes only what it
// is about.
Inputs toolbarSectionInputs(const char* searchText, qsizetype displayed) {
    Inputs inputs;
    inputs.isEnabled = true;
    inputs.placeholder = QStringLiteral("Search by text, topic, or appearance");
    inputs.searchText = QString::fromUtf8(searchText);
    // With equal texts Return would change nothing, which keeps the tooltip from asking for it.
    inputs.draftSearchText = inputs.searchText;
    inputs.displayedCount = displayed;
    return inputs;
}

TEST(ContentToolbarSearchSectionRulesTest, TheStatusComesFromTheFirstRuleThatHolds) {
    // Takes the inputs by value, so one row's change never reaches `submitted` or another row.
    const auto with = [](Inputs inputs, const std::function<void(Inputs&)>& change) {
        change(inputs);
        return inputs;
    };
    const Inputs submitted = toolbarSectionInputs("invoice", 12);
    // The rules in order: disabled, blank text, pending, refining, then the number of results. The
    // disabled row is idle in spite of its 12 results, and the row with both flags is pending.
    // Setup work counts only when nothing is shown: 0 results become pending, while 12 stay
    // results(12).
    const struct {
        const char* name;
        Inputs inputs;
        Status expected;
    } cases[] = {
        {"results", submitted, Status::results(12)},
        {"disabled", with(submitted, [](Inputs& i) { i.isEnabled = false; }), Status::idle()},
        {"nothing submitted", toolbarSectionInputs("", 12), Status::idle()},
        {"only white space", toolbarSectionInputs(" \n\t", 0), Status::idle()},
        {"pending", with(submitted, [](Inputs& i) { i.isSearchPending = true; }), Status::pending()},
        {"pending before refining", with(submitted, [](Inputs& i) { i.isSearchPending = i.isRefiningVisualResults = true; }),
         Status::pending()},
        {"refining", with(submitted, [](Inputs& i) { i.isRefiningVisualResults = true; }), Status::refining()},
        {"none shown, setup running", with(toolbarSectionInputs("invoice", 0), [](Inputs& i) { i.hasSetupWork = true; }),
         Status::pending()},
        {"none shown", toolbarSectionInputs("invoice", 0), Status::empty()},
        {"setup running, results shown", with(submitted, [](Inputs& i) { i.hasSetupWork = true; }), Status::results(12)},
        {"one", toolbarSectionInputs("x", 1), Status::results(1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ContentToolbarSearchSection::searchStatus(c.inputs), c.expected);
    }
}

TEST(ContentToolbarSearchSectionRulesTest, TheTooltipSaysWhatReturnWouldDoOrWhereTheSearchLooks) {
    const auto in = [](const char* submitted, const char* draft, ViewMode mode, bool enabled = true,
                       bool setupWork = false) {
        Inputs inputs = toolbarSectionInputs(submitted, 3);
        inputs.draftSearchText = QString::fromUtf8(draft);
        inputs.viewMode = mode;
        inputs.isEnabled = enabled;
        inputs.hasSetupWork = setupWork;
        inputs.photosLibraryName = QStringLiteral("Screenshots");
        return inputs;
    };
    // The path ends in a slash, so the last part of the URL is empty; the tooltip must name the
    // folder all the same.
    const ViewMode folder = ViewMode::folder(QUrl::fromLocalFile(QStringLiteral("/home/me/Work Shots/")));
    // The rules in order: a disabled search shows its placeholder even over a draft, a draft that
    // differs from the submitted text asks for Return, setup work gives its hint, and only then
    // does the view decide. A blank draft over "dog" offers to clear the search.
    const struct {
        Inputs inputs;
        const char* expected;
    } cases[] = {
        {in("", "cat", ViewMode::allScreenshots(), false), "Search by text, topic, or appearance"},
        {in("dog", "cat", ViewMode::allScreenshots()), "Press Return to search"},
        {in("", "cat", ViewMode::allScreenshots()), "Press Return to search"},
        {in("dog", "", ViewMode::allScreenshots()), "Press Return to clear the current search"},
        {in("dog", "  ", ViewMode::allScreenshots()), "Press Return to clear the current search"},
        // Only trimmed texts are compared.
        {in("dog", " dog ", ViewMode::allScreenshots(), true, true), "Search now; results will improve as setup finishes"},
        {in("", "", folder), "Search screenshots in Work Shots"},
        {in("", "", ViewMode::photosLibrary()), "Search screenshots in Screenshots"},
        {in("", "", ViewMode::allScreenshots()), "Search all screenshots"},
        {in("", "", ViewMode::recent()), "Search all screenshots"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(ContentToolbarSearchSection::helpText(c.inputs), QString::fromUtf8(c.expected));
    }
}

TEST(ContentToolbarSearchSectionRulesTest, TheScopeChipNamesTheFolderOrThePhotoLibrarysFolder) {
    const QString library = QStringLiteral("Screenshots");
    const auto folder = ContentToolbarSearchSection::scopeFor(
        ViewMode::folder(QUrl::fromLocalFile(QStringLiteral("/home/me/Shots"))), library);
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(folder->title, QStringLiteral("Shots"));
    EXPECT_EQ(folder->systemImage, QStringLiteral("folder"));
    // The scope carries the measured width of its own title, so it has to agree with what the bar
    // measures for the same text.
    EXPECT_DOUBLE_EQ(folder->chipContentWidth, ToolbarSearchBar::measureChipContentWidth(QStringLiteral("Shots")));
    const auto photos = ContentToolbarSearchSection::scopeFor(ViewMode::photosLibrary(), library);
    ASSERT_TRUE(photos.has_value());
    EXPECT_EQ(photos->title, library);
    EXPECT_EQ(photos->systemImage, QStringLiteral("photo.on.rectangle.angled"));
    // Views over all screenshots or the recent ones have no scope, and so no chip.
    EXPECT_FALSE(ContentToolbarSearchSection::scopeFor(ViewMode::allScreenshots(), library).has_value());
    EXPECT_FALSE(ContentToolbarSearchSection::scopeFor(ViewMode::recent(), library).has_value());
}

// The section over a real scene: the bar's field drives the window's search view model and shows
// what its search finds.
class ContentToolbarSearchSectionTest : public test::SceneModelRig {
protected:
    // The files are written before the launch so that it finds all three. The check is an EXPECT
    // because a fatal assertion cannot be used in a function that returns a value.
    MainWindowSceneModel& launchedScene() {
        writeInvoiceShots();
        EXPECT_TRUE(launchOverShots(3));
        return *model;
    }
    // Turns the event loop at every poll, since the status changes only as queued work is run.
    // False means that the status was not reached in time.
    bool waitForStatus(const ToolbarSearchBar& bar, Status status) {
        return glimmerdeck::test::waitUntil([&] {
            turns();
            return bar.status() == status;
        });
    }
};

TEST_F(ContentToolbarSearchSectionTest, TypingAndReturnSearchAndTheBarShowsWhatWasFound) {
    auto& scene = launchedScene();
    ToolbarSearchBar bar;
    const auto launchTiming = std::make_shared<glimmerdeck::test::RecordingLaunchTiming>();
    // Works on the bar and the scene by reference, so it is declared after the bar and destroyed
    // before it.
    ContentToolbarSearchSection section(bar, scene, launchTiming);
    section.setSearchEnabled(true);
    section.setPlaceholder(QStringLiteral("Search by text, topic, or appearance"));
    EXPECT_EQ(bar.status(), Status::idle());
    EXPECT_EQ(bar.toolTip(), QStringLiteral("Search all screenshots"));

    QTest::keyClicks(bar.searchField(), QStringLiteral("invoice"));
    EXPECT_EQ(scene.searchViewModel().draftSearchText(), QStringLiteral("invoice"));
    // Each keystroke changed the draft once.
    EXPECT_EQ(launchTiming->phases, std::vector<LaunchPhase>(7, LaunchPhase::searchFieldTextChanged));
    EXPECT_EQ(bar.toolTip(), QStringLiteral("Press Return to search"));
    QTest::keyClick(bar.searchField(), Qt::Key_Return);
    // The submitted text is there as soon as Return is handled; the results are not, so the status
    // has to be waited for.
    EXPECT_EQ(scene.searchViewModel().searchText(), QStringLiteral("invoice"));
    // Two of the three files match; the message gives the status that was reached instead.
    ASSERT_TRUE(waitForStatus(bar, Status::results(2))) << int(bar.status().kind) << " " << bar.status().count;
    EXPECT_TRUE(bar.hasActiveSubmittedSearch());
    EXPECT_EQ(bar.toolTip(), QStringLiteral("Search all screenshots"));

    // The clear button ends the search and the whole library shows again.
    bar.clearAction()->trigger();
    EXPECT_EQ(scene.searchViewModel().searchText().trimmed(), QString());
    ASSERT_TRUE(waitForStatus(bar, Status::idle()));
    // An idle status says only that no search is submitted. The grid is filled again separately,
    // so it gets its own wait.
    EXPECT_TRUE(glimmerdeck::test::waitUntil([&] {
        turns();
        return gridIDs().size() == 3;
    }));
}

TEST_F(ContentToolbarSearchSectionTest, ADisabledSearchDropsTypingAndShowsThePlaceholderAsItsTooltip) {
    auto& scene = launchedScene();
    ToolbarSearchBar bar;
    // Not enabled by the test, so this section starts with search disabled.
    ContentToolbarSearchSection section(bar, scene);
    section.setPlaceholder(QStringLiteral("Preparing search…"));
    // Set through the view model and not by typing. Being disabled blocks input from the field,
    // but the bar still shows the draft held by the model.
    scene.searchViewModel().draftTextDidChange(QStringLiteral("held"));
    EXPECT_EQ(bar.text(), QStringLiteral("held"));
    EXPECT_EQ(bar.searchField()->text(), QStringLiteral("held"));
    EXPECT_FALSE(bar.isSearchEnabled());
    EXPECT_EQ(bar.toolTip(), QStringLiteral("Preparing search…"));
    // If the field took these keys, the draft would become "heldx" and Return would submit it.
    QTest::keyClicks(bar.searchField(), QStringLiteral("x"));
    QTest::keyClick(bar.searchField(), Qt::Key_Return);
    EXPECT_EQ(scene.searchViewModel().draftSearchText(), QStringLiteral("held"));
    EXPECT_EQ(scene.searchViewModel().searchText(), QString());

    // A folder view names its folder once search is available; setup work changes the hint.
    section.setSearchEnabled(true);
    // The draft has to be emptied first: "held" differs from the empty submitted text, so the
    // tooltip would ask for Return and never name the folder.
    scene.searchViewModel().draftTextDidChange(QString());
    scene.setViewMode(ViewMode::folder(QUrl::fromLocalFile(shots)));
    EXPECT_EQ(bar.toolTip(), QStringLiteral("Search screenshots in Shots"));
    // Now the setup hint goes before the folder's name, in the same view with the same texts.
    section.setHasSetupWork(true);
    EXPECT_EQ(bar.toolTip(), QStringLiteral("Search now; results will improve as setup finishes"));
}

} // namespace
} // namespace glimmerdeck::ui
