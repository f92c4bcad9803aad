// The first run's sources step over a real first-run service and settings file, real folders under
// the test's home and its real Desktop lookup, and Qt's own folder panel driven as a user would.
#include "ui/onboarding/ScreenshotSourceSelectionView.h"

#include "core/AsyncKit.h"
#include "library/CanonicalFileURL.h"
#include "support/EventLoopWait.h"
#include "support/TempRoot.h"
#include "support/TestImages.h"
#include "support/ui/DetailGrabPalettes.h"
#include "support/ui/OnboardingRig.h"
#include "ui/onboarding/OnboardingService.h"
#include "ui/onboarding/OnboardingSwitch.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace glimmerdeck::ui {
namespace {

using namespace std::chrono_literals;
using platform::PhotoAuthorizationStatus;
using glimmerdeck::test::waitUntil;

// Fixture for the step's tests. The view holds raw pointers into the service and the clock, so
// rig, onboarding and view are built in that order and torn down in reverse. Folder work runs on
// real files, while the photos prompt is a coroutine that sleeps on the rig's virtual clock until
// a test advances it.
class ScreenshotSourceSelectionViewTest : public glimmerdeck::test::TempRootTest {
protected:
    // The base goes first, because path() and every helper built on it work under the root it sets
    // up. The Desktop folder has to exist as well as be named in the settings, so both are done
    // before a test makes its view.
    void SetUp() override {
        TempRootTest::SetUp();
        rig = std::make_unique<glimmerdeck::test::OnboardingRig>(path(QStringLiteral("defaults.ini")));
        onboarding = rig->makeService();
        pointDesktopAt(QStringLiteral("Desktop"));
        ASSERT_TRUE(QDir().mkpath(homePath(QStringLiteral("Desktop"))));
    }
    // An open panel is rejected while its view still exists. The view then goes before the service
    // it points to, with background work drained in between so that nothing still running reaches
    // for a service or rig already destroyed.
    void TearDown() override {
        if (view && view->folderPanel()) view->folderPanel()->reject();
        view.reset();
        glimmerdeck::test::drainBackgroundWork();
        onboarding.reset();
        rig.reset();
        TempRootTest::TearDown();
    }

    // The Desktop entry of the user's folder settings; "" points it at the home folder: no Desktop.
    void pointDesktopAt(const QString& relative) {
        glimmerdeck::test::writeBytes(path(QStringLiteral("config/user-dirs.dirs")),
                                      QStringLiteral("XDG_DESKTOP_DIR=\"$HOME/%1\"\n").arg(relative).toUtf8());
    }
    QString homePath(const QString& relative) const { return path(QStringLiteral("home/") + relative); }
    // Creating a folder that already exists counts as success for mkpath, so tests may ask for the
    // same folder twice. The path comes back in the form homePath() gives, ready to compare with
    // listedPaths().
    QString folder(const QString& relative) const {
        const QString made = homePath(relative);
        QDir().mkpath(made);
        return made;
    }

    // Shows a new view over the current service. The service, clock and start folder are
    // overwritten whatever the caller passed; the other members of extra are kept. A second call
    // in one test builds the new view before the assignment destroys the old one, so pointers and
    // spies taken from the old view must not be used afterwards.
    ScreenshotSourceSelectionView& make(bool photosEnabled = false, ScreenshotSourceSelectionView::Dependencies extra = {}) {
        extra.onboarding = onboarding.get();
        extra.clock = rig->clock;
        extra.panelStartFolder = path(QStringLiteral("home"));
        // Both photos functions are filled in together, keyed on requestAuthorization alone: a
        // caller that sets only setEnabled has it replaced here.
        if (!extra.photos.requestAuthorization) {
            extra.photos.setEnabled = [this](bool enabled) { enabledWrites.push_back(enabled); };
            extra.photos.requestAuthorization = [this]() -> QCoro::Task<PhotoAuthorizationStatus> {
                // Counted when the request starts, not when it is answered, so a second request
                // shows up even while the first is still waiting.
                ++requests;
                // Answers when the test moves the virtual clock, like a prompt the user answers.
                auto waiting = rig->clock->sleep(1s);
                // The answer is read after this wait, so a test can still change it until it
                // advances the clock.
                co_await std::move(waiting);
                co_return answer;
            };
        }
        view = std::make_unique<ScreenshotSourceSelectionView>(std::move(extra), photosEnabled);
        view->resize(640, 700);
        view->show();
        QApplication::processEvents();
        return *view;
    }

    // Plays the user answering the prompt. The sleeper must be registered before the clock moves:
    // advancing first would spend the second before the sleep begins and leave the request
    // waiting. Exactly one sleeper is expected, so two overlapping requests would time out here. A
    // failed ASSERT leaves only this helper, and the calling test goes on.
    void answerPhotos() {
        ASSERT_TRUE(waitUntil([&] { return rig->clock->sleeperCount() == 1; }));
        rig->clock->advance(1s);
        ASSERT_TRUE(waitUntil([&] { return !view->isRequestingPhotosAccess(); }));
    }
    // Turns the Desktop switch and waits for the folder check, which needs no clock movement. The
    // wait relies on the check having started by the time click() returns; otherwise the condition
    // would hold at once and prove nothing.
    void useDesktop() {
        view->desktopSwitch()->click();
        ASSERT_TRUE(waitUntil([&] { return !view->isRequestingDesktopAccess(); }));
        QApplication::processEvents();
    }

    // Opens the panel from the button and finds it among the top-level windows.
    QFileDialog* openPanel() {
        // This works because the click returns with the panel still open instead of blocking in a
        // modal loop. The result is null when no file dialog is visible, so callers that go on to
        // use it depend on the panel having opened.
        view->chooseFoldersButton()->click();
        QFileDialog* found = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QFileDialog*>(top); dialog && dialog->isVisible()) found = dialog;
        return found;
    }
    // Ctrl-clicks each of `names` in the panel's list of the home folder, then accepts.
    void chooseInPanel(QFileDialog* panel, const QStringList& names, const std::function<void()>& beforeAccept = {}) {
        // Qt's own dialog names its list "listView". A native platform dialog would have no such
        // child, so this lookup also depends on the view asking for Qt's dialog.
        auto* list = panel->findChild<QListView*>(QStringLiteral("listView"));
        ASSERT_NE(list, nullptr);
        auto* model = qobject_cast<QFileSystemModel*>(list->model());
        ASSERT_NE(model, nullptr);
        // Sets the folder explicitly so that the names below resolve against the test's home
        // wherever the panel was last pointed.
        panel->setDirectory(path(QStringLiteral("home")));
        for (const QString& name : names) {
            const QString full = homePath(name);
            // QFileSystemModel reads folders in the background, so a row appears some time after
            // setDirectory(). A valid index is not enough for a click: the list must also have
            // laid the row out and given it a rectangle.
            ASSERT_TRUE(waitUntil([&] {
                const QModelIndex index = model->index(full);
                return index.isValid() && list->visualRect(index).isValid();
            })) << name.toStdString();
            const QModelIndex index = model->index(full);
            // The row may lie outside the visible part of the list, so it is scrolled into view
            // first and its rectangle is asked for again afterwards, since scrolling moves it.
            list->scrollTo(index);
            // Ctrl adds a row to the selection; a plain click would drop the rows chosen before
            // it. The event goes to the viewport because item views take mouse input there and
            // visualRect() uses its coordinates.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, list->visualRect(index).center());
        }
        if (beforeAccept) beforeAccept();
        // QFileDialog declares accept() protected while QDialog has it public. The cast only gets
        // past the access check: the call is virtual, so QFileDialog's own handling of the
        // selection still runs.
        static_cast<QDialog*>(panel)->accept();
        // Handling one event can post another, so a few turns are run to let the view take in the
        // choice and lay out its list.
        for (int turn = 0; turn < 3; ++turn) QApplication::processEvents();
    }
    // Keeps the view's order, so comparisons check the order of entries too. cleanPath drops a
    // trailing slash that a folder URL may carry and homePath() does not.
    QStringList listedPaths() const {
        QStringList paths;
        for (const QUrl& url : view->listedFolders()) paths << QDir::cleanPath(url.toLocalFile());
        return paths;
    }
    // Finds a folder's naming boxes by their accessible names, such as "Automatically name new
    // screenshots in Shots". The match is on part of the text, so "a" would also match a folder
    // called "abc"; names in one test should not begin with one another. isVisibleTo() leaves out
    // boxes hidden within the view.
    QList<QCheckBox*> boxesFor(const QString& name) const {
        QList<QCheckBox*> boxes;
        for (QCheckBox* box : view->findChildren<QCheckBox*>())
            if (box->isVisibleTo(view.get()) && box->accessibleName().contains(QStringLiteral(" in ") + name))
                boxes << box;
        return boxes;
    }
    // Makes a choice of three folders fail at its second one. The folders a, gone and c must exist
    // beforehand, and afterwards gone is a plain file, so a test has to recreate the folder before
    // calling this again.
    void fail(QFileDialog* panel) {
        // The middle folder becomes a file before the panel hands the choice over, so no bookmark of it
        // can be made.
        chooseInPanel(panel, {QStringLiteral("a"), QStringLiteral("gone"), QStringLiteral("c")}, [&] {
            ASSERT_TRUE(QDir(homePath(QStringLiteral("gone"))).removeRecursively());
            glimmerdeck::test::writeBytes(homePath(QStringLiteral("gone")), "a file now");
        });
    }

    // Declared in order of dependence: members are destroyed last to first, so the view still goes
    // before the service and the service before the rig if TearDown() stops early.
    std::unique_ptr<glimmerdeck::test::OnboardingRig> rig;
    std::unique_ptr<OnboardingService> onboarding;
    std::unique_ptr<ScreenshotSourceSelectionView> view;
    PhotoAuthorizationStatus answer = PhotoAuthorizationStatus::authorized;
    int requests = 0;
    // What the view asked to have stored for photos, in call order. It belongs to the fixture and
    // not to the view, so it can still be written and read after the view is gone.
    std::vector<bool> enabledWrites;
};

// The view's folder by default: the Pictures folder's Screenshots, by its place.
const QString kPhotosPlace = platform::PhotoLibraryFolder(platform::PhotoLibraryFolder::defaultPath()).place();
// The expected messages are spelled out here in full, so a change of wording in the view has to be
// repeated here. They build on kPhotosPlace, which must stay above them because constants in one
// file are initialised from top to bottom.
const QString kDenied = QStringLiteral("Access denied. Make sure ") + kPhotosPlace +
                        QStringLiteral(" exists and that you can open it.");
const QString kUndecided = QStringLiteral("Access to ") + kPhotosPlace +
                           QStringLiteral(" did not complete. Try again, or check that the folder can be opened.");
const QString kUnconfirmed =
    QStringLiteral("Access to ") + kPhotosPlace + QStringLiteral(" could not be confirmed. Check the folder and try again.");

// Runs one request for each possible answer, with a new view and cleared counters each time, so no
// case inherits the switch position or error of the one before it.
TEST_F(ScreenshotSourceSelectionViewTest, ThePhotosSwitchTakesTheRequestsAnswer) {
    struct Case {
        const char* name;
        PhotoAuthorizationStatus status;
        bool enabled;
        QString message;
    };
    const std::vector<Case> cases{
        {"authorized", PhotoAuthorizationStatus::authorized, true, {}},
        {"limited counts as granted", PhotoAuthorizationStatus::limited, true, {}},
        {"denied", PhotoAuthorizationStatus::denied, false, kDenied},
        {"restricted", PhotoAuthorizationStatus::restricted, false, kDenied},
        {"not determined", PhotoAuthorizationStatus::notDetermined, false, kUndecided},
        {"a value of no known status", static_cast<PhotoAuthorizationStatus>(7), false, kUnconfirmed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answer = c.status;
        requests = 0;
        enabledWrites.clear();
        make();
        // Made after make(), because the spy is tied to this particular view object.
        QSignalSpy told(view.get(), &ScreenshotSourceSelectionView::isPhotosLibraryEnabledChanged);
        view->photosSwitch()->click();
        QApplication::processEvents();
        ASSERT_TRUE(view->isRequestingPhotosAccess());
        EXPECT_FALSE(view->photosSwitch()->isEnabled()) << "disabled while asking";
        // Called directly because a disabled switch ignores clicks; this checks the guard in the
        // request itself and not just the greyed-out control.
        view->requestPhotosLibrary(true);
        answerPhotos();
        EXPECT_EQ(requests, 1) << "a second press while asking does nothing";
        EXPECT_EQ(view->isPhotosLibraryEnabled(), c.enabled);
        EXPECT_EQ(view->photosSwitch()->isOn(), c.enabled);
        EXPECT_TRUE(view->photosSwitch()->isEnabled());
        // The choice starts out false, so a refusal changes nothing and must send no signal.
        EXPECT_EQ(told.count(), c.enabled ? 1 : 0);
        // A refusal writes nothing at all, which is different from writing false.
        EXPECT_EQ(enabledWrites, c.enabled ? std::vector<bool>{true} : std::vector<bool>{});
        EXPECT_EQ(view->photosAuthStatus(), c.message);
        EXPECT_EQ(view->photosErrorLine()->isVisible(), !c.message.isEmpty());
        EXPECT_EQ(view->photosErrorLine()->accessibleName(), c.message);
    }
}

// A refusal must not be final: the second click has to ask again instead of reusing the first
// answer. The refused round writes nothing, so the grant and the later switch-off leave exactly
// true, false.
TEST_F(ScreenshotSourceSelectionViewTest, ADeniedRequestRepeatsAndTurningPhotosOffKeepsTheGrant) {
    answer = PhotoAuthorizationStatus::denied;
    make();
    view->photosSwitch()->click();
    answerPhotos();
    EXPECT_EQ(view->photosAuthStatus(), kDenied);
    answer = PhotoAuthorizationStatus::authorized;
    view->photosSwitch()->click();
    answerPhotos();
    EXPECT_EQ(requests, 2);
    EXPECT_TRUE(view->isPhotosLibraryEnabled());
    EXPECT_EQ(view->photosAuthStatus(), QString()) << "a grant clears the error";

    // No answerPhotos() here: turning off starts no request, so there would be no sleeper to wait
    // for.
    view->photosSwitch()->click();
    QApplication::processEvents();
    EXPECT_FALSE(view->isPhotosLibraryEnabled());
    EXPECT_EQ(enabledWrites, (std::vector<bool>{true, false}));
    EXPECT_EQ(requests, 2) << "turning off asks nothing";
    EXPECT_FALSE(view->photosErrorLine()->isVisible());
}

// Covers a request that outlives its view. Only photosGrantedAfterLeaving is set, so make() still
// supplies the usual photos functions.
TEST_F(ScreenshotSourceSelectionViewTest, AGrantAnsweredAfterTheStepHasGoneStillReachesItsOwner) {
    int toldOwner = 0;
    answer = PhotoAuthorizationStatus::authorized;
    ScreenshotSourceSelectionView::Dependencies extra;
    extra.photosGrantedAfterLeaving = [&] { ++toldOwner; };
    make(false, std::move(extra));
    view->photosSwitch()->click();
    // The request must really be waiting before the view is destroyed. answerPhotos() cannot be
    // used for the rest, since it asks the view whether it has finished.
    ASSERT_TRUE(waitUntil([&] { return rig->clock->sleeperCount() == 1; }));
    view.reset(); // Back pressed while the request waits
    rig->clock->advance(1s);
    ASSERT_TRUE(waitUntil([&] { return !enabledWrites.empty(); }));
    EXPECT_EQ(enabledWrites, (std::vector<bool>{true}));
    // Checked without another wait, so the owner must be told in the same turn of events that
    // stores the choice.
    EXPECT_EQ(toldOwner, 1) << "the owner's choice follows what was stored";
}

// Follows the Desktop through the view, the service and the settings file, on and then off. It
// counts as a selected folder and gets naming boxes, yet stays out of the list, so the button
// keeps its first wording.
TEST_F(ScreenshotSourceSelectionViewTest, TheDesktopSwitchStoresAndDropsTheDesktop) {
    make();
    QSignalSpy told(view.get(), &ScreenshotSourceSelectionView::hasSelectedFolderChanged);
    useDesktop();
    ASSERT_TRUE(view->selectedDesktopFolder().has_value());
    EXPECT_TRUE(view->desktopSwitch()->isOn());
    EXPECT_TRUE(view->hasSelectedFolder());
    EXPECT_EQ(told.count(), 1);
    EXPECT_TRUE(listedPaths().isEmpty()) << "the Desktop is not listed";
    EXPECT_EQ(view->chooseFoldersButton()->text(), QStringLiteral("Choose Folders…"));
    // value_or() turns a missing key into an empty list, so a bookmark that was never written
    // gives size 0 and a plain mismatch here.
    EXPECT_EQ(rig->settings->dataListValue(OnboardingService::savedFolderBookmarksKey).value_or(QList<QByteArray>{}).size(), 1);
    EXPECT_EQ(boxesFor(QStringLiteral("Desktop")).size(), 2) << "its naming choices";
    EXPECT_TRUE(view->availabilityNote()->isVisible());

    view->requestDesktop(true); // already selected, as a write from the binding: nothing
    EXPECT_FALSE(view->isRequestingDesktopAccess());
    EXPECT_EQ(onboarding->selectedScreenshotFolders().size(), 1);

    view->desktopSwitch()->click();
    QApplication::processEvents();
    EXPECT_FALSE(view->desktopSwitch()->isOn());
    EXPECT_FALSE(view->hasSelectedFolder());
    EXPECT_TRUE(onboarding->selectedScreenshotFolders().isEmpty());
    EXPECT_FALSE(view->availabilityNote()->isVisible());
    // Holds whether the key was removed or left with an empty list.
    EXPECT_TRUE(rig->settings->dataListValue(OnboardingService::savedFolderBookmarksKey).value_or(QList<QByteArray>{}).isEmpty());
}

TEST_F(ScreenshotSourceSelectionViewTest, TheKeyboardTurnsTheDesktopOnAndGoesOnFromItsSwitch) {
    make();
    view->activateWindow();
    // hasFocus() is true only in the active window, so without this wait the focus checks below
    // could fail for reasons unrelated to the view.
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    view->desktopSwitch()->setFocus();
    QTest::keyClick(view->desktopSwitch(), Qt::Key_Space);
    ASSERT_TRUE(view->isRequestingDesktopAccess());
    ASSERT_TRUE(waitUntil([&] { return !view->isRequestingDesktopAccess(); }));
    EXPECT_TRUE(view->desktopSwitch()->isOn());
    EXPECT_TRUE(view->desktopSwitch()->hasFocus()) << "the focus comes back once the check ends";
    // Sent to whichever widget has the focus, not to the switch by name, so the step starts from
    // where a user would really be. The Desktop's naming boxes now exist too, but the next stop
    // must be the button.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), view->chooseFoldersButton());
}

// Two different failures with two messages: first the lookup finds no usable Desktop, then the
// lookup succeeds but the folder cannot be saved. Either way the switch goes back to off and the
// service holds nothing.
TEST_F(ScreenshotSourceSelectionViewTest, AMissingOrUnsavableDesktopShowsWhyAndStoresNothing) {
    pointDesktopAt(QString()); // the home folder itself: this desktop has no Desktop folder
    make();
    useDesktop();
    EXPECT_EQ(view->folderSelectionError(),
              QStringLiteral("Desktop access is unavailable. Make sure your Desktop folder exists and that you can open it."));
    EXPECT_TRUE(view->folderErrorLine()->isVisible());
    EXPECT_EQ(view->folderErrorLine()->accessibleName(), view->folderSelectionError());
    EXPECT_FALSE(view->desktopSwitch()->isOn());
    EXPECT_TRUE(onboarding->selectedScreenshotFolders().isEmpty());

    // Reachable, but replaced by a file by the time its bookmark is made.
    glimmerdeck::test::writeBytes(homePath(QStringLiteral("Replaced")), "not a folder");
    ScreenshotSourceSelectionView::Dependencies vanishing;
    // Replaces the real lookup with one that reports a plain file as the Desktop, which gets past
    // the access check and fails only when the choice is saved.
    vanishing.verifyDesktopAccess = [this]() -> QCoro::Task<QUrl> {
        co_return QUrl::fromLocalFile(homePath(QStringLiteral("Replaced")));
    };
    make(false, std::move(vanishing));
    useDesktop();
    EXPECT_EQ(view->folderSelectionError(), QStringLiteral("Could not save Desktop access. Please try again."));
    EXPECT_FALSE(view->desktopSwitch()->isOn());
    EXPECT_FALSE(view->hasSelectedFolder());
    EXPECT_TRUE(onboarding->selectedScreenshotFolders().isEmpty());
}

TEST_F(ScreenshotSourceSelectionViewTest, ThePanelIsQtsOwnAndAddsEveryFolderChosenInIt) {
    folder(QStringLiteral("a"));
    folder(QStringLiteral("b"));
    make();
    QFileDialog* panel = openPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel, view->folderPanel());
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("Choose Screenshot Folders"));
    EXPECT_TRUE(panel->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(panel->fileMode(), QFileDialog::Directory);
    // Both sides are made canonical because the temporary root may itself be reached through a
    // link.
    EXPECT_EQ(QDir(panel->directory()).canonicalPath(), QDir(path(QStringLiteral("home"))).canonicalPath());
    EXPECT_EQ(panel->labelText(QFileDialog::LookIn), QStringLiteral("Choose one or more folders Glimmerdeck should keep indexed."));
    // The dialog has a list view and a detail view and the user can switch between them, so both
    // must allow several rows. Its other item views, such as the sidebar, are passed over.
    for (auto* list : panel->findChildren<QAbstractItemView*>())
        if (list->objectName() == QStringLiteral("listView") || list->objectName() == QStringLiteral("treeView")) {
            EXPECT_EQ(list->selectionMode(), QAbstractItemView::ExtendedSelection);
        }

    QSignalSpy told(view.get(), &ScreenshotSourceSelectionView::hasSelectedFolderChanged);
    chooseInPanel(panel, {QStringLiteral("a"), QStringLiteral("b")});
    EXPECT_EQ(listedPaths(), (QStringList{homePath(QStringLiteral("a")), homePath(QStringLiteral("b"))}));
    // Two folders but one signal: hasSelectedFolder goes from false to true once for the whole
    // choice.
    EXPECT_EQ(told.count(), 1);
    EXPECT_EQ(view->chooseFoldersButton()->text(), QStringLiteral("Add Folders…"));
    EXPECT_TRUE(view->folderList()->isVisible());
    EXPECT_TRUE(view->availabilityNote()->isVisible());
    EXPECT_EQ(view->folderPanel(), nullptr);
    // Each entry: its name with the path as tooltip, a remove button named for the folder, two boxes.
    QStringList removeNames;
    for (QToolButton* remove : view->folderList()->findChildren<QToolButton*>()) removeNames << remove->accessibleName();
    EXPECT_EQ(removeNames, (QStringList{QStringLiteral("Remove a"), QStringLiteral("Remove b")}));
    EXPECT_EQ(boxesFor(QStringLiteral("a")).size(), 2);
}

// Picking the Desktop by hand must end in the same state as using its switch: switch on, nothing
// listed and the button wording unchanged.
TEST_F(ScreenshotSourceSelectionViewTest, TheDesktopChosenInThePanelBecomesTheDesktopSelection) {
    make();
    chooseInPanel(openPanel(), {QStringLiteral("Desktop")});
    EXPECT_TRUE(view->desktopSwitch()->isOn());
    EXPECT_TRUE(view->hasSelectedFolder());
    EXPECT_TRUE(listedPaths().isEmpty());
    EXPECT_EQ(view->chooseFoldersButton()->text(), QStringLiteral("Choose Folders…"));
}

// A folder is stored first so that the failure has something to preserve. In the failing choice a
// comes before the bad folder, so a view that stored folders one by one would leave a in the list.
TEST_F(ScreenshotSourceSelectionViewTest, AFailedChoiceStoresNoneOfItAndOnlyASuccessClearsTheError) {
    folder(QStringLiteral("kept"));
    folder(QStringLiteral("a"));
    folder(QStringLiteral("gone"));
    folder(QStringLiteral("c"));
    // A symbolic link named link that leads to kept: a second path to a folder already chosen.
    ASSERT_TRUE(QFile::link(homePath(QStringLiteral("kept")), homePath(QStringLiteral("link"))));
    make();
    chooseInPanel(openPanel(), {QStringLiteral("kept")});
    ASSERT_EQ(listedPaths(), QStringList{homePath(QStringLiteral("kept"))});

    fail(openPanel());
    const QString failure = QStringLiteral("Could not save folder access. Please try selecting the folders again.");
    EXPECT_EQ(view->folderSelectionError(), failure);
    EXPECT_EQ(listedPaths(), QStringList{homePath(QStringLiteral("kept"))}) << "not even the folder before the failing one";

    QFileDialog* cancelled = openPanel();
    ASSERT_NE(cancelled, nullptr);
    cancelled->reject();
    QApplication::processEvents();
    EXPECT_EQ(view->folderSelectionError(), failure) << "a cancel keeps the error";

    // The same folder again, reached through a link: nothing new, and a success.
    chooseInPanel(openPanel(), {QStringLiteral("link")});
    // Still one folder, because the link leads to the one already stored. The repeat counts as a
    // success and so clears the error that the cancel left standing.
    EXPECT_EQ(onboarding->selectedScreenshotFolders().size(), 1);
    EXPECT_EQ(view->folderSelectionError(), QString());
    EXPECT_FALSE(view->folderErrorLine()->isVisible());
}

TEST_F(ScreenshotSourceSelectionViewTest, TheBoxesWriteTheirChoicesAndRemovingTheLastFolderClearsThem) {
    const QString shots = folder(QStringLiteral("Shots"));
    make();
    chooseInPanel(openPanel(), {QStringLiteral("Shots")});
    QList<QCheckBox*> boxes = boxesFor(QStringLiteral("Shots"));
    ASSERT_EQ(boxes.size(), 2);
    // The boxes are told apart by position, rename first and automatic second; the text checks
    // below confirm that order.
    QCheckBox* rename = boxes[0];
    QCheckBox* automatic = boxes[1];
    EXPECT_EQ(rename->text(), QStringLiteral("Rename existing screenshots when setup finishes"));
    EXPECT_EQ(rename->accessibleName(), QStringLiteral("Rename existing screenshots in Shots when setup finishes"));
    EXPECT_EQ(automatic->accessibleName(), QStringLiteral("Automatically name new screenshots in Shots"));

    // Both settings maps are keyed by the folder's canonical path, so the raw path could miss the
    // entry if the root is reached through a link.
    const QString key = library::canonicalFilePath(shots);
    rename->click();
    automatic->click();
    EXPECT_TRUE(rename->isChecked());
    EXPECT_TRUE(automatic->isChecked());
    EXPECT_TRUE(rig->settings->variantMapValue(OnboardingService::existingNamingKey).value_or(QVariantMap{}).contains(key));
    const QVariantMap naming = rig->settings->variantMapValue(QStringLiteral("ScreenshotNamingFolders")).value_or(QVariantMap{});
    ASSERT_TRUE(naming.contains(key));
    // Exact equality works because the virtual clock stands still unless a test advances it.
    EXPECT_EQ(naming.value(key).toDateTime(), rig->clock->wallNow()) << "named from the moment it is ticked";

    automatic->click();
    EXPECT_FALSE(automatic->isChecked());
    EXPECT_FALSE(rig->settings->variantMapValue(QStringLiteral("ScreenshotNamingFolders")).value_or(QVariantMap{}).contains(key));
    // Ticked again so that both choices are on when the folder is removed; otherwise the later
    // check on automatic naming would pass without the removal having cleared anything.
    automatic->click();

    QSignalSpy told(view.get(), &ScreenshotSourceSelectionView::hasSelectedFolderChanged);
    view->folderList()->findChild<QToolButton*>()->click();
    QApplication::processEvents();
    EXPECT_FALSE(view->hasSelectedFolder());
    EXPECT_EQ(told.count(), 1);
    EXPECT_FALSE(view->availabilityNote()->isVisible());
    EXPECT_FALSE(view->folderList()->isVisible());
    EXPECT_FALSE(onboarding->isExistingNamingEnabled(QUrl::fromLocalFile(shots)));
    EXPECT_FALSE(onboarding->screenshotRenamer().isAutomaticNamingEnabled(QUrl::fromLocalFile(shots)));

    chooseInPanel(openPanel(), {QStringLiteral("Shots")});
    // The boxes are looked up again because the earlier pointers belonged to the entry that was
    // removed.
    boxes = boxesFor(QStringLiteral("Shots"));
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_FALSE(boxes[0]->isChecked());
    EXPECT_FALSE(boxes[1]->isChecked()) << "added again, both unticked";
}

TEST_F(ScreenshotSourceSelectionViewTest, TheListScrollsPast100PointsAndShortensNamesInTheMiddle) {
    QStringList names;
    for (int i = 0; i < 8; ++i) names << QStringLiteral("Folder %1 with a very long name that cannot fit in the list").arg(i);
    for (const QString& name : names) folder(name);
    QList<QUrl> urls;
    for (const QString& name : names) urls << QUrl::fromLocalFile(homePath(name));
    // Added through the service before the view exists, which skips the panel and lets the view
    // start with a full list.
    ASSERT_TRUE(onboarding->addFolders(urls));
    make();
    for (int turn = 0; turn < 3; ++turn) QApplication::processEvents();
    EXPECT_EQ(view->folderList()->height(), ScreenshotSourceSelectionView::folderListMaximumHeight);
    // The content must be taller than the list that shows it; a list at its maximum height alone
    // would not prove there is anything to scroll.
    EXPECT_GT(view->folderList()->widget()->height(), ScreenshotSourceSelectionView::folderListMaximumHeight);
    const auto tips = view->folderList()->widget()->findChildren<QWidget*>();
    const auto named = std::find_if(tips.begin(), tips.end(),
                                    [&](QWidget* w) { return w->toolTip() == homePath(names.first()); });
    ASSERT_NE(named, tips.end()) << "the full path as tooltip";
    // The accessible name keeps the full text even where the visible label is shortened.
    EXPECT_EQ((*named)->accessibleName(), names.first());
    // The image is dropped; grabbing it makes the view paint, so the code that draws the shortened
    // names runs.
    view->grab();
}

TEST_F(ScreenshotSourceSelectionViewTest, TheCopiedImagesSwitchStoresTheChoiceEveryTime) {
    make();
    QSignalSpy changes(onboarding.get(), &OnboardingService::captureCopiedImagesChanged);
    view->copiedImagesSwitch()->click();
    EXPECT_TRUE(onboarding->captureCopiedImages());
    EXPECT_TRUE(view->copiedImagesSwitch()->isOn());
    EXPECT_EQ(rig->settings->boolValue(OnboardingService::captureCopiedImagesKey), std::optional<bool>(true));
    // Removing the stored value makes a rewrite visible: if the setter returned early on an
    // unchanged value, the key would still be missing below. The change count stays at 1, from the
    // first click.
    rig->settings->remove(OnboardingService::captureCopiedImagesKey);
    view->setCaptureCopiedImages(true);
    EXPECT_EQ(changes.count(), 1) << "the same value tells nobody";
    EXPECT_EQ(rig->settings->boolValue(OnboardingService::captureCopiedImagesKey), std::optional<bool>(true))
        << "but is stored again";
    view->copiedImagesSwitch()->click();
    EXPECT_FALSE(onboarding->captureCopiedImages());
}

TEST_F(ScreenshotSourceSelectionViewTest, FoldersChosenEarlierShowAsSelectedWhenTheStepAppears) {
    folder(QStringLiteral("earlier"));
    ASSERT_TRUE(onboarding->addFolders({QUrl::fromLocalFile(homePath(QStringLiteral("earlier")))}));
    auto other = rig->makeService(); // a later launch reads the stored bookmarks
    // No view exists yet, so replacing the service leaves no view with a pointer to the old one.
    onboarding = std::move(other);
    // A new service holds no folders at first even though bookmarks are stored; they are filled in
    // when the view is made, which the checks after make() show.
    EXPECT_TRUE(onboarding->selectedScreenshotFolders().isEmpty());
    make();
    EXPECT_EQ(listedPaths(), QStringList{homePath(QStringLiteral("earlier"))});
    EXPECT_TRUE(view->hasSelectedFolder());
}

// Grabs the step with a folder, the Desktop and both error lines in each palette: the card follows
// the palette and its text stays readable on it.
TEST_F(ScreenshotSourceSelectionViewTest, TheStepFollowsALightAndADarkPalette) {
    for (const QString& name : {QStringLiteral("a"), QStringLiteral("gone"), QStringLiteral("c")}) folder(name);
    folder(QStringLiteral("Screenshots from work"));
    ASSERT_TRUE(onboarding->addFolders({QUrl::fromLocalFile(homePath(QStringLiteral("Screenshots from work"))),
                                        QUrl::fromLocalFile(homePath(QStringLiteral("Desktop")))}));
    answer = PhotoAuthorizationStatus::denied;
    make();
    // The refused request brings up the photos error and the failed choice below brings up the
    // folder error, so both lines are on screen in the grabs.
    view->photosSwitch()->click();
    answerPhotos();
    fail(openPanel());
    QTemporaryDir grabs;
    for (const bool dark : {false, true}) {
        view->setPalette(detailGrabs::palette(dark));
        for (int turn = 0; turn < 5; ++turn) QApplication::processEvents();
        const QImage image = view->grab().toImage();
        detailGrabs::save(image, grabs.path(), QStringLiteral("sources-step-%1.png").arg(detailGrabs::paletteName(dark)));
        // A point near the list's top right corner, clear of the text that starts on the left: for
        // a list 400 wide it is (398, 2), converted to the view's coordinates to match the grabbed
        // image.
        const QPoint insideCard = view->folderList()->mapTo(view.get(), QPoint(view->folderList()->width() - 2, 2));
        // Checks both directions: the card must be below 0.3 in the dark palette and at or above
        // it in the light one, so a card with one fixed colour fails one of the two rounds.
        EXPECT_EQ(detailGrabs::luminance(image.pixelColor(insideCard)) < 0.3, dark);
    }
}

} // namespace
} // namespace glimmerdeck::ui
