// The main window's content with its sidebar over a launched scene: the sidebar lists the watched
// folder with its count, choosing a row changes the gallery's view and clears a selection, the Photos
// switch asks for access once and turns the library on or off, and what the window learns from outside
// (the models' readiness, the assistants) reaches the sidebar on the next turn.
#include "ui/models/SceneModelRig.h"

#include "support/EventLoopWait.h"
#include "support/TestGate.h"

#include "platform/photos/PhotoAssetProvider.h"
#include "sources/ClipboardImageCaptureService.h"
#include "ui/gallery/ScreenshotThumbnailCellController.h"
#include "ui/models/PhotoLibraryViewModel.h"
#include "ui/models/SelectionViewModel.h"
#include "ui/sidebar/SidebarFolderRowView.h"
#include "ui/sidebar/SidebarIntegrationsSection.h"
#include "ui/sidebar/SidebarPhotosToggleRowView.h"
#include "ui/sidebar/SidebarRowView.h"
#include "ui/sidebar/SidebarSourcesSection.h"
#include "ui/window/ContentView.h"

#include <QLabel>
#include <QTest>

namespace glimmerdeck::ui::test {
namespace {

using glimmerdeck::test::waitUntil;
using library::ViewMode;

// Each test starts with three shots on disk, a launched model and a shown view. The access request
// and the integrations provider both read the fixture's fields when they are called, so a test
// steers the window by changing a field and then prompting the view.
class ContentViewSidebarTest : public SceneModelRig {
protected:
    void SetUp() override {
        SceneModelRig::SetUp();
        // The files have to exist before the launch, and the count of 3 that the sidebar tests
        // expect comes from this loop.
        for (int i = 0; i < 3; ++i)
            writeShot(QStringLiteral("shot-%1").arg(i), glimmerdeck::test::twoToneImage(40, 30), QStringLiteral("note %1").arg(i));
        ASSERT_TRUE(launchOverShots(3));

        // The view gets only a raw pointer to this service, so the fixture owns it and TearDown
        // destroys it after the view.
        capture = std::make_unique<sources::ClipboardImageCaptureService>(sources::ClipboardImageCaptureService::Dependencies{
            .registerDestination = {},
            .userDefaults = world->settings,
            .destination = QUrl::fromLocalFile(path(QStringLiteral("Copied Images"))),
        });
        ContentView::Dependencies dependencies;
        dependencies.scene = model.get();
        dependencies.stateMachine = &world->rig.machine;
        dependencies.clock = world->rig.clock;
        ContentView::Dependencies::Sidebar sidebar;
        sidebar.clipboardCapture = capture.get();
        // Runs when the view asks, not here: a test that sets connections to 2 after SetUp sees it
        // only once the sidebar is refreshed.
        sidebar.integrations = [this] {
            SidebarIntegrationsConfiguration integrations;
            integrations.connectionCount = connections;
            return integrations;
        };
        // The request is counted before it waits, so a test can check the count while it is still
        // pending. The answer is read after the wait, so it may be changed until the gate opens.
        // The coroutine reaches the fixture through the lambda's own capture, so the lambda must
        // outlive a waiting request.
        sidebar.requestPhotosAccess = [this]() -> QCoro::Task<platform::PhotoAuthorizationStatus> {
            ++accessRequests;
            auto answering = accessGate->pass();
            co_await std::move(answering);
            co_return accessAnswer;
        };
        dependencies.sidebar = std::move(sidebar);
        view = std::make_unique<ContentView>(std::move(dependencies));
        view->resize(1200, 800);
        view->show();
        turns();
    }
    // A request still waiting at the gate is let through and finished while the view and its
    // lambdas are alive. Then the view goes, before the capture service and the model it points
    // to.
    void TearDown() override {
        accessGate->open();
        turns();
        view.reset();
        capture.reset();
        // Thumbnail loaders may still be letting go after the view is destroyed; the rig is taken
        // down only when none is left.
        EXPECT_TRUE(waitUntil([] { return ScreenshotThumbnailCellController::releasingLoaderCount() == 0; }));
        SceneModelRig::TearDown();
    }

    SidebarSourcesSection& sources() const { return view->sidebar()->sourcesSection(); }
    // Searches afresh at each call and skips rows hidden within the section; null when no visible
    // row is named Shots.
    SidebarFolderRowView* folderRow() const {
        const auto rows = sources().findChildren<SidebarFolderRowView*>();
        for (SidebarFolderRowView* row : rows) {
            if (row->isVisibleTo(&sources()) && row->content().folderName == QStringLiteral("Shots")) return row;
        }
        return nullptr;
    }
    // Hidden rows are found too, unlike in folderRow, so a caller that cares must check visibility
    // itself. Null when no row has the title.
    SidebarRowView* navigationRow(const QString& title) const {
        for (SidebarRowView* row : sources().findChildren<SidebarRowView*>()) {
            if (row->content().title == title) return row;
        }
        return nullptr;
    }

    std::unique_ptr<sources::ClipboardImageCaptureService> capture;
    std::unique_ptr<ContentView> view;
    qint64 connections = 0;
    int accessRequests = 0;
    // Shut until a test or TearDown opens it, which holds a request in its pending state for as
    // long as a test needs to look at it.
    std::shared_ptr<glimmerdeck::test::TestGate> accessGate = std::make_shared<glimmerdeck::test::TestGate>();
    platform::PhotoAuthorizationStatus accessAnswer = platform::PhotoAuthorizationStatus::authorized;
};

TEST_F(ContentViewSidebarTest, ChoosingARowChangesTheViewAndClearsTheSelectionOnlyWhenTheViewChanged) {
    ASSERT_NE(view->sidebar(), nullptr);
    SidebarFolderRowView* shotsRow = folderRow();
    ASSERT_NE(shotsRow, nullptr);
    EXPECT_EQ(shotsRow->content().count, 3);
    EXPECT_EQ(navigationRow(QStringLiteral("All Screenshots"))->content().count, 3);

    const library::ScreenshotSourceSet shown = model->displayedAssets();
    // Control makes the click select the first screenshot, so there is a selection to lose.
    model->selectionViewModel().handleClick(*shown.begin(), 0, shown, Qt::ControlModifier);
    ASSERT_FALSE(model->selectionViewModel().selectedItems().isEmpty());
    // All Screenshots is already shown: nothing changes, the selection stays.
    QTest::mouseClick(navigationRow(QStringLiteral("All Screenshots")), Qt::LeftButton);
    // The queue is drained before checking that nothing changed; otherwise the checks could pass
    // merely because a change had not arrived yet.
    turns();
    EXPECT_EQ(model->viewMode(), ViewMode::allScreenshots());
    EXPECT_FALSE(model->selectionViewModel().selectedItems().isEmpty());

    QTest::mouseClick(shotsRow, Qt::LeftButton, {}, shotsRow->rect().center());
    turns();
    EXPECT_EQ(model->viewMode().kind, ViewMode::Case::folder);
    EXPECT_TRUE(model->selectionViewModel().selectedItems().isEmpty());
    // The row is looked up again instead of reusing shotsRow, so the check does not depend on the
    // sidebar keeping the same row widget.
    EXPECT_TRUE(folderRow()->content().isSelected);
    EXPECT_FALSE(navigationRow(QStringLiteral("All Screenshots"))->content().isSelected);
}

TEST_F(ContentViewSidebarTest, ThePhotosSwitchAsksOnceAndTurnsTheLibraryOnThenItsMenuTurnsItOff) {
    ASSERT_FALSE(model->photos().isPhotosLibraryEnabled());
    auto* toggle = sources().findChild<SidebarPhotosToggleRowView*>();
    ASSERT_NE(toggle, nullptr);
    QTest::mouseClick(toggle, Qt::LeftButton);
    turns();
    // The gate is still shut, so this is the state between asking and being answered.
    EXPECT_TRUE(view->isRequestingPhotosAccess());
    EXPECT_TRUE(toggle->isRequesting());
    // A second flip while the request runs asks nothing more.
    sources().inputs().sources.onPhotosLibraryToggle();
    turns();
    EXPECT_EQ(accessRequests, 1);

    accessGate->open();
    // The end of the request and the sidebar's update are separate steps, hence the further turns
    // before the rows are checked.
    ASSERT_TRUE(waitUntil([this] { return !view->isRequestingPhotosAccess(); }));
    turns();
    EXPECT_TRUE(model->photos().isPhotosLibraryEnabled());
    // Named by the folder really watched.
    const platform::PhotoLibraryFolder folder = model->photos().libraryFolder();
    EXPECT_TRUE(navigationRow(folder.name())->isVisibleTo(&sources()));
    EXPECT_EQ(navigationRow(folder.name())->toolTip(), folder.place());
    EXPECT_FALSE(toggle->isVisibleTo(&sources()));

    std::unique_ptr<QMenu> menu = sources().photosLibraryMenu();
    // Goes by position: the item that turns the library off must stay first in the menu, or this
    // triggers another one.
    menu->actions().constFirst()->trigger();
    turns();
    EXPECT_FALSE(model->photos().isPhotosLibraryEnabled());
    EXPECT_TRUE(toggle->isVisibleTo(&sources()));
    EXPECT_EQ(accessRequests, 1);
}

TEST_F(ContentViewSidebarTest, ADeniedRequestLeavesTheLibraryOffAndSaysWhy) {
    accessAnswer = platform::PhotoAuthorizationStatus::denied;
    // With the gate open beforehand the request is not held up, and the answer is already set to
    // denied.
    accessGate->open();
    sources().inputs().sources.onPhotosLibraryToggle();
    // Both halves are needed: the view is also not requesting before the request has begun, so the
    // second half alone could be true at once.
    ASSERT_TRUE(waitUntil([this] { return accessRequests == 1 && !view->isRequestingPhotosAccess(); }));
    turns();
    EXPECT_FALSE(model->photos().isPhotosLibraryEnabled());
    EXPECT_TRUE(world->rig.machine.statusMessage().contains(QStringLiteral("cannot be opened")))
        << world->rig.machine.statusMessage().toStdString();
}

TEST_F(ContentViewSidebarTest, WhatTheWindowLearnsFromOutsideReachesTheSidebarOnTheNextTurn) {
    // Text search needs no model: adding a folder never waits for one.
    EXPECT_TRUE(navigationRow(QStringLiteral("Add Folder…"))->isEnabled());
    connections = 2;
    view->refreshSidebar();
    // The count was 0 when the view was built. Straight after the refresh the label must not have
    // changed yet, which shows that the update is put off to a later turn.
    EXPECT_NE(view->sidebar()->integrationsSection().connectionCountLabel()->text(), QStringLiteral("2 connections"));
    turns();
    EXPECT_EQ(view->sidebar()->integrationsSection().connectionCountLabel()->text(), QStringLiteral("2 connections"));

    // A folder already watched is said so in the status line.
    sources().inputs().sources.onFolderAlreadyAdded(QUrl::fromLocalFile(shots));
    // Checked without any turns: the message is set within the call itself.
    EXPECT_EQ(world->rig.machine.statusMessage(), QStringLiteral("Folder already added"));
}

} // namespace
} // namespace glimmerdeck::ui::test
