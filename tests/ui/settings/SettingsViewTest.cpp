// The Settings window's content: the shortcut row against a scripted shortcut registry (restore
// default, suspend and resume around a recording, the failure line), the update rows, the window
// taking each tab's size, the support bundle export (message, reveal, spinner, failure) and the
// deletion of all data with its confirmation.
#include "ui/settings/SettingsWindow.h"

#include "core/GlimmerdeckError.h"
#include "support/EventLoopWait.h"
#include "support/TestGate.h"
#include "support/ui/DetailGrabPalettes.h"
#include "ui/actions/ScriptedConfirmations.h"
#include "ui/settings/HotKeyRecorderButton.h"
#include "ui/widgets/ActivitySpinner.h"
#include "ui/widgets/LabelColors.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

namespace glimmerdeck::ui {
namespace {

using GlobalHotKey = platform::GlobalHotKey;
using Member = GlobalHotKey::Modifiers::Member;
using Kind = DiagnosticsExportState::Kind;

// Both shortcuts hold Ctrl and Alt and have a single capital letter as name, because pressShortcut
// can send nothing else. A shortcut of another shape would not come back equal to the one passed
// in.
const GlobalHotKey otherShortcut{44, GlobalHotKey::Modifiers{Member::control, Member::option}, QStringLiteral("J")};
const GlobalHotKey takenShortcut{45, GlobalHotKey::Modifiers{Member::control, Member::option}, QStringLiteral("K")};
const QString alreadyInUse = QStringLiteral("That shortcut is already in use. Choose another.");

// A shortcut registry that behaves like the hot-key service: a mode, the current shortcut, whether
// it is registered, and combinations another program holds. It feeds the view as the app does.
struct ScriptedHotKeys {
    // Null until SetUp has built the window, since the view needs these actions before it exists.
    // The resume and replace actions use it unchecked, so it must be set before either runs.
    SettingsView* view = nullptr;
    bool recordingMode = false;
    bool registered = true;
    GlobalHotKey shortcut = GlobalHotKey::defaultShortcut();
    // Matched by key code alone: a proposal with code 45 is refused whatever its modifiers.
    std::set<quint32> taken{takenShortcut.keyCode};
    // The calls in the order they came, refused replacements included, so that tests can check the
    // sequence and not just the final state.
    std::vector<QString> calls;

    // The lambdas capture this, so the registry must stay at its address and outlive the view that
    // holds them.
    SettingsView::HotKeyActions actions() {
        return {
            .isRecordingMode = [this] { return recordingMode; },
            .setRecordingMode =
                [this](bool recording) {
                    calls.push_back(recording ? QStringLiteral("mode recording") : QStringLiteral("mode listening"));
                    recordingMode = recording;
                },
            .suspendRegistration =
                [this] {
                    calls.push_back(QStringLiteral("suspend"));
                    registered = false;
                },
            .resumeRegistration =
                [this] {
                    calls.push_back(QStringLiteral("resume"));
                    registered = true;
                    // Registering again also clears the failure. This is how a refusal shown
                    // during a recording goes away when the recording ends.
                    view->setShortcutFailure(std::nullopt);
                },
            .replaceShortcut =
                [this](const GlobalHotKey& proposed) {
                    // Logged before the decision. The default shortcut gives "replace
                    // Alt+Shift+F": the modifier text brings its own plus signs and the key name
                    // follows.
                    calls.push_back(QStringLiteral("replace ") + GlobalHotKey::modifierSymbols(proposed.modifiers) +
                                    proposed.keyName);
                    if (taken.count(proposed.keyCode) > 0) {
                        // After a refusal the old shortcut stays in force, but it is registered
                        // only outside a recording. While recording it remains suspended until
                        // resumeRegistration is called.
                        registered = !recordingMode;
                        view->setShortcutFailure(alreadyInUse);
                        // The false goes back to the recorder as its refusal, which makes it beep
                        // and keep recording.
                        return false;
                    }
                    shortcut = proposed;
                    registered = true;
                    // The accepted shortcut is pushed back to the view, which is how the
                    // recorder's text and the restore button follow a change made by either of
                    // them.
                    view->setShortcut(shortcut);
                    view->setShortcutFailure(std::nullopt);
                    return true;
                },
        };
    }
};

class SettingsViewTest : public ::testing::Test {
protected:
    // The larger-font test calls this a second time, after resetting the window, so it has to work
    // on a fixture that has already been used.
    void SetUp() override {
        SettingsView::Dependencies dependencies;
        dependencies.hotKey = hotKeys.actions();
        dependencies.setAutomaticallyChecksForUpdates = [this](bool on) { automaticWrites.push_back(on); };
        dependencies.checkForUpdates = [this] { ++checks; };
        dependencies.startCompleteReset = [this] {
            // Noted at the moment the reset starts, because afterwards a test could not tell
            // whether the window closed before or after it.
            resetWhileWindowVisible = window->isVisible();
            ++resets;
        };
        dependencies.refreshClaudeState = [this]() -> QCoro::Task<> {
            ++refreshes;
            co_return;
        };
        dependencies.makeClaudePanel = [] { return new QLabel(QStringLiteral("claude panel")); };
        dependencies.makeCodexPanel = [] { return new QLabel(QStringLiteral("codex panel")); };
        // A coroutine lambda keeps its captures in the closure and not in the coroutine frame. The
        // closure must therefore outlive the suspended export, which reads this again after the
        // gate.
        dependencies.supportActions.exportLogs = [this]() -> QCoro::Task<QString> {
            ++exports;
            // The export stops here until the test opens the gate, which gives the test time to
            // look at the button while the export is running.
            co_await exportGate->pass();
            // Read only after the gate, as is the path below, so a value set at any time before
            // the gate opens takes effect. The exception passes through the awaited task to
            // whoever awaits the export.
            if (exportFailure) throw GlimmerdeckError(*exportFailure);
            const QString archive = exportedPath;
            co_return archive;
        };
        dependencies.supportActions.revealLogs = [this](const QString& path) { revealed.push_back(path); };
        dependencies.logsDirectory = [] { return QStringLiteral("/state/Glimmerdeck/Logs"); };
        dependencies.confirmations = confirmations;
        dependencies.beep = [this] { ++beeps; };
        // The dependencies are moved away here and must not be used below. The view belongs to the
        // window, so the two plain pointers to it are valid only as long as this window lives.
        window = std::make_unique<SettingsWindow>(std::move(dependencies));
        view = &window->view();
        // Set before the window is presented, so no action can run on a null view once the content
        // is shown.
        hotKeys.view = view;
        window->present();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    // The order matters. A held export is released first so that it can finish, then the window
    // goes, and the remaining background work is drained while the counters and lists it may write
    // to still exist.
    void TearDown() override {
        exportGate->open();
        window.reset();
        glimmerdeck::test::drainBackgroundWork();
    }

    void openExportGate() {
        exportGate->open();
        // Opening the gate does not finish the export by itself; the event loop has to run until
        // the view has left the exporting state.
        ASSERT_TRUE(glimmerdeck::test::waitUntil([this] { return view->diagnosticsState().kind != Kind::exporting; }));
        // A fresh gate holds the next export. It is replaced only once the running export is over,
        // so nothing is still waiting at the old one.
        exportGate = std::make_shared<glimmerdeck::test::TestGate>();
    }
    void pressShortcut(const GlobalHotKey& shortcut) {
        // The Qt key is the letter's distance from A added to Key_A: for "J" that is 74 - 65 = 9,
        // and Key_A + 9 is Key_J. This works for names that start with a capital letter; at(0)
        // needs a name that is not empty.
        QKeyEvent event(QEvent::KeyPress, Qt::Key_A + (shortcut.keyName.at(0).unicode() - 'A'),
                        Qt::ControlModifier | Qt::AltModifier, shortcut.keyCode, 0, 0, QString());
        QApplication::sendEvent(view->recorder(), &event);
    }

    ScriptedHotKeys hotKeys;
    std::shared_ptr<test::ScriptedConfirmations> confirmations = std::make_shared<test::ScriptedConfirmations>();
    std::shared_ptr<glimmerdeck::test::TestGate> exportGate = std::make_shared<glimmerdeck::test::TestGate>();
    std::optional<QString> exportFailure;
    QString exportedPath = QStringLiteral("/home/someone/Downloads/Glimmerdeck-Diagnostics-2026-12-20-101500.zip");
    std::vector<QString> revealed;
    std::vector<bool> automaticWrites;
    int checks = 0, resets = 0, refreshes = 0, exports = 0, beeps = 0;
    // Starts true, the value that fails the check, so a reset that was never started cannot pass
    // for one that ran with the window closed.
    bool resetWhileWindowVisible = true;
    // Declared after the members its callbacks write to. Members are destroyed in reverse order,
    // so the window would go before them even without TearDown.
    std::unique_ptr<SettingsWindow> window;
    SettingsView* view = nullptr;
};

TEST_F(SettingsViewTest, RestoreDefaultIsOffAtTheDefaultAndBringsItBack) {
    EXPECT_EQ(view->recorder()->text(), QStringLiteral("Alt+Shift+F"));
    EXPECT_EQ(view->recorder()->width(), 110);
    QToolButton* restore = view->restoreDefaultButton();
    EXPECT_FALSE(restore->isEnabled());
    EXPECT_EQ(restore->toolTip(), QStringLiteral("Restore Default Shortcut"));
    EXPECT_EQ(restore->accessibleName(), QStringLiteral("Restore Default Shortcut"));

    QTest::mouseClick(view->recorder(), Qt::LeftButton);
    // The proposal travels from the recorder through the view to the registry, which accepts it
    // and pushes it back. The new text and the enabled restore button both rest on that round
    // trip.
    pressShortcut(otherShortcut);
    EXPECT_FALSE(view->recorder()->isRecording());
    EXPECT_EQ(view->recorder()->text(), QStringLiteral("Ctrl+Alt+J"));
    EXPECT_TRUE(restore->isEnabled());

    QTest::mouseClick(restore, Qt::LeftButton);
    EXPECT_EQ(hotKeys.shortcut, GlobalHotKey::defaultShortcut());
    EXPECT_EQ(view->recorder()->text(), QStringLiteral("Alt+Shift+F"));
    EXPECT_FALSE(restore->isEnabled());
    // Restoring uses the same replace action as a recording, so the registry could refuse it in
    // the same way.
    EXPECT_EQ(hotKeys.calls.back(), QStringLiteral("replace Alt+Shift+F"));
}

TEST_F(SettingsViewTest, RecordingSuspendsTheShortcutAndEndingItRegistersItAgain) {
    QTest::mouseClick(view->recorder(), Qt::LeftButton);
    EXPECT_FALSE(hotKeys.registered);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(view->recorder(), &escape);
    EXPECT_TRUE(hotKeys.registered);
    // The mode changes before the registration in both directions: it is already "recording" when
    // the shortcut is suspended, and already "listening" when it is registered again.
    EXPECT_EQ(hotKeys.calls, (std::vector<QString>{QStringLiteral("mode recording"), QStringLiteral("suspend"),
                                                   QStringLiteral("mode listening"), QStringLiteral("resume")}));

    // A mode already switched by someone else is left alone.
    hotKeys.calls.clear();
    // The mode already equals what the view is about to be told, first true and then false. The
    // view has to compare the two and, finding no difference, neither switch the mode nor touch
    // the registration.
    hotKeys.recordingMode = true;
    view->onRecordingChanged(true);
    hotKeys.recordingMode = false;
    view->onRecordingChanged(false);
    EXPECT_TRUE(hotKeys.calls.empty());
}

TEST_F(SettingsViewTest, ATakenCombinationKeepsRecordingAndShowsTheFailureUntilTheRecordingEnds) {
    QTest::mouseClick(view->recorder(), Qt::LeftButton);
    pressShortcut(takenShortcut);
    EXPECT_TRUE(view->recorder()->isRecording());
    EXPECT_EQ(beeps, 1);
    EXPECT_TRUE(view->shortcutFailureLine()->isVisible());
    EXPECT_FALSE(view->shortcutDescription()->isVisible());
    EXPECT_EQ(view->shortcutFailureText()->text(), alreadyInUse);
    // The refusal must not register the old shortcut again while keys are still being recorded.
    EXPECT_FALSE(hotKeys.registered);

    // Ending the recording resumes the registration, and the registry clears the failure as part
    // of that. The description then takes its place again.
    view->recorder()->stopRecording();
    EXPECT_TRUE(hotKeys.registered);
    EXPECT_FALSE(view->shortcutFailureLine()->isVisible());
    EXPECT_TRUE(view->shortcutDescription()->isVisible());
    EXPECT_EQ(view->shortcutDescription()->text(), QStringLiteral("Opens Glimmerdeck with the search field ready, from any app."));
}

TEST_F(SettingsViewTest, TheUpdateRowsFollowTheUpdaterAndWriteOnlyThePersonsChoice) {
    QCheckBox* automatic = view->automaticChecksToggle();
    view->setAutomaticallyChecksForUpdates(true);
    EXPECT_TRUE(automatic->isChecked());
    QTest::mouseClick(automatic, Qt::LeftButton);
    QTest::mouseClick(automatic, Qt::LeftButton);
    // Setting the toggle from code wrote nothing. The two entries are the two clicks: from on to
    // off, then back to on.
    EXPECT_EQ(automaticWrites, (std::vector<bool>{false, true}));
    view->setAutomaticallyChecksForUpdates(false);
    EXPECT_FALSE(automatic->isChecked());
    // Still the two clicks' writes. If the updater's own change were written back, a third entry
    // would appear here.
    EXPECT_EQ(automaticWrites.size(), 2U);

    QPushButton* check = view->checkForUpdatesButton();
    // Off until the updater has said that a check is possible.
    EXPECT_FALSE(check->isEnabled());
    view->setCanCheckForUpdates(true);
    QTest::mouseClick(check, Qt::LeftButton);
    EXPECT_EQ(checks, 1);
    view->setCanCheckForUpdates(false);
    EXPECT_FALSE(check->isEnabled());
}

// A build without an updater says so in one line and offers neither a check nor automatic checks,
// whatever choice is kept; the line goes once an updater is there.
TEST_F(SettingsViewTest, WithoutAnUpdaterBothUpdateControlsAreOffAndOneLineSaysWhy) {
    QCheckBox* automatic = view->automaticChecksToggle();
    QPushButton* check = view->checkForUpdatesButton();
    // Both controls are switched on first, so that what follows shows the missing updater
    // overriding them and not merely their initial state.
    view->setAutomaticallyChecksForUpdates(true);
    view->setCanCheckForUpdates(true);
    const QString why = QStringLiteral("This build cannot update itself.");
    view->setUpdatesUnavailable(why);
    view->show();
    EXPECT_FALSE(automatic->isEnabled());
    EXPECT_FALSE(automatic->isChecked());
    EXPECT_FALSE(check->isEnabled());
    EXPECT_TRUE(view->updatesUnavailableLine()->isVisible());
    EXPECT_EQ(view->updatesUnavailableLine()->text(), why);
    // A choice that arrives while there is no updater is kept but not shown.
    view->setAutomaticallyChecksForUpdates(true);
    EXPECT_FALSE(automatic->isChecked());
    // Showing the box unchecked is display only. A write here would replace the kept choice with
    // false.
    EXPECT_TRUE(automaticWrites.empty());

    // Both controls return to what was last set for them, automatic checks on and a check
    // possible, without being told again.
    view->setUpdatesUnavailable(std::nullopt);
    EXPECT_TRUE(automatic->isEnabled());
    EXPECT_TRUE(automatic->isChecked());
    EXPECT_TRUE(check->isEnabled());
    EXPECT_FALSE(view->updatesUnavailableLine()->isVisible());
}

TEST_F(SettingsViewTest, TheWindowTakesTheSizeOfTheSelectedTab) {
    struct TabCase {
        SettingsView::Tab tab;
        const char* title;
        QSize form;
    };
    // General comes last because the window opens on it: selected first, it would change nothing.
    // In this order the height must go from 390 to 380, down to 200 and back up to 390, so both
    // shrinking and growing are covered.
    const std::vector<TabCase> cases{{SettingsView::Tab::assistants, "Assistants", {560, 380}},
                                     {SettingsView::Tab::diagnostics, "Diagnostics", {560, 200}},
                                     {SettingsView::Tab::general, "General", {560, 390}}};
    QTabWidget* tabs = view->tabs();
    ASSERT_EQ(tabs->count(), 3);
    // The window opens on General; the tab bar and frame alone come on top of the form, for every tab.
    ASSERT_EQ(tabs->currentIndex(), int(SettingsView::Tab::general));
    ASSERT_EQ(tabs->currentWidget()->size(), SettingsView::formSize(SettingsView::Tab::general));
    // What the window adds around the form, measured once on the opening tab. Each tab must then
    // come out at exactly its form plus this amount; with 40 pixels of extra height, for example,
    // Diagnostics would make the window 240 high.
    const QSize chrome = window->size() - SettingsView::formSize(SettingsView::Tab::general);
    EXPECT_GT(chrome.height(), 0);
    EXPECT_LT(chrome.height(), 60);
    EXPECT_LT(chrome.width(), 20);
    for (const TabCase& test : cases) {
        SCOPED_TRACE(test.title);
        EXPECT_EQ(SettingsView::formSize(test.tab), test.form);
        // The enum value serves as the tab index, so the order of SettingsView::Tab must match the
        // order in which the tabs are added.
        tabs->setCurrentIndex(int(test.tab));
        EXPECT_EQ(tabs->tabText(int(test.tab)), QString::fromLatin1(test.title));
        // Only the tab bar and frame come on top of the form.
        const auto fits = [&] {
            return tabs->currentWidget()->size() == test.form && window->size() == test.form + chrome;
        };
        // The new size may need a few turns of the event loop, hence the wait; the sizes are
        // printed if it does not arrive.
        ASSERT_TRUE(glimmerdeck::test::waitUntil(fits))
            << tabs->currentWidget()->size().width() << "x" << tabs->currentWidget()->size().height() << " in a window of "
            << window->width() << "x" << window->height();
        // Equal limits mean that the window cannot be resized by hand, so each tab change has to
        // move both of them.
        EXPECT_EQ(window->minimumSize(), window->maximumSize());
    }
}

// A desktop whose font is larger than the one the form was drawn for: the form grows rather than
// squeezing a row's words into each other.
TEST_F(SettingsViewTest, ALargerFontMakesTheGeneralFormTallerNeverItsRowsSmaller) {
    // Restores the application's font when the test is left, also through a failed ASSERT. The
    // font is shared by the whole process and would otherwise carry over into later tests.
    struct AppFont {
        QFont original = QApplication::font();
        ~AppFont() { QApplication::setFont(original); }
    } appFont;
    QFont larger = appFont.original;
    larger.setPointSizeF(larger.pointSizeF() * 1.6);
    QApplication::setFont(larger);
    // The old window goes first, and SetUp then builds another under the larger font, so the form
    // is laid out with it from the start.
    window.reset();
    SetUp();
    // A long sentence in a line that is normally hidden, so the form needs still more height than
    // the font alone asks for.
    view->setUpdatesUnavailable(QStringLiteral("This build cannot update itself: new versions come the way "
                                               "Glimmerdeck was installed."));
    QWidget* form = view->tabs()->currentWidget();
    const auto noRowSqueezed = [&] {
        for (QLabel* label : form->findChildren<QLabel*>()) {
            if (!label->isVisible() || !label->wordWrap()) continue;
            // heightForWidth is the height the wrapped text needs at the label's present width. A
            // label lower than that would have its lines cut off.
            if (label->height() < label->heightForWidth(label->width())) return false;
        }
        return true;
    };
    ASSERT_TRUE(glimmerdeck::test::waitUntil(noRowSqueezed));
    EXPECT_GT(form->height(), SettingsView::formSize(SettingsView::Tab::general).height());
    // Only the height gives way; the width stays at the form's own, and the window stays fixed in
    // size around the taller form.
    EXPECT_EQ(form->width(), SettingsView::formSize(SettingsView::Tab::general).width());
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
}

TEST_F(SettingsViewTest, TheKeyboardReachesTheGeneralControlsInOrderFromTheTabs) {
    // Focus may arrive after the window becomes active. The key clicks below need a focused
    // widget, so a null one has to be ruled out first.
    ASSERT_TRUE(glimmerdeck::test::waitUntil([] { return QApplication::focusWidget() != nullptr; }));
    EXPECT_EQ(QApplication::focusWidget(), view->tabs()->tabBar());
    // The restore button and the update check are disabled here: Tab passes them by.
    std::vector<QWidget*> reached;
    for (int press = 0; press < 3; ++press) {
        // Each Tab goes to the widget that holds the focus now, not to a fixed one. The idle
        // recorder lets it pass and the focus moves on; while recording it would take the key as a
        // shortcut.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached.push_back(QApplication::focusWidget());
    }
    EXPECT_EQ(reached, (std::vector<QWidget*>{view->recorder(), view->automaticChecksToggle(), view->deleteAllDataButton()}));
    // Space presses the focused delete button, which shows that the deletion can be reached
    // without a mouse. It opens the question only; nothing is deleted.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    ASSERT_EQ(confirmations->asked.size(), 1U);
    EXPECT_EQ(view->deletionState(), SettingsDeletionState::confirming);
}

TEST_F(SettingsViewTest, EveryTabFollowsALightAndADarkPalette) {
    QTemporaryDir grabs;
    ASSERT_TRUE(grabs.isValid());
    // Makes the failure line visible, so that it is part of the grabbed General tab as well.
    view->setShortcutFailure(alreadyInUse);
    // Both palettes go through the same window. The dark pass therefore shows that the colors are
    // worked out again on a palette change and not just once at construction.
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        window->setPalette(detailGrabs::palette(dark));
        const QPalette& colors = view->palette();
        EXPECT_EQ(view->shortcutFailureText()->palette().color(QPalette::WindowText), labelColors::destructive(colors));
        EXPECT_EQ(view->deleteAllDataButton()->palette().color(QPalette::ButtonText), labelColors::destructive(colors));
        EXPECT_EQ(view->exportMessage()->palette().color(QPalette::WindowText), labelColors::secondary(colors));
        // The delete button has a color of its own, but this one keeps the palette's ordinary text
        // color while no export is running.
        EXPECT_EQ(view->exportBundleButton()->palette().color(QPalette::Active, QPalette::ButtonText),
                  colors.color(QPalette::Active, QPalette::ButtonText));
        for (int tab = 0; tab < view->tabs()->count(); ++tab) {
            view->tabs()->setCurrentIndex(tab);
            const QSize form = SettingsView::formSize(SettingsView::Tab(tab));
            // Waits for the window to settle on the selected tab before grabbing it. For
            // Diagnostics, with a form height of 200, that means a height from 201 to 259, which
            // the other two tabs' sizes cannot meet.
            ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return window->height() > form.height() && window->height() < form.height() + 60; }));
            // The images are saved but not compared with anything here, and they go with the
            // temporary directory when the test ends.
            detailGrabs::save(window->grab().toImage(), grabs.path(),
                              QStringLiteral("settings-%1-%2.png").arg(tab).arg(detailGrabs::paletteName(dark)));
        }
    }
}

TEST_F(SettingsViewTest, ShowingTheContentRefreshesClaudeDesktopEachTime) {
    // This refresh comes from the present() in SetUp. Waiting for it before closing means that the
    // second one can only come from showing the window again.
    ASSERT_TRUE(glimmerdeck::test::waitUntil([this] { return refreshes == 1; }));
    window->close();
    window->present();
    ASSERT_TRUE(glimmerdeck::test::waitUntil([this] { return refreshes == 2; }));
}

TEST_F(SettingsViewTest, ShowInFolderRevealsTheLogFolder) {
    view->tabs()->setCurrentIndex(int(SettingsView::Tab::diagnostics));
    QTest::mouseClick(view->showInFolderButton(), Qt::LeftButton);
    // The path comes from the logsDirectory dependency. No export has to run first.
    EXPECT_EQ(revealed, std::vector<QString>{QStringLiteral("/state/Glimmerdeck/Logs")});
    EXPECT_EQ(view->showInFolderButton()->width(), view->exportBundleButton()->width());
}

TEST_F(SettingsViewTest, AnExportShowsTheSpinnerThenTheSavedMessageAndRevealsTheArchive) {
    view->tabs()->setCurrentIndex(int(SettingsView::Tab::diagnostics));
    QPushButton* exportButton = view->exportBundleButton();
    EXPECT_EQ(exportButton->accessibleName(), QStringLiteral("Export Support Bundle"));
    EXPECT_FALSE(view->exportMessageRow()->isVisible());
    const int width = exportButton->width();

    QTest::mouseClick(exportButton, Qt::LeftButton);
    // The click runs the export as far as the gate before it returns, so the exporting state can
    // be checked at once.
    EXPECT_EQ(view->diagnosticsState().kind, Kind::exporting);
    EXPECT_FALSE(exportButton->isEnabled());
    EXPECT_EQ(exportButton->accessibleName(), QStringLiteral("Exporting support bundle"));
    EXPECT_TRUE(view->exportSpinner()->isVisible());
    // The button keeps its label and only makes it fully transparent. Emptying the text instead
    // could change the button's width, which must stay the same while the spinner stands in its
    // place.
    EXPECT_EQ(exportButton->palette().color(QPalette::Disabled, QPalette::ButtonText).alpha(), 0);
    EXPECT_EQ(exportButton->text(), QStringLiteral("Export Bundle\u2026"));
    EXPECT_EQ(exportButton->width(), width);
    const QRect spinner = view->exportSpinner()->geometry();
    // The spinner's geometry is compared directly with the button's own rectangle, so it is
    // expected to be the button's child. One pixel is allowed because integer centers round when
    // one size is odd and the other even.
    EXPECT_LE(std::abs(spinner.center().x() - exportButton->rect().center().x()), 1);
    openExportGate();

    // The message is made from the last two parts of the path: the file name and the name of its
    // folder, without the rest of the path.
    const QString saved = QStringLiteral("Saved Glimmerdeck-Diagnostics-2026-12-20-101500.zip in Downloads.");
    EXPECT_EQ(view->diagnosticsState(), DiagnosticsExportState::finished(saved));
    EXPECT_EQ(view->exportMessage()->text(), saved);
    EXPECT_TRUE(view->exportMessageRow()->isVisible());
    EXPECT_TRUE(view->exportMessage()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(revealed, std::vector<QString>{exportedPath});
    EXPECT_TRUE(exportButton->isEnabled());
    EXPECT_FALSE(view->exportSpinner()->isVisible());
    EXPECT_EQ(exportButton->accessibleName(), QStringLiteral("Export Support Bundle"));

    // A second export hides the message while it runs and replaces it.
    exportedPath = QStringLiteral("/home/someone/Downloads/Glimmerdeck-Diagnostics-2026-12-20-101612.zip");
    QTest::mouseClick(exportButton, Qt::LeftButton);
    EXPECT_FALSE(view->exportMessageRow()->isVisible());
    openExportGate();
    EXPECT_EQ(view->exportMessage()->text(), QStringLiteral("Saved Glimmerdeck-Diagnostics-2026-12-20-101612.zip in Downloads."));
    EXPECT_EQ(revealed.size(), 2U);
    EXPECT_EQ(exports, 2);
}

TEST_F(SettingsViewTest, AFailedExportShowsTheErrorAndRevealsNothing) {
    view->tabs()->setCurrentIndex(int(SettingsView::Tab::diagnostics));
    exportFailure = QStringLiteral("No errors were recorded in the last 7 days.");
    QTest::mouseClick(view->exportBundleButton(), Qt::LeftButton);
    // The gate has to open here too, because the scripted error is thrown only after it.
    openExportGate();
    // The error's text is shown as it stands, with no added words.
    EXPECT_EQ(view->diagnosticsState(), DiagnosticsExportState::failed(*exportFailure));
    EXPECT_EQ(view->exportMessage()->text(), *exportFailure);
    EXPECT_TRUE(view->exportMessageRow()->isVisible());
    EXPECT_TRUE(revealed.empty());
    EXPECT_TRUE(view->exportBundleButton()->isEnabled());
}

TEST_F(SettingsViewTest, CancellingTheDeletionReturnsToIdleWithNothingDeleted) {
    QPushButton* deleteButton = view->deleteAllDataButton();
    EXPECT_EQ(deleteButton->text(), QStringLiteral("Delete All Data\u2026"));
    QTest::mouseClick(deleteButton, Qt::LeftButton);
    EXPECT_EQ(view->deletionState(), SettingsDeletionState::confirming);
    ASSERT_EQ(confirmations->asked.size(), 1U);
    // A reference into the presenter's list, used only before the question is answered below.
    const ConfirmationPresenter::Alert& alert = confirmations->asked.front();
    EXPECT_EQ(alert.title, QStringLiteral("Delete All Glimmerdeck Data?"));
    EXPECT_EQ(alert.informativeText,
              QStringLiteral("Glimmerdeck's search index, caches, downloaded models, and folder connections will be "
                             "deleted, and Glimmerdeck will quit. Setup opens the next time you launch Glimmerdeck. Your "
                             "screenshot files are not changed. This can't be undone."));
    EXPECT_EQ(alert.buttons, (QStringList{QStringLiteral("Cancel"), QStringLiteral("Delete All Data")}));
    // An index into the buttons above, so 0 stands for "Cancel".
    EXPECT_EQ(alert.cancelButton, 0);
    confirmations->answer(QStringLiteral("Cancel"));
    EXPECT_EQ(view->deletionState(), SettingsDeletionState::idle);
    EXPECT_EQ(resets, 0);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(deleteButton->isEnabled());
}

TEST_F(SettingsViewTest, ConfirmingTheDeletionClosesTheWindowThenStartsTheReset) {
    QTest::mouseClick(view->deleteAllDataButton(), Qt::LeftButton);
    // The answer carries the deletion through before it returns: the window closes and the reset
    // starts, so all the checks below can follow without a wait.
    confirmations->answer(QStringLiteral("Delete All Data"));
    EXPECT_EQ(view->deletionState(), SettingsDeletionState::deleting);
    EXPECT_EQ(resets, 1);
    EXPECT_FALSE(resetWhileWindowVisible);
    EXPECT_FALSE(window->isVisible());
    // Unlike a cancelled deletion, this one does not return to idle. The button stays disabled
    // with its new text, so the reset cannot be started twice from here.
    EXPECT_EQ(view->deleteAllDataButton()->text(), QStringLiteral("Deleting\u2026"));
    EXPECT_FALSE(view->deleteAllDataButton()->isEnabled());
}

} // namespace
} // namespace glimmerdeck::ui
