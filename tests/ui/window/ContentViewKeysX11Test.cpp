// Escape and Delete typed for real, through XTEST on a private X server, into a top-level window with
// the content and the toolbar's search field: in the field they stay the field's (nothing is asked, the
// selection stays, Delete keeps the text); in the gallery Escape clears the selection and Delete asks
// the deletion question. The test runs again as a child of itself on the X server, as the window then
// gets real key events from the display.
#include "ui/window/ContentViewActionsRig.h"

#include "support/EventLoopWait.h"
#include "support/XTestKeyboard.h"
#include "support/XvfbDisplay.h"

#include "ui/gallery/ScreenshotGridView.h"
#include "ui/models/SelectionViewModel.h"
#include "ui/search/ToolbarSearchBar.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QTest>
#include <QToolBar>

namespace glimmerdeck::ui::test {
namespace {

using glimmerdeck::test::waitUntil;

// Set in the child that runs on the X server.
const char* const contentKeysChildVariable = "GLIMMERDECK_TEST_CONTENT_KEYS_CHILD";

constexpr std::uint32_t kEscapeKeysym = 0xff1b;
constexpr std::uint32_t kDeleteKeysym = 0xffff;

class ContentViewKeysX11Test : public ContentViewActionsRig {
protected:
    void SetUp() override {
        if (!qEnvironmentVariableIsSet(contentKeysChildVariable)) GTEST_SKIP() << "run on an X server by ContentViewKeysX11.*";
        ContentViewActionsRig::SetUp();
    }
    void TearDown() override {
        if (qEnvironmentVariableIsSet(contentKeysChildVariable)) ContentViewActionsRig::TearDown();
    }
};

TEST_F(ContentViewKeysX11Test, EscapeAndDeleteAreTheGallerysKeysAndTheSearchFieldKeepsItsOwn) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    glimmerdeck::test::XTestKeyboard keyboard(qgetenv("DISPLAY"));
    ASSERT_TRUE(keyboard.isConnected());
    const auto type = [&](std::uint32_t keysym) {
        const std::uint8_t key = keyboard.keyCodeOf(keysym);
        ASSERT_NE(key, 0) << keysym;
        keyboard.type({key});
    };

    const auto a = pngShot(QStringLiteral("a"));
    const auto b = pngShot(QStringLiteral("b"));
    setLibrary({a, b});
    // Processed: the search field is enabled.
    world->rig.ledger->processedAssetIDs.unite({a.id(), b.id()});
    removalModel();
    QMainWindow window;
    auto* content = new ContentView(viewDependencies());
    window.addToolBar(QStringLiteral("Search"))->addWidget(&content->toolbarSearchBar());
    window.setCentralWidget(content);
    window.setGeometry(0, 0, 640, 480);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    SelectionViewModel& selection = model->selectionViewModel();
    select({a, b});

    // In the search field: typed letters are the field's, and so are Delete and Escape.
    QLineEdit* field = content->toolbarSearchBar().searchField();
    ASSERT_TRUE(waitUntil([&] { return field->isEnabled(); }));
    field->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
    for (const std::uint32_t letter : {'t', 'a', 'x'}) type(letter);
    ASSERT_TRUE(waitUntil([&] { return field->text() == QStringLiteral("tax"); }));
    type(kDeleteKeysym);
    // A letter after it shows the Delete came through first.
    type('i');
    ASSERT_TRUE(waitUntil([&] { return field->text() == QStringLiteral("taxi"); }));
    EXPECT_TRUE(confirmations->asked.empty());
    EXPECT_EQ(selection.selectedItems().size(), 2);
    // Escape clears the field's text, then passes an empty field by: neither touches the selection.
    type(kEscapeKeysym);
    ASSERT_TRUE(waitUntil([&] { return field->text().isEmpty(); }));
    type(kEscapeKeysym);
    type('x');
    ASSERT_TRUE(waitUntil([&] { return field->text() == QStringLiteral("x"); }));
    EXPECT_EQ(selection.selectedItems().size(), 2);
    EXPECT_TRUE(confirmations->asked.empty());

    // In the gallery: Escape clears the selection, Delete asks about the selected screenshot.
    QWidget& grid = content->gridView();
    grid.setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(waitUntil([&] {
        QWidget* focus = QApplication::focusWidget();
        return focus && (focus == &grid || grid.isAncestorOf(focus));
    }));
    type(kEscapeKeysym);
    ASSERT_TRUE(waitUntil([&] { return selection.selectedItems().isEmpty(); }));
    EXPECT_EQ(field->text(), QStringLiteral("x"));
    select({b});
    type(kDeleteKeysym);
    ASSERT_TRUE(waitUntil([&] { return confirmations->asked.size() == 1; }));
    EXPECT_EQ(confirmations->asked[0].title, QStringLiteral("Delete 1 Screenshot?"));
    confirmations->answer(QStringLiteral("Cancel"));
    EXPECT_TRUE(onDisk(b));
}

// Starts the test above on a private X server.
TEST(ContentViewKeysX11, RunsWithRealKeyEventsOnAnXServer) {
    const std::unique_ptr<glimmerdeck::test::XvfbDisplay> xvfb = glimmerdeck::test::XvfbDisplay::start();
    if (!xvfb) GTEST_SKIP() << glimmerdeck::test::XvfbDisplay::skipReason().toStdString();
    const auto run = xvfb->runThisProgram(contentKeysChildVariable, QStringLiteral("ContentViewKeysX11Test.EscapeAndDeleteAreTheGallerysKeysAndTheSearchFieldKeepsItsOwn"));
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString() << run.errors.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("[  PASSED  ] 1 test."))) << run.output.toStdString();
}

} // namespace
} // namespace glimmerdeck::ui::test
