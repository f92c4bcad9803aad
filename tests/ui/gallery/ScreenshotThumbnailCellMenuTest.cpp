// The gallery cell's action menu and the naming availability it shows: the items per kind of
// screenshot and state, what each item calls, and the rename item following a rename that applies.
#include "ui/gallery/ScreenshotThumbnailCellMenu.h"

#include <QAction>
#include <QLabel>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace glimmerdeck::ui::test {
namespace {

using State = ScreenshotThumbnailCellMenu::State;
using Availability = ScreenshotNamingAvailability;

// The menu as rows: "---" for a separator, a "(disabled)" mark on a row that cannot be chosen.
std::vector<std::string> cellMenuRows(const QMenu& menu) {
    std::vector<std::string> rows;
    for (const QAction* action : menu.actions()) {
        // A separator is a QAction too, so it is sorted out first; otherwise it would add a row
        // made of its own text instead of the dashes.
        if (action->isSeparator()) {
            rows.push_back("---");
            continue;
        }
        // The mark is joined to the label, so comparing one list of strings checks the wording,
        // the order and the enabled state of the rows together.
        rows.push_back(action->text().toStdString() + (action->isEnabled() ? "" : " (disabled)"));
    }
    return rows;
}

// Gives the first item whose whole text equals `text`, or null when there is none. It compares the
// bare text, without the mark that `cellMenuRows` adds, and the pointer belongs to the menu, so it
// is good only while the menu lives.
QAction* cellMenuItem(const QMenu& menu, const QString& text) {
    for (QAction* action : menu.actions()) {
        if (action->text() == text) return action;
    }
    return nullptr;
}

// Every action wired, each doing nothing.
ScreenshotThumbnailCellMenu::Actions cellMenuActionsDoingNothing() {
    // The braces fill the seven callbacks by position. None is empty, so a row that is disabled in
    // a menu built from these is disabled by its state and not for want of an action.
    const auto nothing = [] {};
    return {nothing, nothing, nothing, nothing, nothing, nothing, nothing};
}

// Written as `cellMenuRows` returns it, mark included. The mark with its leading space is 11
// characters long, which is what the click test below cuts off to get back to the item's real
// text.
const std::string kCellMenuNoModel = "This build of Glimmerdeck has no on-device language model. (disabled)";

TEST(ScreenshotThumbnailCellMenuTest, ListsTheItemsOfEachKindOfScreenshotInOrder) {
    // The state's braces hold, in order: `isFile`, `canRename`, whether a rename applies now,
    // whether the screenshot is hidden, and the naming availability. Photos rows have `canRename`
    // set and still expect no rename item, because being a file is needed as well.
    const struct {
        const char* name;
        State state;
        std::vector<std::string> rows;
    } cases[] = {
        {"Photos screenshot", {false, true, false, false, Availability::deviceNotEligible},
         {"Open", "---", "Copy Text", "Share…", "---", "Hide from Library", "Delete…"}},
        {"hidden Photos screenshot", {false, true, false, true, Availability::deviceNotEligible},
         {"Open", "---", "Copy Text", "Share…", "---", "Show in Library", "Delete…"}},
        {"file in a window that renames", {true, true, false, false, Availability::deviceNotEligible},
         {"Open", "---", "Copy Text", "Share…", "Rename Screenshots", kCellMenuNoModel, "Show in Folder", "---",
          "Hide from Library", "Delete…"}},
        {"file while a rename applies", {true, true, true, false, Availability::deviceNotEligible},
         {"Open", "---", "Copy Text", "Share…", "Rename Screenshots (disabled)", kCellMenuNoModel, "Show in Folder", "---",
          "Hide from Library", "Delete…"}},
        {"file in a window that cannot rename", {true, false, false, true, Availability::deviceNotEligible},
         {"Open", "---", "Copy Text", "Share…", "Show in Folder", "---", "Show in Library", "Delete…"}},
        {"file with a model ready", {true, true, false, false, Availability::available},
         {"Open", "---", "Copy Text", "Share…", "Rename Screenshots", "Show in Folder", "---", "Hide from Library",
          "Delete…"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ScreenshotThumbnailCellMenu menu(c.state, cellMenuActionsDoingNothing());
        EXPECT_EQ(cellMenuRows(menu), c.rows);
        // `renameAction()` is null exactly when the rename row is absent. While a rename applies
        // the item still exists, only disabled, so the pointer must not be null in that case.
        EXPECT_EQ(menu.renameAction() != nullptr, c.state.isFile && c.state.canRename);
    }
}

// A window that cannot do something yet offers its item disabled, in its place.
TEST(ScreenshotThumbnailCellMenuTest, AnItemWithoutItsActionIsDisabled) {
    // Starts from a fully wired set and empties three callbacks. The state allows renaming and a
    // model is available, so an empty callback is the one reason left for a row to be disabled.
    ScreenshotThumbnailCellMenu::Actions actions = cellMenuActionsDoingNothing();
    actions.share = {};
    actions.deleteScreenshot = {};
    actions.rename = {};
    const ScreenshotThumbnailCellMenu menu({true, true, false, false, Availability::available}, actions);
    EXPECT_EQ(cellMenuRows(menu),
              (std::vector<std::string>{"Open", "---", "Copy Text", "Share… (disabled)", "Rename Screenshots (disabled)",
                                        "Show in Folder", "---", "Hide from Library", "Delete… (disabled)"}));
}

TEST(ScreenshotThumbnailCellMenuTest, EachItemCallsItsOwnActionOnly) {
    // A key appears with its first call, so the size of the map is the number of different actions
    // called so far.
    std::map<std::string, int> calls;
    // The inner lambda holds the map by reference and the name by value, so the map has to outlive
    // the menu; it does, being declared first.
    const auto counting = [&](const char* name) { return [&calls, name] { ++calls[name]; }; };
    ScreenshotThumbnailCellMenu::Actions actions{counting("open"),   counting("copyText"),       counting("share"),
                                                 counting("rename"), counting("revealInFolder"), counting("toggleHidden"),
                                                 counting("delete")};
    const ScreenshotThumbnailCellMenu menu({true, true, false, false, Availability::deviceNotEligible}, actions);
    const struct {
        const char* item;
        const char* action;
    } items[] = {{"Open", "open"},         {"Copy Text", "copyText"},        {"Share…", "share"},
                 {"Rename Screenshots", "rename"}, {"Show in Folder", "revealInFolder"}, {"Hide from Library", "toggleHidden"},
                 {"Delete…", "delete"}};
    for (const auto& item : items) {
        SCOPED_TRACE(item.item);
        // The labels hold an ellipsis outside ASCII, so they are decoded as UTF-8 to match the
        // item's text.
        QAction* action = cellMenuItem(menu, QString::fromUtf8(item.item));
        ASSERT_NE(action, nullptr);
        // The whole map is compared and not one counter, so an item that also calls a neighbour's
        // action fails. For "Share…" the map before is open 1, copyText 1, and the expected one
        // adds only share 1.
        const std::map<std::string, int> before = calls;
        action->trigger();
        std::map<std::string, int> expected = before;
        ++expected[item.action];
        EXPECT_EQ(calls, expected);
    }
    // The availability row is text, not an action.
    cellMenuItem(menu, QString::fromStdString(kCellMenuNoModel.substr(0, kCellMenuNoModel.size() - 11)))->trigger();
    // Seven keys, one for each item triggered above. Triggering the disabled availability row must
    // not add an eighth.
    EXPECT_EQ(calls.size(), 7u);
}

TEST(ScreenshotThumbnailCellMenuTest, TheRenameItemFollowsARenameThatStartsOrEndsWhileTheMenuIsOpen) {
    int renames = 0;
    // Only the rename callback is wired; the rename item is the one this test triggers.
    ScreenshotThumbnailCellMenu::Actions actions;
    actions.rename = [&] { ++renames; };
    ScreenshotThumbnailCellMenu menu({true, true, false, false, Availability::deviceNotEligible}, actions);
    ASSERT_NE(menu.renameAction(), nullptr);
    menu.setRenameApplying(true);
    EXPECT_FALSE(menu.renameAction()->isEnabled());
    menu.renameAction()->trigger(); // a disabled action does not fire
    EXPECT_EQ(renames, 0);
    // Ending the rename has to enable the same item with its callback still attached. The final
    // count of 1 also shows that the trigger made while it was disabled was dropped and not kept
    // for later.
    menu.setRenameApplying(false);
    EXPECT_TRUE(menu.renameAction()->isEnabled());
    menu.renameAction()->trigger();
    EXPECT_EQ(renames, 1);

    // Without a rename item there is nothing to follow.
    ScreenshotThumbnailCellMenu photos({false, true, false, false, Availability::deviceNotEligible}, {});
    // `canRename` is set but the screenshot is no file, so the menu has no rename item and the
    // call must cope with a null one.
    photos.setRenameApplying(true);
    EXPECT_EQ(photos.renameAction(), nullptr);
}

TEST(ScreenshotNamingAvailabilityViewTest, SaysWhyNamingCannotUseAModelInTheMenuAndInline) {
    const QString fallback = QStringLiteral("Glimmerdeck can still name screenshots using text it recognizes.");
    // An empty reason stands for a ready model in each of the three checks below: the text itself,
    // the menu rows and the inline view.
    const struct {
        Availability availability;
        QString reason; // empty: available
    } cases[] = {
        {Availability::available, {}},
        {Availability::deviceNotEligible, QStringLiteral("This build of Glimmerdeck has no on-device language model.")},
        {Availability::modelNotEnabled, QStringLiteral("The on-device language model is turned off.")},
        {Availability::modelNotReady, QStringLiteral("The on-device language model isn’t ready yet.")},
        {Availability::unavailable, QStringLiteral("The on-device language model is unavailable for screenshot naming.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason.toStdString());
        EXPECT_EQ(ScreenshotNamingAvailabilityView::reasonText(c.availability), c.reason);

        // A fresh menu for each case, so that its actions are exactly those `addMenuRows` put
        // there.
        QMenu menu;
        ScreenshotNamingAvailabilityView::addMenuRows(menu, c.availability);
        if (c.reason.isEmpty()) {
            EXPECT_TRUE(menu.actions().isEmpty()); // no row, no divider of its own
        } else {
            // Stops the test here if the row is missing, because `front()` on an empty list is
            // undefined.
            ASSERT_EQ(menu.actions().size(), 1);
            EXPECT_EQ(menu.actions().front()->text(), c.reason);
            EXPECT_FALSE(menu.actions().front()->isEnabled());
        }

        const ScreenshotNamingAvailabilityView inline_(c.availability);
        const QList<QLabel*> labels = inline_.findChildren<QLabel*>();
        QStringList shown;
        for (const QLabel* label : labels) {
            // The view is never shown, so `isVisible()` would be false for each label.
            // `isHidden()` is true only for those that were hidden on their own.
            if (!label->isHidden()) shown << label->text();
        }
        if (c.reason.isEmpty()) {
            EXPECT_EQ(shown, QStringList{QStringLiteral("✓ The on-device language model is ready for screenshot naming.")});
        } else {
            EXPECT_EQ(shown, (QStringList{c.reason, fallback}));
        }
    }

    // The view follows a change of availability.
    ScreenshotNamingAvailabilityView view(Availability::modelNotReady);
    // Built as not ready and then switched, so the accessible name checked next must have been
    // renewed by the setter and not just set once on construction.
    view.setAvailability(Availability::available);
    EXPECT_EQ(view.accessibleName(), ScreenshotNamingAvailabilityView::readyText());
}

TEST(ScreenshotNamingAvailabilityViewTest, NamingIsUnavailableWithoutATextRequest) {
    EXPECT_EQ(screenshotNamingAvailability(naming::availableTitleRequests()), Availability::deviceNotEligible);
    naming::ScreenshotTitleRequests withModel;
    // This request would answer with no title, yet its presence is enough for the naming to count
    // as available. The result is compared at once, without awaiting the request.
    withModel.text = [](QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    EXPECT_EQ(screenshotNamingAvailability(withModel), Availability::available);
}

} // namespace
} // namespace glimmerdeck::ui::test
