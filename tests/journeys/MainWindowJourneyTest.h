#pragma once

#include "journeys/JourneyTest.h"

#include "support/AppCacheDatabase.h"

#include <X11/keysym.h>

#include <exception>
#include <optional>

namespace glimmerdeck::journeys {

// Where a person clicks in the main window, from the top-left corner of its client area (1280×800 as
// the window manager places it). A menu's items are found from the menu's own corner (clickMenuItem).
namespace places {
inline constexpr QPoint kSearchField{493, 34};
inline constexpr QPoint kFirstCell{400, 130};
inline constexpr QPoint kSecondCell{633, 130};
inline constexpr QPoint kThirdCell{866, 130};
inline constexpr QPoint kFourthCell{1099, 130};
inline constexpr QPoint kFirstCellMenuButton{497, 83};
// An empty spot low in the sidebar: light, and dimmed while the detail view is open (below the view,
// however wide its side panel makes it).
inline constexpr QPoint kSidebarSpot{40, 722};
} // namespace places

// The question before a photo-library screenshot goes to the Trash, and the Settings window.
inline const QString kTrashQuestion = QStringLiteral("Move Screenshot to Trash?");
inline const QString kSettings = QStringLiteral("Settings");

// The main window of a home whose set-up is finished, watched through what it draws.
class MainWindowJourneyTest : public JourneyTest {
protected:
    // The app on a home whose person has met the naming introduction and has what `beforeLaunch` puts there.
    void startSetUp(test::AppHome::Options options = {.screenshotCount = 6}, const std::function<void()>& beforeLaunch = {}) {
        startApp(options, [&] {
            markNamingIntroductionSeen();
            if (beforeLaunch) beforeLaunch();
        });
        ASSERT_TRUE(windowShown(kMainWindow));
        ASSERT_TRUE(focused(kMainWindow));
        mainCorner = screen->window(kMainWindow)->topLeft();
    }
    bool detailShown() const { return greyIn(kMainWindow, places::kSidebarSpot) < 200; }
    // A screenshot's cell is drawn white; the gallery's background is not.
    bool cellShownAt(QPoint offset) const { return greyIn(kMainWindow, offset) > 250; }
    // A click at `offset` from the main window's corner, on whatever is open there (a menu).
    void clickOverMain(QPoint offset) {
        ASSERT_TRUE(windowShown(kMainWindow));
        pointer->click(mainCorner + offset);
        ASSERT_TRUE(healthy());
    }
    // The menu just asked for: a pop-up window carrying the app's name, smaller than the main window.
    std::optional<QRect> popUp() const {
        for (const auto& [title, frame] : screen->windows())
            if (title == kMainWindow && frame.width() < 600) return frame;
        return std::nullopt;
    }
    // A click on the item at `inMenu` from the top-left corner of the menu just asked for, once that menu
    // is on screen and holds still (where it opens depends on where the view stood when it was asked for).
    void clickMenuItem(QPoint inMenu) {
        ASSERT_TRUE(eventually([&] { return popUp().has_value(); }, std::chrono::seconds(20))) << "no menu opened";
        waitForStillScreen(std::chrono::seconds(3));
        pointer->click(popUp()->topLeft() + inMenu);
        ASSERT_TRUE(healthy());
    }
    // Types `text` into the search field and presses Return until `found` holds: the field takes text
    // only once it is ready, which the window shows a moment after the library knows.
    testing::AssertionResult searchFor(const QString& text, const std::function<bool()>& found) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            clickIn(kMainWindow, places::kSearchField);
            press({XK_Control_L, XK_a});
            press({XK_BackSpace});
            if (!keyboard->typeText(text)) return testing::AssertionFailure() << "no keys type " << text.toStdString();
            press({XK_Return});
            if (eventually(found, std::chrono::seconds(10))) return testing::AssertionSuccess();
        }
        return testing::AssertionFailure() << "searching for \"" << text.toStdString() << "\" never showed what it should";
    }
    // The pointer rests at `offset` in the main window, as a person's hand before a click.
    void hoverOverMain(QPoint offset) {
        pointer->moveTo(mainCorner + offset);
        waitForStillScreen(std::chrono::seconds(3));
    }
    // The window animates as views open, close and change: a person clicks once it holds still.
    void clickWhenStill(QPoint offset) {
        waitForStillScreen(std::chrono::seconds(3));
        clickIn(kMainWindow, offset);
    }

    std::size_t recognisedTexts() const {
        try {
            return test::AppCacheDatabase(home->cacheDatabase()).texts().size();
        } catch (const std::exception&) {
            return 0; // not made yet
        }
    }
    bool allTextRecognised() const { return recognisedTexts() == home->screenshots().size(); }

    QPoint mainCorner;
};

} // namespace glimmerdeck::journeys
