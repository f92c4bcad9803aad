/*
 * Sets up a window's content for tests of its actions and catches what leaves it in members that a
 * test can read. SetUp creates the clipboard service once the base has built its world, makeView
 * assembles the dependencies and shows the view, and TearDown takes these apart in reverse before
 * the base does. The callbacks capture the fixture, so the view must not outlive it.
 */
#pragma once

#include "ui/actions/ScriptedConfirmations.h"
#include "ui/models/SceneRemovalRig.h"

#include "support/EventLoopWait.h"

#include "core/VirtualClock.h"
#include "processing/ScreenshotStateMachine.h"
#include "ui/actions/ScreenshotTextClipboardService.h"
#include "ui/gallery/ScreenshotThumbnailCellController.h"
#include "ui/models/SelectionViewModel.h"
#include "ui/window/ContentView.h"

#include <utility>
#include <vector>

namespace glimmerdeck::ui::test {

// The window's content over a scene whose deletions reach real files, the photo library and the stores
// (SceneRemovalRig), with its questions scripted, its shares recorded and its text copies made by the
// real clipboard service over the window's cache (the clipboard itself recorded).
class ContentViewActionsRig : public SceneRemovalRig {
protected:
    struct Share {
        QList<QUrl> files;
        // Borrowed from the caller; it may dangle once the view is gone.
        QWidget* anchor = nullptr;
    };

    void SetUp() override {
        SceneRemovalRig::SetUp();
        clipboard = std::make_unique<ScreenshotTextClipboardService>(world->windowSearch.services.ocr, [this](const QString& text) {
            clipboardTexts.append(text);
            return true;
        });
    }
    void TearDown() override {
        // The view goes first because its copy callback uses the clipboard service.
        view.reset();
        clipboard.reset();
        // The base is torn down only after the count of loaders still being released has come to
        // zero.
        EXPECT_TRUE(glimmerdeck::test::waitUntil([] { return ScreenshotThumbnailCellController::releasingLoaderCount() == 0; }));
        SceneRemovalRig::TearDown();
    }

    ContentView::Dependencies viewDependencies() {
        ContentView::Dependencies dependencies;
        dependencies.scene = model.get();
        dependencies.stateMachine = &world->rig.machine;
        dependencies.clock = clock;
        dependencies.confirmations = confirmations;
        pictures->serve(dependencies.views.detailLoader.thumbnails);
        dependencies.copiedImagesFolder = QUrl::fromLocalFile(path(QStringLiteral("Copied")));
        dependencies.shareFiles = [this](const QList<QUrl>& files, QWidget* anchor) { shares.push_back({files, anchor}); };
        dependencies.copyScreenshotText = [this](library::ScreenshotSource screenshot) -> QCoro::Task<QString> {
            // The lambda's captures live in the closure and not in the coroutine's frame, so
            // `this` is used only before the first suspension. The screenshot is a by-value
            // parameter, which the frame keeps.
            auto copying = clipboard->copyText(std::move(screenshot));
            co_return (co_await std::move(copying)).message;
        };
        return dependencies;
    }
    // A shown content over the removal model.
    ContentView& makeView() {
        // A second call replaces the earlier view, and references to that one become invalid.
        view = std::make_unique<ContentView>(viewDependencies());
        view->resize(1000, 700);
        view->show();
        return *view;
    }

    void select(const QList<library::ScreenshotSource>& screenshots) {
        model->selectionViewModel().selectAll(libraryOf(screenshots));
    }
    static bool onDisk(const library::ScreenshotSource& screenshot) {
        // Only for screenshots that have a custom asset: the result is dereferenced without a
        // check.
        return QFileInfo::exists(screenshot.customAsset()->url.toLocalFile());
    }

    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::shared_ptr<ScriptedConfirmations> confirmations = std::make_shared<ScriptedConfirmations>();
    std::vector<Share> shares;
    QStringList clipboardTexts;
    std::unique_ptr<ScreenshotTextClipboardService> clipboard;
    std::unique_ptr<ContentView> view;
};

} // namespace glimmerdeck::ui::test
