// The sidebar over the real folder view model, the real clipboard capture service saving into the
// test's Pictures folder, the real Desktop organisation flow and real folders: when it asks before a
// folder goes and what it removes, how the Desktop switch hands over to the flow and shows its
// confirmation and failure, when it tells why copied images cannot be saved, and where its debug
// requests go.
#include "ui/models/DesktopUserDirsRig.h"

#include "core/AsyncKit.h"
#include "sources/ClipboardImageCaptureService.h"
#include "support/NobodyTestChild.h"
#include "support/TestGate.h"
#include "support/ui/DetailGrabPalettes.h"
#include "ui/sidebar/DesktopOrganizationFlow.h"
#include "ui/sidebar/DesktopSetupConfirmationDialog.h"
#include "ui/sidebar/SidebarAssistantClientRow.h"
#include "ui/sidebar/SidebarClipboardCaptureRowView.h"
#include "ui/sidebar/SidebarDesktopSourceRowView.h"
#include "ui/sidebar/SidebarFolderRowView.h"
#include "ui/sidebar/SidebarIntegrationsSection.h"
#include "ui/sidebar/SidebarSourcesSection.h"
#include "ui/sidebar/SidebarView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

namespace glimmerdeck::ui::test {
namespace {

using glimmerdeck::test::waitUntil;
using SidebarViewCapture = sources::ClipboardImageCaptureService;
using SidebarViewCaptureKind = SidebarViewCapture::Availability::Kind;
using State = DesktopSetupState;

// The Pictures folder that the child run as another user may read but not change.
const char* const sidebarViewLockedPicturesVariable = "GLIMMERDECK_TEST_LOCKED_PICTURES";

// Both expected texts are written out here instead of being taken from the view, so a changed
// wording shows up as a failing test. This one also applies to a folder that merely lies inside
// the Desktop.
const QString sidebarViewFolderMessage = QStringLiteral(
    "Screenshots from this folder will be removed from Glimmerdeck. The original files on disk will not be deleted.");
// Expected when the folder to be removed resolves to the Desktop itself, also when one of the two
// is spelled through a link.
const QString sidebarViewDesktopMessage = QStringLiteral(
    "Glimmerdeck will stop scanning Desktop. Files already moved into Desktop/Screenshots will stay there.");

// A clipboard worker that never sees an image: it waits until it is terminated, as the real one
// does on an idle clipboard, so capture stays on without a display.
class SidebarViewIdlePoller final : public sources::ClipboardPasteboardPolling {
public:
    // The coroutine suspends at the gate and then returns an empty optional, so a caller gets no
    // image bytes from it, neither before nor after termination.
    QCoro::Task<std::optional<QByteArray>> nextImage() override {
        co_await m_terminated.pass();
        co_return std::nullopt;
    }
    // The exchange sets the flag and hands back its former value in one step, so a second call
    // returns early and the gate is opened just once.
    void terminate() override {
        if (std::exchange(m_isTerminated, true)) return;
        m_terminated.open();
    }

private:
    // The suspended nextImage() reaches this gate through the object, so the poller has to stay
    // alive until that coroutine has resumed.
    glimmerdeck::test::TestGate m_terminated;
    bool m_isTerminated = false;
};

// A snapshot taken inside the removal callback. The order of events can be tested only there: once
// the removal is over, the capture state no longer tells whether saving stopped before or after
// the folder went.
struct SidebarViewRemoval {
    QUrl folder;
    // Sorted ids as made by ids(), so a comparison with an expected list does not depend on the
    // order in the source set.
    QStringList screenshots;
    // Whether copied images were still being saved when the window heard of the removal.
    bool captureWasOn;
};

// Joins the rig's folder view model, library, settings and clock to one capture service and one
// sidebar. A test calls makeSidebar() first, then watches folders, because watchFolder() takes its
// callback from the sidebar. The callbacks write into the lists at the end of the class, and the
// tests read what happened from there.
class SidebarViewTest : public DesktopUserDirsRig {
protected:
    // The Desktop folder is created here, while the copied images' folder is only named. Its
    // absence is part of the start: the capture tests decide whether it exists, is blocked by a
    // file or is left for the service to make. If the assertion fails, GoogleTest skips the test
    // body.
    void SetUp() override {
        DesktopUserDirsRig::SetUp();
        pointDesktopAt(QStringLiteral("Desktop"));
        ASSERT_TRUE(QDir().mkpath(desktopPath()));
        copiedImagesPath = path(QStringLiteral("home/Pictures/Glimmerdeck/Copied Images"));
    }
    // The order matters. The sidebar holds a plain pointer to the capture service, so it goes
    // first; the monitors are waited for next, and only then does the rig take away the folders,
    // library and settings that the service's callbacks use.
    void TearDown() override {
        sidebar.reset();
        capture.reset();
        // Cancelled and without a worker, every monitor ends at its next resumption.
        for (const auto& monitor : monitors) blockingWait(TaskHandle::finished(monitor));
        monitors.clear();
        DesktopUserDirsRig::TearDown();
    }

    // The capture service registers its folder as the app does: through the folder view model, whose
    // screenshots then join the library. While `holdRegistration` is set it waits at `registration`.
    void makeCapture(const QString& destination) {
        SidebarViewCapture::Dependencies dependencies;
        // The lambda is itself a coroutine, so after a suspension it still reads `this` out of the
        // closure object. The closure therefore has to outlive every registration in progress,
        // including one held at the gate.
        dependencies.registerDestination = [this](QUrl folder) -> QCoro::Task<bool> {
            if (holdRegistration) co_await registration->pass();
            co_await folders->addFolder(folder, [this](QUrl, library::ScreenshotSourceSet screenshots) {
                photoLibrary->updateAssets(std::move(screenshots));
            });
            // Success is read back from the saved list, not assumed from the end of addFolder(): a
            // folder that did not get into the list is reported to the service as false.
            co_return folders->savedFolders().contains(folder);
        };
        dependencies.userDefaults = defaults;
        dependencies.destination = QUrl::fromLocalFile(destination);
        // The idle poller delivers no image to judge, so a fixed answer is enough to fill this
        // dependency.
        dependencies.isLikelyScreenshot = [](QByteArray) -> QCoro::Task<bool> { co_return false; };
        // Each call makes a new poller. The terminated flag is never reset, so a poller used a
        // second time would ignore the next terminate().
        dependencies.makePoller = [](const QString&) -> std::shared_ptr<sources::ClipboardPasteboardPolling> {
            return std::make_shared<SidebarViewIdlePoller>();
        };
        capture = std::make_unique<SidebarViewCapture>(std::move(dependencies));
        // The state shows just the current monitor, and the service is already destroyed when
        // TearDown() waits for them. Each distinct monitor is therefore noted as it appears: a
        // null one is skipped, and one seen in several state changes is stored once.
        QObject::connect(capture.get(), &SidebarViewCapture::captureStateChanged, [this] {
            const auto& monitor = capture->captureState().availability.monitor;
            if (monitor && std::find(monitors.begin(), monitors.end(), monitor) == monitors.end()) monitors.push_back(monitor);
        });
    }
    // The capture service is built first because the sidebar takes a plain pointer to it. To build
    // a second pair, reset the sidebar and then the service beforehand; otherwise the assignment
    // in makeCapture() would destroy the old service while the old sidebar still points to it.
    void makeSidebar() {
        makeCapture(copiedImagesPath);
        SidebarView::Dependencies dependencies;
        dependencies.clipboardCapture = capture.get();
        dependencies.onDebugAction = [this](SidebarView::DebugAction action) { debugActions.append(action); };
        dependencies.clock = clock;
        sidebar = std::make_unique<SidebarView>(std::move(dependencies));
        sidebar->setSources(sourcesConfiguration());
        sidebar->resize(260, 700);
        sidebar->show();
    }
    // Tests that change inputs start from a fresh copy of this, set a few fields and pass it to
    // setSources(). That way the recording callbacks stay in place, and later removals and
    // additions still reach the lists.
    SidebarSourcesConfiguration sourcesConfiguration() {
        SidebarSourcesConfiguration sources;
        sources.folderViewModel = folders.get();
        sources.photosLibraryName = QStringLiteral("Screenshots");
        sources.photosLibraryPlace = QStringLiteral("~/Pictures/Screenshots");
        sources.onFolderAdded = [this](const QUrl& folder, const library::ScreenshotSourceSet& screenshots) {
            photoLibrary->updateAssets(screenshots);
            added.append(folder);
        };
        // Records only: a folder that is already watched brings nothing new, so unlike
        // onFolderAdded this leaves the library as it is.
        sources.onFolderAlreadyAdded = [this](const QUrl& folder) { alreadyAdded.append(folder); };
        sources.onFolderRemoved = [this](const QUrl& folder, const library::ScreenshotSourceSet& screenshots) {
            // The availability is read at the moment of the callback. Read later by the test, it
            // would say "disabled" for the copied images' folder even if saving had stopped too
            // late.
            removed.append({folder, ids(screenshots), capture->captureState().availability.kind == SidebarViewCaptureKind::enabled});
        };
        return sources;
    }

    // The sorting makes the result comparable with a plain list: ids b and a come out as a, b in
    // whichever order the set yields them.
    static QStringList ids(const library::ScreenshotSourceSet& screenshots) {
        QStringList out;
        for (const auto& screenshot : screenshots) out.append(screenshot.id());
        out.sort();
        return out;
    }
    // A folder with one screenshot, watched through the folder view model as "Add Folder…" does.
    QUrl watchFolder(const QString& relative, const QString& screenshot = QStringLiteral("shot.png")) {
        // The folder and its image are written before the folder is added, so that the add already
        // finds the screenshot. For "work" the file is work/shot.png under the test's root.
        makeFolder(relative);
        writeScreenshot(relative + QLatin1Char('/') + screenshot);
        const QUrl folder = QUrl::fromLocalFile(path(relative));
        // The callback comes from the section's own inputs, so the add reaches the same handler as
        // one made in the sidebar. It also means that makeSidebar() must have run and that each
        // folder added here is recorded in `added`. The wait ends with the folder saved, so
        // callers need not poll.
        blockingWait(folders->addFolder(folder, sidebar->sourcesSection().inputs().sources.onFolderAdded));
        EXPECT_TRUE(folders->savedFolders().contains(folder));
        return folder;
    }
    // Builds the expected id from the path in the same spelling the test used, so it can be
    // compared with the ids recorded on removal.
    QString screenshotID(const QString& relative) const { return fileAsset(path(relative)).id(); }

    // Compares the whole label exactly and returns null when no button carries it. With wording
    // that depends on the case, this lookup is also a check of the wording.
    static QAbstractButton* button(QMessageBox* alert, const QString& text) {
        for (QAbstractButton* candidate : alert->buttons()) {
            if (candidate->text() == text) return candidate;
        }
        return nullptr;
    }
    // Keeps the message box's own order of buttons. A test that expects more than one button sorts
    // both lists before comparing them.
    static QStringList buttonTexts(QMessageBox* alert) {
        QStringList texts;
        for (QAbstractButton* candidate : alert->buttons()) texts.append(candidate->text());
        return texts;
    }
    // The alerts and dialogs on screen now, whoever owns them.
    static QList<QDialog*> visibleDialogs() {
        // The walk covers the top-level windows of the whole application, not just the sidebar's
        // children, so a stray alert with another parent or none is found too. Hidden dialogs that
        // still wait for deletion do not count.
        QList<QDialog*> shown;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) shown.append(dialog);
        }
        return shown;
    }
    // Answered or closed, an alert leaves the screen and is deleted.
    static bool isGone(const QPointer<QWidget>& alert) {
        // A QPointer turns null when its widget is destroyed, so this waits for the deletion
        // itself. An alert that was merely hidden would keep it waiting until it times out.
        return waitUntil([&alert] { return alert.isNull(); });
    }
    static bool waitForGone(QWidget* alert) { return isGone(QPointer<QWidget>(alert)); }

    // Reads the stored switch, which can differ from the live state of the service. The optional
    // is passed on, so a stored false stays distinct from an empty result; tests compare with
    // std::optional(false), not with a bare bool.
    std::optional<bool> storedCapture() const {
        return defaults->boolValue(QString::fromLatin1(SidebarViewCapture::kCaptureCopiedImagesKey));
    }
    // Searched for on each call, because some tests build several sidebars and a kept pointer
    // would belong to the former one.
    SidebarClipboardCaptureRowView* captureRow() const {
        return sidebar->findChild<SidebarClipboardCaptureRowView*>();
    }
    SidebarDesktopSourceRowView* desktopRow() const { return sidebar->findChild<SidebarDesktopSourceRowView*>(); }
    // Settled means that no change is in progress, not that capture is on: a failed start settles
    // too, and so does a service that was asked for nothing. Tests check the availability
    // separately.
    bool captureSettles() const {
        return waitUntil([this] { return capture->captureState().phase == SidebarViewCapture::CaptureState::Phase::settled; });
    }
    // Turns capture on through the sidebar and waits until the service has settled.
    void switchCaptureOn() {
        sidebar->setCopiedImagesCapture(true);
        // Three things have to agree: the change is over, the service is enabled, and the section
        // has received the new value. Without the last, a test could look at the row before the
        // sidebar has passed the change on. A fatal assertion in a helper leaves only the helper,
        // so the test itself would still go on.
        ASSERT_TRUE(waitUntil([this] {
            return capture->captureState().phase == SidebarViewCapture::CaptureState::Phase::settled &&
                   capture->captureState().availability.kind == SidebarViewCaptureKind::enabled &&
                   sidebar->sourcesSection().inputs().isCopiedImagesCaptureEnabled;
        }));
    }
    // Makes creating the copied images' folder fail even for root: a plain file stands where its
    // parent should be.
    void blockCopiedImagesFolder(bool blocked) {
        // With the default path this is home/Pictures/Glimmerdeck, the folder above "Copied
        // Images". Blocking removes it with all its content, so images put there earlier are lost.
        const QString parent = QFileInfo(copiedImagesPath).absolutePath();
        if (blocked) {
            ASSERT_TRUE(QDir(parent).removeRecursively());
            // The file can be written only if the folder above it exists, here home/Pictures. A
            // fresh test has not created that yet.
            ASSERT_TRUE(QDir().mkpath(QFileInfo(parent).absolutePath()));
            glimmerdeck::test::writeBytes(parent, "not a folder");
        } else {
            // Removes just the blocking file and creates no folder in its place; making the
            // folders again is left to the next start of capture. It fails unless the path was
            // blocked before.
            ASSERT_TRUE(QFile::remove(parent));
        }
    }
    // The caption lines of the sources list on screen, the Desktop's status among them.
    QStringList visibleCaptions() const {
        QStringList texts;
        SidebarSourcesSection& section = sidebar->sourcesSection();
        for (QLabel* label : section.findChildren<QLabel*>()) {
            // isVisibleTo() asks whether the label would show if the section did, so the result
            // does not depend on the window being exposed. Comparing the meta objects admits plain
            // QLabel objects and leaves out subclasses with a meta object of their own.
            if (label->isVisibleTo(&section) && !label->text().isEmpty() && label->metaObject() == &QLabel::staticMetaObject)
                texts << label->text();
        }
        return texts;
    }
    // The status as the section was given it. Tests compare it with the one in the flow's state,
    // which shows that the sidebar hands it on.
    std::optional<QString> shownDesktopStatus() const {
        return sidebar->sourcesSection().inputs().desktopOrganizationStatus;
    }
    // The predicate sees the current state at each poll, not a copy from the start. If the wait
    // fails, the index of the state that was reached instead is printed.
    void waitForDesktop(const std::function<bool(const State&)>& holds) {
        ASSERT_TRUE(waitUntil([&] { return holds(sidebar->desktopSetupState()); }))
            << "state index " << sidebar->desktopSetupState().value.index();
    }
    template <typename Case> void waitForDesktopCase() {
        waitForDesktop([](const State& state) { return state.is<Case>(); });
    }
    // Turns the Desktop on through its confirmation and waits for the flow's outcome; returns the
    // status it left under the Desktop row.
    QString turnDesktopOnToTheEnd() {
        sidebar->handleDesktopToggle(true);
        // The state and its dialog are awaited one after the other, since the state can say
        // Confirming before the dialog has been made.
        waitForDesktopCase<State::Confirming>();
        EXPECT_TRUE(waitUntil([this] { return sidebar->desktopConfirmation() != nullptr; }));
        // GoogleTest's fatal assertions need a function returning void, so a missing dialog is
        // handled by hand. The empty string returned here then fails the callers' own check of the
        // status.
        if (!sidebar->desktopConfirmation()) return {};
        sidebar->desktopConfirmation()->confirmButton()->click();
        waitForDesktopCase<State::Finished>();
        return shownDesktopStatus().value_or(QString());
    }
    // Stops using the watched Desktop through the switch and its alert.
    void turnDesktopOff() {
        // Needs a watched Desktop, since without one no alert comes up and the assertion fails.
        // The status under the row is left alone, and the tests that follow up on it rely on that.
        sidebar->handleDesktopToggle(false);
        QMessageBox* alert = sidebar->folderRemovalAlert();
        ASSERT_NE(alert, nullptr);
        ASSERT_NE(button(alert, QStringLiteral("Stop Using Desktop")), nullptr);
        button(alert, QStringLiteral("Stop Using Desktop"))->click();
        ASSERT_TRUE(waitForGone(alert));
    }
    bool desktopIsWatched() const {
        // Canonical paths are compared because the saved folder may be spelled through a link:
        // home/Desk and home/Desktop count as the same folder if one links to the other.
        for (const QUrl& folder : folders->savedFolders()) {
            if (library::canonicalFilePath(folder.toLocalFile()) == library::canonicalFilePath(desktopPath())) return true;
        }
        return false;
    }

    // Read when makeSidebar() builds the service, so a test that wants another place has to change
    // it before that call.
    QString copiedImagesPath;
    // Declared before the sidebar, so that even without the explicit resets the sidebar would be
    // destroyed first.
    std::unique_ptr<SidebarViewCapture> capture;
    // Keeps the handles of past monitors alive beyond the service, so that TearDown() can wait
    // until the last of them has ended.
    std::vector<std::shared_ptr<TaskHandle>> monitors;
    // Looked at once, when a registration begins, so it must be set before capture is switched on.
    // Clearing it does not release a registration that already waits; for that the gate has to be
    // opened as well.
    bool holdRegistration = false;
    // Tests with several cases put in a new gate for each, because the former one has been opened.
    // Replace it only while no registration is waiting at it.
    std::unique_ptr<glimmerdeck::test::TestGate> registration = std::make_unique<glimmerdeck::test::TestGate>();
    std::unique_ptr<SidebarView> sidebar;
    // Filled by the callbacks from sourcesConfiguration(): folders new to the list on one side,
    // folders that were watched already on the other.
    QList<QUrl> added, alreadyAdded;
    QList<SidebarViewRemoval> removed;
    QList<SidebarView::DebugAction> debugActions;
};

TEST_F(SidebarViewTest, AFreshSidebarShowsItsSourcesExpandedWithNoAlertOrSheetAndTheSectionFoldsIt) {
    makeSidebar();
    EXPECT_TRUE(sidebar->isSourcesSectionExpanded());
    EXPECT_TRUE(sidebar->sourcesSection().inputs().isExpanded);
    EXPECT_FALSE(sidebar->folderPendingRemoval());
    EXPECT_TRUE(sidebar->desktopSetupState().is<State::Idle>());
    EXPECT_FALSE(sidebar->desktopSetupState().status());
    EXPECT_FALSE(sidebar->clipboardCaptureError());
    EXPECT_EQ(sidebar->folderRemovalAlert(), nullptr);
    EXPECT_EQ(sidebar->clipboardCaptureAlert(), nullptr);
    EXPECT_EQ(sidebar->desktopFailureAlert(), nullptr);
    EXPECT_EQ(sidebar->desktopConfirmation(), nullptr);
    EXPECT_TRUE(visibleDialogs().isEmpty());
    EXPECT_EQ(sidebar->minimumWidth(), 230);
    EXPECT_FALSE(sidebar->sourcesSection().inputs().isRequestingDesktopAccess);
    EXPECT_FALSE(sidebar->sourcesSection().inputs().isCopiedImagesCaptureEnabled);
    EXPECT_EQ(sidebar->sourcesSection().inputs().copiedImagesFolderURL, QUrl::fromLocalFile(copiedImagesPath));

    QToolButton* disclosure = nullptr;
    for (QToolButton* candidate : sidebar->sourcesSection().findChildren<QToolButton*>()) {
        // The button is looked up once and the pointer kept, because its name changes with each
        // click. After the first one it is "Expand Library", and a second search for "Collapse
        // Library" would find nothing.
        if (candidate->accessibleName() == QStringLiteral("Collapse Library")) disclosure = candidate;
    }
    ASSERT_NE(disclosure, nullptr);
    disclosure->click();
    EXPECT_FALSE(sidebar->isSourcesSectionExpanded());
    EXPECT_FALSE(sidebar->sourcesSection().inputs().isExpanded);
    EXPECT_EQ(disclosure->accessibleName(), QStringLiteral("Expand Library"));
    disclosure->click();
    EXPECT_TRUE(sidebar->isSourcesSectionExpanded());
    EXPECT_EQ(disclosure->accessibleName(), QStringLiteral("Collapse Library"));
}

TEST_F(SidebarViewTest, TheRemovalAlertNamesTheDesktopByItsCanonicalPathAndRemovesTheFolderItAskedFor) {
    makeSidebar();
    // Gives the Desktop two spellings, home/Desktop and home/Desk. The cases use the link once for
    // the saved folder and once for the folder settings, so a comparison of plain paths would miss
    // both.
    ASSERT_TRUE(QFile::link(desktopPath(), path(QStringLiteral("home/Desk"))));
    struct Case {
        const char* name;
        QString watched;        // relative to the root
        QString desktopSetting; // the Desktop entry of the folder settings
        bool isDesktop;
    };
    // Each case removes its folder again, so the next one starts without it. The last case lies
    // under the Desktop but has another canonical path, so a test for a shared prefix would
    // wrongly give it the Desktop's wording.
    for (const Case& c : {
             Case{"a folder", QStringLiteral("work"), QStringLiteral("Desktop"), false},
             Case{"the Desktop", QStringLiteral("home/Desktop"), QStringLiteral("Desktop"), true},
             Case{"the Desktop saved through a link", QStringLiteral("home/Desk"), QStringLiteral("Desktop"), true},
             Case{"the Desktop named through a link", QStringLiteral("home/Desktop"), QStringLiteral("Desk"), true},
             Case{"a folder inside the Desktop", QStringLiteral("home/Desktop/Projects"), QStringLiteral("Desktop"), false},
         }) {
        SCOPED_TRACE(c.name);
        pointDesktopAt(c.desktopSetting);
        // Cleared for each case, since the wait below looks for exactly one recorded removal.
        removed.clear();
        const QUrl folder = watchFolder(c.watched);
        const QString shot = c.watched + QStringLiteral("/shot.png");

        sidebar->requestFolderRemoval(folder);
        // Checked without running the event loop: the request sets the pending folder and shows
        // the alert before it returns.
        EXPECT_EQ(sidebar->folderPendingRemoval(), std::optional(folder));
        QMessageBox* alert = sidebar->folderRemovalAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_TRUE(alert->isVisible());
        EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
        const QString title = c.isDesktop ? QStringLiteral("Stop Using Desktop?") : QStringLiteral("Remove Folder?");
        EXPECT_EQ(alert->windowTitle(), title);
        EXPECT_EQ(alert->text(), title);
        EXPECT_EQ(alert->informativeText(), c.isDesktop ? sidebarViewDesktopMessage : sidebarViewFolderMessage);
        const QString confirm = c.isDesktop ? QStringLiteral("Stop Using Desktop") : QStringLiteral("Remove");
        QStringList expectedButtons{confirm, QStringLiteral("Cancel")};
        QStringList shownButtons = buttonTexts(alert);
        // The order of buttons in a message box is not what is tested here, so both lists are
        // sorted and just their content counts.
        std::sort(expectedButtons.begin(), expectedButtons.end());
        std::sort(shownButtons.begin(), shownButtons.end());
        EXPECT_EQ(shownButtons, expectedButtons);
        EXPECT_EQ(alert->buttonRole(button(alert, confirm)), QMessageBox::DestructiveRole);
        EXPECT_TRUE(folders->savedFolders().contains(folder)) << "nothing goes before the answer";

        button(alert, confirm)->click();
        EXPECT_TRUE(waitForGone(alert));
        EXPECT_FALSE(sidebar->folderPendingRemoval());
        EXPECT_FALSE(folders->savedFolders().contains(folder));
        ASSERT_TRUE(waitUntil([this] { return removed.size() == 1; }));
        EXPECT_EQ(removed[0].folder, folder);
        EXPECT_EQ(removed[0].screenshots, QStringList{screenshotID(shot)});
    }
}

TEST_F(SidebarViewTest, RemovingCopiedImagesStopsSavingThemFirstWhileAnyOtherFolderLeavesCaptureOn) {
    // The folder and an image in it exist before capture starts, so registering the folder brings
    // a screenshot into the library and its removal has an id to report.
    ASSERT_TRUE(QDir().mkpath(copiedImagesPath));
    glimmerdeck::test::writeImage(glimmerdeck::test::twoToneImage(8, 8),
                                  copiedImagesPath + QStringLiteral("/Copied Image 01.png"), "png");
    makeSidebar();
    const QUrl work = watchFolder(QStringLiteral("work"));
    switchCaptureOn();
    ASSERT_TRUE(captureRow()->isOn());
    ASSERT_EQ(storedCapture(), std::optional(true));
    const QUrl copied = capture->destination();
    ASSERT_TRUE(folders->savedFolders().contains(copied));

    // An ordinary folder goes first as the counterpart. It shows that the alert's removal alone
    // does not switch capture off, so the change seen with the second folder comes from its being
    // the capture destination.
    sidebar->requestFolderRemoval(work);
    ASSERT_NE(sidebar->folderRemovalAlert(), nullptr);
    EXPECT_EQ(sidebar->folderRemovalAlert()->windowTitle(), QStringLiteral("Remove Folder?"));
    button(sidebar->folderRemovalAlert(), QStringLiteral("Remove"))->click();
    ASSERT_TRUE(waitUntil([this] { return removed.size() == 1; }));
    EXPECT_EQ(removed[0].folder, work);
    EXPECT_TRUE(removed[0].captureWasOn);
    EXPECT_EQ(capture->captureState().availability.kind, SidebarViewCaptureKind::enabled);
    EXPECT_EQ(storedCapture(), std::optional(true));
    EXPECT_TRUE(captureRow()->isOn());
    EXPECT_TRUE(folders->savedFolders().contains(copied));

    sidebar->requestFolderRemoval(copied);
    QMessageBox* alert = sidebar->folderRemovalAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("Remove Folder?"));
    button(alert, QStringLiteral("Remove"))->click();
    ASSERT_TRUE(waitUntil([this] { return removed.size() == 2; }));
    EXPECT_EQ(removed[1].folder, copied);
    EXPECT_FALSE(removed[1].captureWasOn) << "capture stops before the folder goes";
    EXPECT_EQ(removed[1].screenshots, QStringList{screenshotID(QStringLiteral("home/Pictures/Glimmerdeck/Copied Images/Copied Image 01.png"))});
    // The whole availability is compared here, not just its kind as above, so anything left over
    // from the enabled state would be noticed.
    EXPECT_EQ(capture->captureState().availability, SidebarViewCapture::Availability::disabled());
    EXPECT_EQ(storedCapture(), std::optional(false));
    EXPECT_FALSE(captureRow()->isOn());
    EXPECT_FALSE(sidebar->sourcesSection().inputs().isCopiedImagesCaptureEnabled);
    EXPECT_FALSE(folders->savedFolders().contains(copied));
    EXPECT_FALSE(sidebar->clipboardCaptureError());
    EXPECT_TRUE(waitForGone(alert));
    EXPECT_EQ(sidebar->clipboardCaptureAlert(), nullptr);
}

TEST_F(SidebarViewTest, CancellingOrClosingTheAlertKeepsEveryFolder) {
    makeSidebar();
    const QUrl work = watchFolder(QStringLiteral("work"));
    const QUrl desktop = watchFolder(QStringLiteral("home/Desktop"));
    switchCaptureOn();
    // The list is taken after capture has added its own folder, so it holds all three. Comparing
    // it whole also catches a changed order.
    const QList<QUrl> watched = folders->savedFolders();
    struct Case {
        const char* name;
        QUrl folder;
        std::function<void(QMessageBox*)> dismiss;
    };
    // Three ways to leave the alert, each with a different kind of folder. The capture destination
    // is among them because there a wrongly accepted answer would also switch capture off and
    // store false, which the checks at the end of the loop would show.
    for (const Case& c : {
             Case{"Cancel", work, [](QMessageBox* alert) { button(alert, QStringLiteral("Cancel"))->click(); }},
             Case{"Escape", desktop, [](QMessageBox* alert) { QTest::keyClick(alert, Qt::Key_Escape); }},
             Case{"closing the window", capture->destination(), [](QMessageBox* alert) { alert->close(); }},
         }) {
        SCOPED_TRACE(c.name);
        sidebar->requestFolderRemoval(c.folder);
        QMessageBox* alert = sidebar->folderRemovalAlert();
        ASSERT_NE(alert, nullptr);
        c.dismiss(alert);
        EXPECT_TRUE(waitForGone(alert));
        EXPECT_FALSE(sidebar->folderPendingRemoval());
        EXPECT_EQ(sidebar->folderRemovalAlert(), nullptr);
        EXPECT_EQ(folders->savedFolders(), watched);
        EXPECT_TRUE(removed.isEmpty());
        EXPECT_EQ(capture->captureState().availability.kind, SidebarViewCaptureKind::enabled);
        EXPECT_EQ(storedCapture(), std::optional(true));
    }
}

TEST_F(SidebarViewTest, ASecondRequestWhileTheAlertIsOpenReplacesTheFolder) {
    makeSidebar();
    const QUrl work = watchFolder(QStringLiteral("work"));
    const QUrl notes = watchFolder(QStringLiteral("Meeting notes"));
    const QUrl desktop = watchFolder(QStringLiteral("home/Desktop"));

    sidebar->requestFolderRemoval(work);
    // The first alert is held by a QPointer because it is expected to be deleted without any
    // answer from the test.
    const QPointer<QWidget> first = sidebar->folderRemovalAlert();
    sidebar->handleDesktopToggle(false);
    EXPECT_EQ(sidebar->folderPendingRemoval(), std::optional(desktop));
    EXPECT_TRUE(isGone(first)) << "the earlier alert leaves without an answer";
    ASSERT_NE(sidebar->folderRemovalAlert(), nullptr);
    EXPECT_EQ(sidebar->folderRemovalAlert()->windowTitle(), QStringLiteral("Stop Using Desktop?"));

    sidebar->requestFolderRemoval(notes);
    EXPECT_EQ(sidebar->folderPendingRemoval(), std::optional(notes));
    QMessageBox* alert = sidebar->folderRemovalAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("Remove Folder?"));
    ASSERT_TRUE(waitUntil([] { return visibleDialogs().size() == 1; }));
    EXPECT_TRUE(sidebar->folderPendingRemoval()) << "the replaced alert's leaving does not reset the new request";

    button(alert, QStringLiteral("Remove"))->click();
    ASSERT_TRUE(waitUntil([this] { return removed.size() == 1; }));
    EXPECT_EQ(removed[0].folder, notes);
    // Only the folder asked for last has gone; the two earlier requests left no trace, and the
    // remaining folders keep the order in which they were added.
    EXPECT_EQ(folders->savedFolders(), (QList<QUrl>{work, desktop}));
}

TEST_F(SidebarViewTest, TurningTheDesktopOffAsksAboutTheSavedDesktopOnlyWhenOneIsWatched) {
    makeSidebar();
    const QUrl work = watchFolder(QStringLiteral("work"));
    struct Case {
        const char* name;
        QString desktopSetting;
    };
    // No watched Desktop, or no Desktop in the folder settings (it then falls back to the home folder).
    for (const Case& c : {Case{"the Desktop is not watched", QStringLiteral("Desktop")},
                          Case{"no Desktop is named", QString()}}) {
        SCOPED_TRACE(c.name);
        pointDesktopAt(c.desktopSetting);
        sidebar->handleDesktopToggle(false);
        // Gives anything that was queued by the toggle a chance to run, so that the checks for no
        // alert do not pass merely because they came too early.
        QCoreApplication::processEvents();
        EXPECT_FALSE(sidebar->folderPendingRemoval());
        EXPECT_EQ(sidebar->folderRemovalAlert(), nullptr);
        EXPECT_TRUE(visibleDialogs().isEmpty());
        EXPECT_TRUE(sidebar->desktopSetupState().is<State::Idle>());
        EXPECT_EQ(folders->savedFolders(), QList<QUrl>{work});
    }

    // The saved spelling goes into the alert, not the folder settings' one.
    pointDesktopAt(QStringLiteral("Desktop"));
    ASSERT_TRUE(QFile::link(desktopPath(), path(QStringLiteral("home/Desk"))));
    // The folder settings say home/Desktop while this saves home/Desk. The pending folder and the
    // recorded removal are both expected in the saved spelling, since that is the entry that has
    // to leave the list.
    const QUrl savedDesktop = watchFolder(QStringLiteral("home/Desk"));
    sidebar->handleDesktopToggle(false);
    EXPECT_EQ(sidebar->folderPendingRemoval(), std::optional(savedDesktop));
    ASSERT_NE(sidebar->folderRemovalAlert(), nullptr);
    EXPECT_EQ(sidebar->folderRemovalAlert()->windowTitle(), QStringLiteral("Stop Using Desktop?"));
    EXPECT_TRUE(sidebar->desktopSetupState().is<State::Idle>()) << "turning off never starts the flow";
    button(sidebar->folderRemovalAlert(), QStringLiteral("Stop Using Desktop"))->click();
    ASSERT_TRUE(waitUntil([this] { return removed.size() == 1; }));
    EXPECT_EQ(removed[0].folder, savedDesktop);
    EXPECT_EQ(folders->savedFolders(), QList<QUrl>{work});
}

TEST_F(SidebarViewTest, TurningTheDesktopOnStartsTheFlowAndTogglesWhileItChecksOrOrganisesAreDropped) {
    makeSidebar();
    // The Desktop is watched before the flow starts, so the flow's own add ends in `alreadyAdded`.
    // This call also leaves a loose shot.png there, yet the expected count stays at the 2 files
    // written next.
    watchFolder(QStringLiteral("home/Desktop"));
    writeDesktopScreenshots(2);

    sidebar->handleDesktopToggle(true);
    EXPECT_TRUE(sidebar->desktopSetupState().is<State::Requesting>());
    EXPECT_TRUE(sidebar->sourcesSection().inputs().isRequestingDesktopAccess);
    EXPECT_TRUE(desktopRow()->isBusy());
    EXPECT_EQ(sidebar->folderRemovalAlert(), nullptr) << "turning on never asks about removing";
    // Both directions are tried while the flow is busy: off would otherwise bring up the removal
    // alert for the watched Desktop, and on would start the flow again.
    for (const bool wanted : {false, true}) {
        sidebar->handleDesktopToggle(wanted);
        EXPECT_TRUE(sidebar->desktopSetupState().is<State::Requesting>());
        EXPECT_FALSE(sidebar->folderPendingRemoval());
        EXPECT_EQ(sidebar->folderRemovalAlert(), nullptr);
    }

    waitForDesktopCase<State::Confirming>();
    EXPECT_FALSE(sidebar->sourcesSection().inputs().isRequestingDesktopAccess);
    ASSERT_TRUE(waitUntil([this] { return sidebar->desktopConfirmation() && sidebar->desktopConfirmation()->isVisible(); }));
    DesktopSetupConfirmationDialog* dialog = sidebar->desktopConfirmation();
    EXPECT_EQ(dialog->candidateCount(), 2);
    EXPECT_EQ(dialog->confirmation(), DesktopOrganizationFlow::desktopSetupConfirmation(2));
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->parentWidget(), sidebar.get());
    EXPECT_EQ(sidebar->folderRemovalAlert(), nullptr);

    // The toggles come in the same turn as the confirmation: the moves on the pool cannot end the
    // organising before they are tried.
    dialog->confirmButton()->click();
    EXPECT_TRUE(sidebar->desktopSetupState().is<State::Organizing>());
    EXPECT_TRUE(sidebar->sourcesSection().inputs().isRequestingDesktopAccess);
    // The same two toggles as before, now in the other busy state. Between them, in Confirming,
    // the switch is not busy and the dialog is what waits for an answer.
    for (const bool wanted : {false, true}) {
        sidebar->handleDesktopToggle(wanted);
        EXPECT_TRUE(sidebar->desktopSetupState().is<State::Organizing>());
        EXPECT_FALSE(sidebar->folderPendingRemoval());
        EXPECT_EQ(sidebar->folderRemovalAlert(), nullptr);
    }
    EXPECT_TRUE(waitForGone(dialog));

    waitForDesktopCase<State::Finished>();
    EXPECT_EQ(shownDesktopStatus(), std::optional(QStringLiteral("Desktop enabled · Moved 2 screenshots")));
    EXPECT_TRUE(visibleCaptions().contains(QStringLiteral("Desktop enabled · Moved 2 screenshots")));
    EXPECT_FALSE(sidebar->sourcesSection().inputs().isRequestingDesktopAccess);
    EXPECT_TRUE(QFile::exists(desktopPath(QStringLiteral("Screenshots/") + screenshotName(1))));
    EXPECT_TRUE(desktopIsWatched());
    EXPECT_TRUE(removed.isEmpty());
    // The flow adds through the window's handlers: the watched Desktop again, and its new Screenshots
    // folder inside it not at all.
    ASSERT_EQ(alreadyAdded.size(), 1);
    EXPECT_EQ(library::canonicalFilePath(alreadyAdded[0].toLocalFile()), library::canonicalFilePath(desktopPath()));
}

TEST_F(SidebarViewTest, ClosingTheConfirmationWithoutAnAnswerKeepsTheStatusItCarried) {
    makeSidebar();
    // One full run leaves a status behind, which later runs have to carry along. The Desktop holds
    // no screenshots, so the text is the one for nothing to move, and the folder is new to the
    // list, so it arrives in `added`.
    const QString status = turnDesktopOnToTheEnd();
    ASSERT_EQ(status, QStringLiteral("Desktop enabled · No loose screenshots found"));
    ASSERT_EQ(added.size(), 1) << "the flow adds the Desktop through the window's handler";
    EXPECT_EQ(library::canonicalFilePath(added[0].toLocalFile()), library::canonicalFilePath(desktopPath()));
    turnDesktopOff();
    ASSERT_FALSE(desktopIsWatched());
    // Turning the Desktop off removes the folder but not the status. Without this the loop below
    // would have nothing to preserve.
    ASSERT_EQ(shownDesktopStatus(), std::optional(status));

    struct Case {
        const char* name;
        std::function<void(QDialog*)> close;
    };
    // Each case starts from the Idle state that the previous one ended in, with the status still
    // set. All three ways of closing have to lead back there without adding the Desktop.
    for (const Case& c : {Case{"Escape", [](QDialog* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); }},
                          Case{"closing the window", [](QDialog* dialog) { dialog->close(); }},
                          Case{"Cancel", [](QDialog* dialog) {
                                   static_cast<DesktopSetupConfirmationDialog*>(dialog)->cancelButton()->click();
                               }}}) {
        SCOPED_TRACE(c.name);
        sidebar->handleDesktopToggle(true);
        waitForDesktopCase<State::Confirming>();
        EXPECT_EQ(sidebar->desktopSetupState().status()->message, status);
        ASSERT_TRUE(waitUntil([this] { return sidebar->desktopConfirmation() && sidebar->desktopConfirmation()->isVisible(); }));
        DesktopSetupConfirmationDialog* dialog = sidebar->desktopConfirmation();
        // Even with no screenshots to move the flow asks first, because confirming would also add
        // the Desktop to the watched folders.
        EXPECT_EQ(dialog->candidateCount(), 0);

        c.close(dialog);
        EXPECT_TRUE(waitForGone(dialog));
        ASSERT_TRUE(sidebar->desktopSetupState().is<State::Idle>());
        EXPECT_EQ(sidebar->desktopSetupState().status()->message, status);
        EXPECT_EQ(shownDesktopStatus(), std::optional(status));
        EXPECT_TRUE(visibleCaptions().contains(status));
        EXPECT_FALSE(desktopIsWatched());
        EXPECT_EQ(sidebar->desktopConfirmation(), nullptr);
    }
}

TEST_F(SidebarViewTest, AcknowledgingTheDesktopFailureKeepsTheStatusItCarried) {
    makeSidebar();
    const QString status = turnDesktopOnToTheEnd();
    ASSERT_FALSE(status.isEmpty());
    turnDesktopOff();
    // With the folder gone from the disk the flow cannot reach the Desktop and ends in Failed. The
    // Desktop was turned off before, so no watched folder is affected.
    ASSERT_TRUE(QDir(desktopPath()).removeRecursively());

    struct Case {
        const char* name;
        std::function<void(QMessageBox*)> acknowledge;
    };
    // The folder stays away for both cases, so the second one fails afresh and needs a new alert
    // of its own.
    for (const Case& c : {Case{"OK", [](QMessageBox* alert) { button(alert, QStringLiteral("OK"))->click(); }},
                          Case{"Escape", [](QMessageBox* alert) { QTest::keyClick(alert, Qt::Key_Escape); }}}) {
        SCOPED_TRACE(c.name);
        sidebar->handleDesktopToggle(true);
        waitForDesktopCase<State::Failed>();
        // As with the confirmation, the state can change before its window exists, so the alert is
        // awaited separately.
        ASSERT_TRUE(waitUntil([this] { return sidebar->desktopFailureAlert() != nullptr; }));
        QMessageBox* alert = sidebar->desktopFailureAlert();
        EXPECT_TRUE(alert->isVisible());
        EXPECT_EQ(alert->windowTitle(), QStringLiteral("Desktop"));
        EXPECT_EQ(alert->text(), QStringLiteral("Desktop"));
        EXPECT_EQ(alert->informativeText(), DesktopOrganizationFlow::accessUnavailableText());
        EXPECT_EQ(buttonTexts(alert), QStringList{QStringLiteral("OK")});
        // The old status stays under the row while the failure is shown: the failure is told by
        // the alert alone and does not replace the text.
        EXPECT_EQ(shownDesktopStatus(), std::optional(status));
        EXPECT_EQ(sidebar->desktopConfirmation(), nullptr);

        c.acknowledge(alert);
        EXPECT_TRUE(waitForGone(alert));
        ASSERT_TRUE(sidebar->desktopSetupState().is<State::Idle>());
        EXPECT_EQ(sidebar->desktopSetupState().status()->message, status);
        EXPECT_EQ(shownDesktopStatus(), std::optional(status));
        EXPECT_TRUE(visibleCaptions().contains(status));
        EXPECT_EQ(sidebar->desktopFailureAlert(), nullptr);
    }
}

TEST_F(SidebarViewTest, AFailedStartOfCaptureIsToldOnceAndASuccessfulOneClearsIt) {
    makeSidebar();
    // The block is set after the service exists, so it takes effect when capture is started and
    // not while the service is built.
    blockCopiedImagesFolder(true);

    sidebar->setCopiedImagesCapture(true);
    ASSERT_TRUE(waitUntil([this] { return sidebar->clipboardCaptureAlert() != nullptr; }));
    QMessageBox* alert = sidebar->clipboardCaptureAlert();
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("Copied Images"));
    EXPECT_EQ(alert->text(), QStringLiteral("Copied Images"));
    // Spelled out once in full, while the later checks use the service's constant. Together they
    // show that the constant has this wording and that the alert shows it.
    EXPECT_EQ(alert->informativeText(),
              QStringLiteral("Could not start clipboard image capture. Check access to Pictures and try again."));
    EXPECT_EQ(buttonTexts(alert), QStringList{QStringLiteral("OK")});
    EXPECT_EQ(sidebar->clipboardCaptureError(), std::optional(SidebarViewCapture::kStartFailedText));
    // A failed start also stores the switch as off, so the setting agrees with the row, which is
    // off as well.
    EXPECT_EQ(storedCapture(), std::optional(false));
    EXPECT_FALSE(captureRow()->isOn());

    // Turning off while the error is held neither shows another alert nor touches the error.
    sidebar->setCopiedImagesCapture(false);
    ASSERT_TRUE(captureSettles());
    QCoreApplication::processEvents();
    EXPECT_EQ(sidebar->clipboardCaptureAlert(), alert);
    EXPECT_EQ(sidebar->clipboardCaptureError(), std::optional(SidebarViewCapture::kStartFailedText));

    button(alert, QStringLiteral("OK"))->click();
    EXPECT_TRUE(waitForGone(alert));
    EXPECT_FALSE(sidebar->clipboardCaptureError());
    sidebar->setCopiedImagesCapture(false);
    // New inputs refresh the sidebar, which is a moment when an acknowledged error could come
    // back. The alert has to stay away here.
    sidebar->setViewMode(library::ViewMode::recent());
    QCoreApplication::processEvents();
    EXPECT_EQ(sidebar->clipboardCaptureAlert(), nullptr) << "the alert stays away until the next failed attempt";
    EXPECT_TRUE(visibleDialogs().isEmpty());

    // The folder is still blocked, so this start fails with the same text as before. The alert
    // must return all the same: an equal error after an acknowledgement counts as a new one.
    sidebar->setCopiedImagesCapture(true);
    ASSERT_TRUE(waitUntil([this] { return sidebar->clipboardCaptureAlert() != nullptr; }));
    alert = sidebar->clipboardCaptureAlert();
    EXPECT_EQ(alert->informativeText(), SidebarViewCapture::kStartFailedText);

    // The next start succeeds: the error goes, and so does its alert.
    blockCopiedImagesFolder(false);
    // The file has to be out of the way before the start. The start then creates the folder, and
    // its success closes the open alert without a click on OK.
    switchCaptureOn();
    EXPECT_FALSE(sidebar->clipboardCaptureError());
    EXPECT_TRUE(waitForGone(alert));
    EXPECT_EQ(sidebar->clipboardCaptureAlert(), nullptr);
    EXPECT_EQ(storedCapture(), std::optional(true));
    EXPECT_TRUE(captureRow()->isOn());
    EXPECT_TRUE(folders->savedFolders().contains(capture->destination()));

    sidebar->setCopiedImagesCapture(false);
    ASSERT_TRUE(waitUntil([this] { return !captureRow()->isOn(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(sidebar->clipboardCaptureAlert(), nullptr);
    EXPECT_FALSE(sidebar->clipboardCaptureError());
    EXPECT_EQ(storedCapture(), std::optional(false));
}

// Run as uid 65534 by the test below, which made a Pictures folder this user may read but not change.
TEST_F(SidebarViewTest, ChildWithAReadOnlyPicturesFolder) {
    // The variable serves two ends: it carries the path of the prepared folder and marks the run
    // as the child. In an ordinary run it is empty and the test is skipped.
    const QString pictures = qEnvironmentVariable(sidebarViewLockedPicturesVariable);
    if (pictures.isEmpty()) GTEST_SKIP() << "started by CaptureCannotStartInAPicturesFolderThatCannotBeChanged";
    // Permission bits do not stop root, so as root the start would succeed and the test would
    // prove nothing.
    ASSERT_NE(::geteuid(), 0u);
    copiedImagesPath = pictures + QStringLiteral("/Glimmerdeck/Copied Images");
    makeSidebar();

    sidebar->setCopiedImagesCapture(true);
    ASSERT_TRUE(waitUntil([this] { return sidebar->clipboardCaptureAlert() != nullptr; }));
    EXPECT_EQ(sidebar->clipboardCaptureAlert()->windowTitle(), QStringLiteral("Copied Images"));
    EXPECT_EQ(sidebar->clipboardCaptureAlert()->informativeText(),
              QStringLiteral("Could not start clipboard image capture. Check access to Pictures and try again."));
    EXPECT_EQ(storedCapture(), std::optional(false));
    EXPECT_FALSE(captureRow()->isOn());
    // The failed start must not leave a half-made folder behind; the parent test looks for it once
    // more from outside.
    EXPECT_FALSE(QFileInfo::exists(pictures + QStringLiteral("/Glimmerdeck")));
    EXPECT_FALSE(folders->savedFolders().contains(capture->destination()));
}

TEST_F(SidebarViewTest, CaptureCannotStartInAPicturesFolderThatCannotBeChanged) {
    if (::geteuid() != 0) GTEST_SKIP() << "running the sidebar as another user (setpriv) needs root";
    // A temporary folder of its own, apart from the rig's root, because the child process runs the
    // fixture again with a root of its own and shares just this folder with the parent.
    QTemporaryDir lockedRoot(QDir::tempPath() + QStringLiteral("/glimmerdeck-pictures-XXXXXX"));
    ASSERT_TRUE(lockedRoot.isValid());
    const QString pictures = glimmerdeck::test::folderReadOnlyForNobody(lockedRoot, QStringLiteral("Pictures"));
    // The child test is chosen by this full name, so renaming that test or its fixture means
    // changing the string too.
    glimmerdeck::test::expectTestPassesAsNobody(QStringLiteral("SidebarViewTest.ChildWithAReadOnlyPicturesFolder"),
                                                sidebarViewLockedPicturesVariable, pictures);
    EXPECT_FALSE(QFileInfo::exists(pictures + QStringLiteral("/Glimmerdeck")));
}

TEST_F(SidebarViewTest, WhileCaptureChangesTheSectionShowsTheChangeAndTheAvailabilityAlone) {
    struct Case {
        const char* name;
        bool storedOn; // capture on from the stored switch, without a monitor yet
    };
    for (const Case& c : {Case{"capture was off", false}, Case{"capture was on", true}}) {
        SCOPED_TRACE(c.name);
        // The sidebar goes before the service it points to, and both go before the stored switch
        // is changed, so the new value is first seen by the pair built below.
        sidebar.reset();
        capture.reset();
        defaults->setBool(QString::fromLatin1(SidebarViewCapture::kCaptureCopiedImagesKey), c.storedOn);
        registration = std::make_unique<glimmerdeck::test::TestGate>();
        // Holds the start at the point where its folder is to be registered. That keeps the phase
        // at enabling for as long as the checks need, whatever the speed of the machine.
        holdRegistration = true;
        makeSidebar();
        ASSERT_EQ(captureRow()->isOn(), c.storedOn);

        sidebar->setCopiedImagesCapture(true);
        ASSERT_TRUE(waitUntil([this] { return capture->captureState().phase == SidebarViewCapture::CaptureState::Phase::enabling; }));
        EXPECT_TRUE(sidebar->sourcesSection().inputs().isChangingCopiedImagesCapture);
        // During the change the section reports the former availability, not the wanted one. With
        // capture off before, the row stays off and busy until the start has ended.
        EXPECT_EQ(sidebar->sourcesSection().inputs().isCopiedImagesCaptureEnabled, c.storedOn);
        EXPECT_TRUE(captureRow()->isBusy());
        EXPECT_EQ(captureRow()->isOn(), c.storedOn);

        // First cleared and then opened: the waiting registration is released, and one that begins
        // later does not stop at the gate.
        holdRegistration = false;
        registration->open();
        ASSERT_TRUE(captureSettles());
        EXPECT_FALSE(sidebar->sourcesSection().inputs().isChangingCopiedImagesCapture);
        EXPECT_TRUE(sidebar->sourcesSection().inputs().isCopiedImagesCaptureEnabled);
        EXPECT_FALSE(captureRow()->isBusy());
        EXPECT_TRUE(captureRow()->isOn());
        EXPECT_TRUE(waitUntil([this] { return !sidebar->clipboardCaptureError(); }));
        EXPECT_EQ(sidebar->clipboardCaptureAlert(), nullptr);
    }
}

TEST_F(SidebarViewTest, WithOverlappingStartsTheLastOneToFinishDecidesTheError) {
    struct Case {
        const char* name;
        bool earlierFailure; // a failed start left its text in the service
        bool heldStartFails;
        std::optional<QString> error;
    };
    // In the first case the quick start leaves no error and the held one then sets it. In the
    // second the quick start brings the old error back and the held one clears it. Either way the
    // later end decides, not the later request.
    for (const Case& c : {Case{"the held start fails after the quick one found no error", false, true, SidebarViewCapture::kStartFailedText},
                          Case{"the held start succeeds after the quick one found the earlier error", true, false, std::nullopt}}) {
        SCOPED_TRACE(c.name);
        sidebar.reset();
        capture.reset();
        // Clears what the previous case stored, so that each case starts with capture off. The
        // folder is removed as well, since the held start is to create it anew.
        defaults->clear();
        if (QFileInfo(copiedImagesPath).isDir()) {
            ASSERT_TRUE(QDir(copiedImagesPath).removeRecursively());
        }
        holdRegistration = false;
        makeSidebar();
        // Makes one failed start and acknowledges it. That clears the error in the sidebar, but
        // the service keeps its text, and the second start below picks it up again.
        if (c.earlierFailure) {
            blockCopiedImagesFolder(true);
            sidebar->setCopiedImagesCapture(true);
            ASSERT_TRUE(waitUntil([this] { return sidebar->clipboardCaptureAlert() != nullptr; }));
            QMessageBox* alert = sidebar->clipboardCaptureAlert();
            button(alert, QStringLiteral("OK"))->click();
            ASSERT_TRUE(waitForGone(alert));
            blockCopiedImagesFolder(false);
        }
        registration = std::make_unique<glimmerdeck::test::TestGate>();
        holdRegistration = true;

        sidebar->setCopiedImagesCapture(true);
        ASSERT_TRUE(waitUntil([this] { return capture->captureState().phase == SidebarViewCapture::CaptureState::Phase::enabling; }));
        // The second start is ignored by the service and ends first, with the availability of the moment.
        sidebar->setCopiedImagesCapture(true);
        // The expected result of the ignored start: the text of the earlier failure where there
        // was one, else no error. It is what the service holds while the first start still waits
        // at the gate.
        const std::optional<QString> quick = c.earlierFailure ? std::optional(SidebarViewCapture::kStartFailedText) : std::nullopt;
        ASSERT_TRUE(waitUntil([&] { return sidebar->clipboardCaptureError() == quick; }));
        EXPECT_EQ(sidebar->clipboardCaptureAlert() != nullptr, c.earlierFailure);

        if (c.heldStartFails) {
            // The folder made for the held start is replaced by a file before it is registered.
            ASSERT_TRUE(QDir(copiedImagesPath).removeRecursively());
            glimmerdeck::test::writeBytes(copiedImagesPath, "not a folder");
        }
        holdRegistration = false;
        registration->open();
        ASSERT_TRUE(captureSettles());
        ASSERT_TRUE(waitUntil([&] { return sidebar->clipboardCaptureError() == c.error; }));
        QCoreApplication::processEvents();
        // The alert has to follow the error in both directions: it appears when the held start
        // fails, and the one raised by the quick start goes when the held start succeeds.
        EXPECT_EQ(sidebar->clipboardCaptureAlert() != nullptr, c.error.has_value());
        EXPECT_EQ(captureRow()->isOn(), !c.heldStartFails);
        if (c.heldStartFails) {
            // The file stands at the folder's own path, and the cleanup at the top of the loop
            // handles only a folder there, so it is taken away here.
            ASSERT_TRUE(QFile::remove(copiedImagesPath));
        }
    }
}

TEST_F(SidebarViewTest, TheAssistantRowsAskForTheirDebugSheetsAndNeverForTheCacheFolder) {
    makeSidebar();
    SidebarIntegrationsConfiguration integrations;
    integrations.connectionCount = 1;
    integrations.connectedClients = {QStringLiteral("Claude Desktop")};
    integrations.isClaudeConnected = true;
    sidebar->setIntegrations(integrations);
    EXPECT_EQ(sidebar->integrationsSection().state(), integrations);

    sidebar->integrationsSection().claudeRow()->click();
    sidebar->integrationsSection().codexRow()->click();
    // The second row is used twice, by click and by keyboard. The space key needs the focus on the
    // row and has to cause the same request as the mouse, which gives the repeated entry in the
    // list below.
    sidebar->integrationsSection().codexRow()->setFocus();
    QTest::keyClick(sidebar->integrationsSection().codexRow(), Qt::Key_Space);
    EXPECT_EQ(debugActions, (QList<SidebarView::DebugAction>{SidebarView::DebugAction::showMCPDebug,
                                                              SidebarView::DebugAction::configureCodex,
                                                              SidebarView::DebugAction::configureCodex}));
    EXPECT_FALSE(debugActions.contains(SidebarView::DebugAction::openCacheFolder));
}

TEST_F(SidebarViewTest, NewInputsUpdateTheSidebarInPlace) {
    makeSidebar();
    const QUrl work = watchFolder(QStringLiteral("work"));
    QCoreApplication::processEvents();
    SidebarSourcesSection* section = &sidebar->sourcesSection();
    SidebarIntegrationsSection* integrationsSection = &sidebar->integrationsSection();
    // Remembered so that the end of the test can tell whether rows were kept or made anew.
    const QList<SidebarFolderRowView*> rows = sidebar->findChildren<SidebarFolderRowView*>();
    // Finds a row by the folder name it shows and passes over hidden rows, so a row that exists
    // but is not on display does not match.
    const auto rowOf = [this](const QString& name) -> SidebarFolderRowView* {
        for (SidebarFolderRowView* row : sidebar->findChildren<SidebarFolderRowView*>()) {
            if (row->isVisibleTo(sidebar.get()) && row->content().folderName == name) return row;
        }
        return nullptr;
    };
    SidebarFolderRowView* workRow = rowOf(QStringLiteral("work"));
    ASSERT_NE(workRow, nullptr);
    // Makes sure that the count is not 7 beforehand; otherwise the check after the update would
    // pass without any update.
    EXPECT_NE(workRow->content().count, std::optional<qint64>(7));
    EXPECT_FALSE(workRow->content().isSelected);

    SidebarSourcesConfiguration sources = sourcesConfiguration();
    sources.folderAssetCounts = {{work, 7}};
    sources.totalAssetsCount = 9;
    sidebar->setSources(sources);
    sidebar->setViewMode(library::ViewMode::folder(work));
    SidebarIntegrationsConfiguration integrations;
    integrations.connectionCount = 2;
    sidebar->setIntegrations(integrations);
    switchCaptureOn();

    EXPECT_EQ(&sidebar->sourcesSection(), section);
    EXPECT_EQ(&sidebar->integrationsSection(), integrationsSection);
    EXPECT_EQ(rowOf(QStringLiteral("work")), workRow);
    EXPECT_EQ(workRow->content().count, std::optional<qint64>(7));
    EXPECT_TRUE(workRow->content().isSelected);
    EXPECT_EQ(sidebar->sourcesSection().inputs().viewMode, library::ViewMode::folder(work));
    EXPECT_EQ(sidebar->integrationsSection().state().connectionCount, 2);
    // Only the addresses are compared and the old pointers are not followed, so a row that was
    // deleted gives a failed check instead of a crash.
    for (SidebarFolderRowView* row : rows) EXPECT_TRUE(sidebar->findChildren<SidebarFolderRowView*>().contains(row));
}

TEST_F(SidebarViewTest, EveryControlOfTheSidebarHasANameAndTakesTheKeyboard) {
    makeSidebar();
    watchFolder(QStringLiteral("work"));
    SidebarSourcesConfiguration sources = sourcesConfiguration();
    // These inputs are switched on so that controls which depend on them are part of the walk as
    // well.
    sources.isPhotosLibraryEnabled = true;
    sources.hasCompletedFirstPhotosLoad = true;
    sources.canLoadMorePhotos = true;
    sidebar->setSources(sources);
    QCoreApplication::processEvents();
    int controls = 0;
    for (QAbstractButton* control : sidebar->findChildren<QAbstractButton*>()) {
        if (!control->isVisibleTo(sidebar.get())) continue;
        ++controls;
        // The accessible name comes first and the visible text stands in for it, so a control
        // fails only if it has neither.
        const QString name = control->accessibleName().isEmpty() ? control->text() : control->accessibleName();
        EXPECT_FALSE(name.isEmpty()) << control->metaObject()->className();
        EXPECT_TRUE(control->focusPolicy() & Qt::TabFocus) << name.toStdString();
    }
    // Guards against a walk that passes because it found nothing. It is a lower limit, so added
    // controls do not break the test.
    EXPECT_GE(controls, 8);
}

TEST_F(SidebarViewTest, TheWholeSidebarReadsWellInALightAndADarkPalette) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(detailGrabs::paletteName(dark).toStdString());
        sidebar.reset();
        capture.reset();
        // The second palette needs a rig without the folders watched during the first. The sidebar
        // and the service are gone by then, as both use objects of the old rig.
        rebuild();
        pointDesktopAt(QStringLiteral("Desktop"));
        if (QFileInfo(copiedImagesPath).isDir()) {
            ASSERT_TRUE(QDir(copiedImagesPath).removeRecursively());
        }
        // The first round has moved its files into Desktop/Screenshots. Starting from an empty
        // Desktop gives the second round the same 3 screenshots to move and so the same status
        // text.
        ASSERT_TRUE(QDir(desktopPath()).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(desktopPath()));
        makeSidebar();
        sidebar->setPalette(detailGrabs::palette(dark));
        sidebar->setAutoFillBackground(true);

        writeDesktopScreenshots(3);
        const QString status = turnDesktopOnToTheEnd();
        ASSERT_EQ(status, QStringLiteral("Desktop enabled · Moved 3 screenshots"));
        switchCaptureOn();
        const QUrl work = watchFolder(QStringLiteral("work"));
        const QUrl notes = watchFolder(QStringLiteral("Screenshots of the quarterly design review 2026"));
        const QUrl gone = watchFolder(QStringLiteral("Old exports"));
        // The folder is deleted after it was added, so the picture also shows the row of a watched
        // folder that no longer exists. That row is expected to stay in the list under its name.
        ASSERT_TRUE(QDir(gone.toLocalFile()).removeRecursively());

        SidebarSourcesConfiguration sources = sourcesConfiguration();
        sources.totalAssetsCount = 1284;
        sources.isPhotosLibraryEnabled = true;
        sources.photosLibraryCount = 212;
        sources.photosLoadedSince = QDateTime(QDate(2026, 11, 20), QTime(9, 0));
        sources.canLoadMorePhotos = true;
        sources.hasCompletedFirstPhotosLoad = true;
        sources.lastLoadedPhotosCount = 40;
        sources.folderAssetCounts = {{work, 5}, {notes, 31}, {gone, 2}, {capture->destination(), 1}};
        sidebar->setSources(sources);
        SidebarIntegrationsConfiguration integrations;
        integrations.connectionCount = 1;
        integrations.connectedClients = {QStringLiteral("Claude Desktop")};
        integrations.isClaudeConnected = true;
        integrations.claudeState = {ClaudeDesktopInstallState::Kind::configured, true};
        sidebar->setIntegrations(integrations);
        // Pending updates are handled and the layout is brought up to date before the grab, so the
        // picture shows the final sizes and not a state in between.
        QCoreApplication::processEvents();
        sidebar->layout()->activate();

        const QImage image = sidebar->grab().toImage();
        // The picture is stored under the test's root with the palette in its name. It is not
        // compared with a reference here; the checks below look at single properties.
        detailGrabs::save(image, root(), QStringLiteral("sidebar-%1.png").arg(detailGrabs::paletteName(dark)));
        EXPECT_EQ(sidebar->width(), 260);
        EXPECT_TRUE(visibleCaptions().contains(status));
        QStringList folderNames;
        for (SidebarFolderRowView* row : sidebar->findChildren<SidebarFolderRowView*>()) {
            if (row->isVisibleTo(sidebar.get())) folderNames.append(row->content().folderName);
        }
        folderNames.sort();
        // Sorted, so the order in the sidebar does not matter. The Desktop is watched too but
        // missing here, because it has its own row, while the copied images' folder appears among
        // the ordinary ones.
        EXPECT_EQ(folderNames, (QStringList{QStringLiteral("Copied Images"), QStringLiteral("Old exports"),
                                            QStringLiteral("Screenshots of the quarterly design review 2026"),
                                            QStringLiteral("work")}));
        EXPECT_TRUE(desktopRow()->isOn());
        EXPECT_TRUE(captureRow()->isOn());
        // Every part of the column is painted in the palette's window colour, not a light default.
        const QColor background = image.pixelColor(image.width() - 2, image.height() / 2);
        EXPECT_LT(std::abs(detailGrabs::luminance(background) - detailGrabs::luminance(sidebar->palette().color(QPalette::Window))),
                  0.08);

        // The removal alert on top, its title as the first line.
        sidebar->requestFolderRemoval(work);
        QMessageBox* alert = sidebar->folderRemovalAlert();
        ASSERT_NE(alert, nullptr);
        // A window takes no palette from its parent; the application's palette would be this one.
        alert->setPalette(sidebar->palette());
        alert->adjustSize();
        detailGrabs::save(alert->grab().toImage(), root(),
                          QStringLiteral("sidebar-removal-alert-%1.png").arg(detailGrabs::paletteName(dark)));
        EXPECT_EQ(alert->text(), QStringLiteral("Remove Folder?"));
        // Answered with Cancel, so that the alert leaves the screen and the folder stays, as the
        // last check confirms.
        button(alert, QStringLiteral("Cancel"))->click();
        EXPECT_TRUE(waitForGone(alert));
        EXPECT_TRUE(folders->savedFolders().contains(work));
    }
}

} // namespace
} // namespace glimmerdeck::ui::test
