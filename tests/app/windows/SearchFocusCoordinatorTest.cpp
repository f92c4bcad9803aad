/*
 * Checks when a SearchFocusCoordinator moves the focus to its registered search field and when it
 * keeps a request pending. Each test builds its own coordinator and small windows and reads the
 * window's focusWidget(), which tells where the focus sits inside that window. A request is
 * honoured at once if the registered field is enabled and its window shown; otherwise it waits
 * until a later registration, update or focusIfPending() finds the field ready. Resigning is the
 * way back, and its result says whether the focus was really given up.
 */
#include "app/windows/SearchFocusCoordinator.h"

#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace glimmerdeck::app {
namespace {

// A main window with a search field and another control.
struct SearchWindow {
    SearchWindow() {
        // The layout is set on the window first, so addWidget() makes both controls children of
        // the window, which then deletes them.
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(field);
        layout->addWidget(other);
    }
    void show() {
        window.show();
        window.activateWindow();
    }
    QWidget window;
    QLineEdit* field = new QLineEdit;
    QPushButton* other = new QPushButton(QStringLiteral("Other"));
};

TEST(SearchFocusCoordinatorTest, ARequestWhileTheWindowIsOpenFocusesAtOnce) {
    SearchFocusCoordinator coordinator;
    SearchWindow main;
    main.show();
    main.other->setFocus();
    coordinator.registerSearchField(main.field);
    // Registering without an earlier request must leave the focus where the user put it.
    EXPECT_EQ(main.window.focusWidget(), main.other);
    coordinator.requestFocus();
    EXPECT_EQ(main.window.focusWidget(), main.field);
    EXPECT_FALSE(coordinator.hasPendingFocusRequest());
}

TEST(SearchFocusCoordinatorTest, ARequestForADisabledFieldWaitsForTheFirstUpdateAfterItIsEnabled) {
    SearchFocusCoordinator coordinator;
    SearchWindow main;
    main.show();
    main.other->setFocus();
    main.field->setEnabled(false);
    coordinator.registerSearchField(main.field);
    coordinator.requestFocus();
    EXPECT_TRUE(coordinator.hasPendingFocusRequest());
    // An update that finds the field still disabled must not use up the request, or the later one
    // would have nothing to honour.
    coordinator.updateSearchField(main.field);
    EXPECT_TRUE(coordinator.hasPendingFocusRequest());
    EXPECT_EQ(main.window.focusWidget(), main.other);

    main.field->setEnabled(true);
    EXPECT_TRUE(coordinator.hasPendingFocusRequest()) << "enabling alone honours nothing";
    coordinator.updateSearchField(main.field);
    EXPECT_FALSE(coordinator.hasPendingFocusRequest());
    EXPECT_EQ(main.window.focusWidget(), main.field);
}

TEST(SearchFocusCoordinatorTest, ARequestBeforeTheWindowExistsIsHonouredWhenItIsPresented) {
    SearchFocusCoordinator coordinator;
    coordinator.requestFocus();
    EXPECT_TRUE(coordinator.hasPendingFocusRequest());

    SearchWindow main;
    coordinator.registerSearchField(main.field); // built, not yet on screen
    EXPECT_TRUE(coordinator.hasPendingFocusRequest());
    main.show();
    // The field was registered while hidden, which left the request pending; once the window is
    // shown this call tries again.
    coordinator.focusIfPending(); // the window's presentation
    EXPECT_FALSE(coordinator.hasPendingFocusRequest());
    EXPECT_EQ(main.window.focusWidget(), main.field);
}

TEST(SearchFocusCoordinatorTest, ARequestBeforeTheWindowExistsIsHonouredByARegistrationInAShownWindow) {
    SearchFocusCoordinator coordinator;
    coordinator.requestFocus();
    SearchWindow main;
    main.show();
    coordinator.registerSearchField(main.field);
    EXPECT_FALSE(coordinator.hasPendingFocusRequest());
    EXPECT_EQ(main.window.focusWidget(), main.field);
}

TEST(SearchFocusCoordinatorTest, ANewControlTakesLaterRequestsAndAGoneOneKeepsThemPending) {
    SearchFocusCoordinator coordinator;
    SearchWindow first;
    SearchWindow second;
    first.show();
    second.show();
    coordinator.registerSearchField(first.field);
    // The coordinator follows one field at a time, so this registration replaces the first
    // window's field.
    coordinator.registerSearchField(second.field);
    coordinator.requestFocus();
    EXPECT_EQ(second.window.focusWidget(), second.field);
    EXPECT_NE(first.window.focusWidget(), first.field);

    // Deletes the field while its window lives on. The coordinator must then report null instead
    // of a dangling pointer, and a new request has to wait for another field.
    delete second.field;
    second.field = nullptr;
    EXPECT_EQ(coordinator.searchField(), nullptr);
    coordinator.requestFocus();
    EXPECT_TRUE(coordinator.hasPendingFocusRequest());
}

TEST(SearchFocusCoordinatorTest, ResigningTakesTheFocusOnlyFromTheFieldInItsOwnWindow) {
    SearchFocusCoordinator coordinator;
    SearchWindow main;
    SearchWindow elsewhere;
    main.show();
    coordinator.registerSearchField(main.field);
    coordinator.requestFocus();
    QTest::keyClicks(main.field, QStringLiteral("invoice")); // the user is typing

    // Neither a null window nor one that does not hold the registered field may disturb the user's
    // typing.
    EXPECT_FALSE(coordinator.resignSearchFocus(nullptr));
    EXPECT_FALSE(coordinator.resignSearchFocus(&elsewhere.window));
    EXPECT_EQ(main.window.focusWidget(), main.field);

    EXPECT_TRUE(coordinator.resignSearchFocus(&main.window));
    EXPECT_NE(main.window.focusWidget(), main.field);
    EXPECT_FALSE(main.field->hasFocus());
    // Resigning gives up only the focus; the typed text stays.
    EXPECT_EQ(main.field->text(), QStringLiteral("invoice"));

    // With the focus on another control in the same window, resigning reports false and must not
    // clear that control's focus.
    main.other->setFocus();
    EXPECT_FALSE(coordinator.resignSearchFocus(&main.window)) << "the field has no focus to give up";
    EXPECT_EQ(main.window.focusWidget(), main.other);
}

TEST(SearchFocusCoordinatorTest, ResigningLeavesAPendingRequestPending) {
    SearchFocusCoordinator coordinator;
    SearchWindow main;
    // Disabled before the request is made, so the request cannot be honoured and is still pending
    // when resigning is tried.
    main.field->setEnabled(false);
    main.show();
    coordinator.registerSearchField(main.field);
    coordinator.requestFocus();
    EXPECT_FALSE(coordinator.resignSearchFocus(&main.window));
    EXPECT_TRUE(coordinator.hasPendingFocusRequest());
}

} // namespace
} // namespace glimmerdeck::app
