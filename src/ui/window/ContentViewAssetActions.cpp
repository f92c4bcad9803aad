/*
 * Runs the content view's delete, copy-text and share actions. Deletions of file-backed
 * screenshots and of photo-library items take separate paths: each path asks through its own
 * alert, then does the work in a coroutine, and a failure comes back as a further alert. Copying
 * and sharing also run as coroutines. Since the view or the scene may be gone when an answer or
 * result arrives, the callbacks hold QPointers and test them before use. Sharing has two halves,
 * startSharing and presentShareItems, which share the remembered anchor widget.
 */
#include "ui/window/ContentView.h"

#include "core/AsyncKit.h"
#include "core/Executor.h"
#include "core/FileNameCodec.h"
#include "core/TaskHandle.h"
#include "logging/AppLogger.h"
#include "processing/ScreenshotStateMachine.h"
#include "sources/ScreenshotLibrary.h"
#include "ui/gallery/SearchBarView.h"
#include "ui/models/DetailSheetManager.h"
#include "ui/models/PhotoLibraryViewModel.h"
#include "ui/models/SelectionViewModel.h"
#include "ui/window/MainWindowCommandDispatcher.h"

#include <QFileInfo>
#include <QShortcut>

namespace glimmerdeck::ui {

namespace {

using Alert = ConfirmationPresenter::Alert;

// Deleting and trashing put Cancel first in line for Return and Escape: a slip of the key keeps the files.
Alert contentViewDeletionAlert(QString title, QString informativeText, QString confirm) {
    // The order of the buttons is a contract: the confirming one has index 0 and Cancel index 1,
    // and the callbacks in this namespace act only on `button == 0`. Swapping the two would turn
    // Cancel into consent.
    return {.title = std::move(title),
            .informativeText = std::move(informativeText),
            .buttons = {std::move(confirm), QStringLiteral("Cancel")},
            .defaultButton = 1,
            .cancelButton = 1};
}

// Takes a name that is ready for display; the caller has already run it through displayFileName.
Alert contentViewFileDeletionAlert(const QString& fileName) {
    return contentViewDeletionAlert(QStringLiteral("Delete Screenshot?"),
                                    QStringLiteral("This will permanently delete ") + fileName + QStringLiteral(" from disk."),
                                    QStringLiteral("Delete"));
}

// Counts the files alone. Photo-library items in the same selection are asked about separately, in
// contentViewTrashAlert.
Alert contentViewSelectionDeletionAlert(qsizetype count) {
    const QString plural = count >= 2 ? QStringLiteral("s") : QString();
    // A count of 1 gives "Delete 1 Screenshot?" and "the file from disk"; a count of 3 gives
    // "Delete 3 Screenshots?" and "the files from disk".
    return contentViewDeletionAlert(QStringLiteral("Delete %1 Screenshot%2?").arg(count).arg(plural),
                                    QStringLiteral("This will permanently delete the file%1 from disk.").arg(plural),
                                    QStringLiteral("Delete"));
}

// Photo-library items go to the Trash, where the user can still get them back.
Alert contentViewTrashAlert(qsizetype count) {
    // The singular title carries no number, so one item reads "Move Screenshot to Trash?" and four
    // read "Move 4 Screenshots to Trash?".
    const bool one = count == 1;
    return contentViewDeletionAlert(one ? QStringLiteral("Move Screenshot to Trash?")
                                        : QStringLiteral("Move %1 Screenshots to Trash?").arg(count),
                                    one ? QStringLiteral("This will move the screenshot from your photo library to the Trash.")
                                        : QStringLiteral("This will move the screenshots from your photo library to the Trash."),
                                    QStringLiteral("Move to Trash"));
}

// `message` names the item and why it was not moved (the library's own description).
Alert contentViewPhotosDeletionFailedAlert(const QString& message) {
    // The added sentence starts with a space, so `message` should end as a complete sentence of
    // its own.
    return {.title = QStringLiteral("Not Moved to the Trash"),
            .informativeText = message + QStringLiteral(" What was not moved stays in the library."),
            .buttons = {QStringLiteral("OK")}};
}

// Each file that could not be deleted by its name, and why; they stay listed.
Alert contentViewFileDeletionFailedAlert(const QList<MainWindowSceneModel::FolderDeletionFailure>& failures) {
    const auto line = [](const MainWindowSceneModel::FolderDeletionFailure& failure) {
        // A screenshot without a backing file has no file name to show, so its id stands in.
        const library::CustomAsset* file = failure.screenshot.customAsset();
        const QString name = file ? displayFileName(QFileInfo(file->url.toLocalFile()).fileName()) : failure.screenshot.id();
        return name + QStringLiteral(" could not be deleted: ") + failure.errorDescription + QLatin1Char('.');
    };
    QStringList lines;
    for (const MainWindowSceneModel::FolderDeletionFailure& failure : failures) lines << line(failure);
    const bool one = failures.size() == 1;
    // One failure keeps the closing sentence on its own line of text. Two failures give the title
    // "2 Screenshots Not Deleted" and three lines: one for each file, then "They stay in the
    // library."
    return {.title = one ? QStringLiteral("Screenshot Not Deleted") : QStringLiteral("%1 Screenshots Not Deleted").arg(failures.size()),
            .informativeText = lines.join(QLatin1Char('\n')) +
                               (one ? QStringLiteral(" It stays in the library.") : QStringLiteral("\nThey stay in the library.")),
            .buttons = {QStringLiteral("OK")}};
}

} // namespace

const QString ContentView::startupBrowseDeletionText = QStringLiteral("Library actions are available when loading finishes.");
const QString ContentView::copyingTextStatus = QStringLiteral("Copying screenshot text…");

void ContentView::showTransientStatus(const QString& text) const {
    m_dependencies.stateMachine->showTransientStatus(text, transientStatusSeconds);
}

// Returning true means the user has already been told why, so a caller has nothing left to do but
// return. The entry points call it before any alert is shown.
bool ContentView::refusesDeletionDuringStartupBrowse() const {
    if (!m_dependencies.scene->isStartupBrowseActive()) return false;
    showTransientStatus(startupBrowseDeletionText);
    return true;
}

// `onDeleted` belongs to the success path: a cancelled alert or a failed deletion drops it. A
// screenshot that is neither a photo-library item nor a file is ignored without a message.
void ContentView::deleteAsset(const library::ScreenshotSource& screenshot, std::function<void()> onDeleted) {
    if (refusesDeletionDuringStartupBrowse()) return;
    // Read now: the deletion takes the id out of the processed set.
    const bool wasProcessed = m_dependencies.stateMachine->workLedger().processedAssetIDs.contains(screenshot.id());
    // Photo-library items leave here because deletePhotosAssets shows its own Trash alert; falling
    // through to the file alert would promise a permanent deletion.
    if (screenshot.photosAsset()) {
        deletePhotosAssets({screenshot}, std::move(onDeleted));
        return;
    }
    const library::CustomAsset* file = screenshot.customAsset();
    if (!file) return;
    // The answer arrives later, so the callback owns copies of the screenshot and of
    // `wasProcessed`; the reference passed in may no longer be valid by then.
    m_dependencies.confirmations->present(
        contentViewFileDeletionAlert(displayFileName(QFileInfo(file->url.toLocalFile()).fileName())),
        [self = QPointer<ContentView>(this), screenshot, wasProcessed, onDeleted = std::move(onDeleted)](int button) {
            if (self && button == 0) self->removeFileScreenshot(screenshot, wasProcessed, onDeleted);
        });
}

// Expects a file-backed screenshot whose deletion is confirmed. The file goes first, on the pool,
// and the scene forgets the screenshot only once the disk has agreed.
void ContentView::removeFileScreenshot(const library::ScreenshotSource& screenshot, bool wasProcessed,
                                       std::function<void()> onDeleted) {
    TaskHandle::start([self = QPointer<ContentView>(this), scene = QPointer<MainWindowSceneModel>(m_dependencies.scene),
                       screenshot, wasProcessed, onDeleted = std::move(onDeleted)](CancellationToken) -> QCoro::Task<> {
        // Dereferenced without a test because deleteAsset has already returned for screenshots
        // with no file. The pool job gets its own copy of the URL.
        const QUrl file = screenshot.customAsset()->url;
        auto removing = runOn(Executor::pool(), [file] { return MainWindowSceneModel::deleteFolderScreenshotFile(file); });
        const std::optional<QString> error = co_await std::move(removing);
        // A file still on disk stays listed, as in a deleted selection: forgetting it would only bring it
        // back at the next scan.
        if (error) {
            // The single failure is wrapped in a one-element list, so this path shares its wording
            // with the deletion of a selection.
            if (self) self->m_dependencies.confirmations->present(contentViewFileDeletionFailedAlert({{screenshot, *error}}), {});
            co_return;
        }
        // Depends on the scene and not on the view: the file is already gone from disk, so the
        // listing has to follow even if the view was closed meanwhile.
        if (scene) scene->removeDeletedFolderAsset(screenshot, wasProcessed, onDeleted);
    });
}

// A mixed selection can bring up two alerts. With 3 files and 2 photo-library items, the first
// asks about the 3 files, and confirming it leads on to the Trash alert for the 2 items.
// Cancelling the first leaves both kinds untouched.
void ContentView::deleteSelectedAssets() {
    if (refusesDeletionDuringStartupBrowse()) return;
    const std::optional<MainWindowSceneModel::DeletionSelection> targets = m_dependencies.scene->selectedAssetsForDeletion();
    if (!targets) return;
    // With no files there is nothing to confirm here: the Trash alert that follows is the only
    // question needed.
    if (targets->files.isEmpty()) {
        deleteConfirmedSelection(*targets);
        return;
    }
    m_dependencies.confirmations->present(contentViewSelectionDeletionAlert(targets->files.size()),
                                          [self = QPointer<ContentView>(this), targets = *targets](int button) {
                                              // Works on the targets captured when the alert was
                                              // made, so a selection changed in the meantime
                                              // cannot alter what was confirmed.
                                              if (self && button == 0) self->deleteConfirmedSelection(targets);
                                          });
}

// Expects the files in `targets` to be confirmed already; the photo-library items are not, and
// still get their own question. The two parts run independently, so a file that fails to go does
// not hold back the others.
void ContentView::deleteConfirmedSelection(const MainWindowSceneModel::DeletionSelection& targets) {
    MainWindowSceneModel& scene = *m_dependencies.scene;
    if (!targets.files.isEmpty()) {
        TaskHandle::start([self = QPointer<ContentView>(this), scene = QPointer<MainWindowSceneModel>(&scene),
                           files = targets.files](CancellationToken) -> QCoro::Task<> {
            if (!scene) co_return;
            // Files that could not be removed stay listed, and the person is told which and why.
            auto deleting = scene->deleteFolderAssets(files);
            const QList<MainWindowSceneModel::FolderDeletionFailure> failures = co_await std::move(deleting);
            if (!failures.isEmpty() && self)
                self->m_dependencies.confirmations->present(contentViewFileDeletionFailedAlert(failures), {});
        });
    }
    // The empty callback means that nothing further has to happen on success.
    if (!targets.photos.isEmpty()) deletePhotosAssets(targets.photos, {});
    // Runs without waiting for either deletion. Both hold their own lists of items, so clearing
    // the selection takes nothing away from them.
    scene.selectionViewModel().clearSelection();
}

// Shared by the single and the selection paths. It asks first, then lets the scene do the
// deletion, and turns the outcome into a callback or an alert.
void ContentView::deletePhotosAssets(QList<library::ScreenshotSource> items, std::function<void()> onDeleted) {
    // Read before the call because `items` is moved into the callback there. The order in which
    // arguments are evaluated is unspecified, so asking for the size inside the call could find
    // the list already emptied.
    const qsizetype count = items.size();
    m_dependencies.confirmations->present(
        contentViewTrashAlert(count),
        [self = QPointer<ContentView>(this), items = std::move(items), onDeleted = std::move(onDeleted)](int button) {
            if (!self || button != 0) return;
            TaskHandle::start([self, scene = QPointer<MainWindowSceneModel>(self->m_dependencies.scene), items,
                               onDeleted](CancellationToken) -> QCoro::Task<> {
                if (!scene) co_return;
                using Kind = MainWindowSceneModel::PhotosDeletionOutcome::Kind;
                auto deleting = scene->performPhotosLibraryDeletion(items);
                const MainWindowSceneModel::PhotosDeletionOutcome outcome = co_await std::move(deleting);
                // Success is reported even when the view is gone, while the failure alert needs
                // the view's presenter. An outcome of any other kind ends here without a message.
                if (outcome.kind == Kind::deleted) {
                    if (onDeleted) onDeleted();
                } else if (outcome.kind == Kind::failed && self) {
                    self->m_dependencies.confirmations->present(contentViewPhotosDeletionFailedAlert(outcome.errorDescription), {});
                }
            });
        });
}

// A selection takes precedence over an open detail panel: with items selected, the panel's
// screenshot is not considered.
void ContentView::handleDeleteCurrentContext() {
    MainWindowSceneModel& scene = *m_dependencies.scene;
    if (!scene.selectionViewModel().selectedItems().isEmpty()) {
        deleteSelectedAssets();
        return;
    }
    const DetailSheetManager::PresentationState& state = scene.sheetManager().presentationState();
    // Without a presentation in progress that carries an asset there is no single screenshot to
    // act on, so the command does nothing.
    if (state.kind() != DetailSheetManager::PresentationState::Case::presenting || !state.asset()) return;
    // The arrows step the panel's view through the gallery without a new presentation: the screenshot
    // on screen is the one to delete, not the one the panel opened with.
    const auto* detail = m_detailPanel ? qobject_cast<const ScreenshotDetailView*>(m_detailPanel->content()) : nullptr;
    // If the panel's content is not a ScreenshotDetailView, the asset it was opened with is used.
    // The presentation is reset through the success callback, so a cancelled or failed deletion
    // leaves the panel as it was.
    deleteAsset(detail ? detail->displayedScreenshot() : *state.asset(), [scene = QPointer<MainWindowSceneModel>(&scene)] {
        if (scene) scene->sheetManager().resetPresentation();
    });
}

// Shows two statuses in turn: a progress text at once, then whatever message the copy operation
// returns. With no copy function supplied, not even the first appears.
void ContentView::copyText(const library::ScreenshotSource& screenshot) {
    const auto copy = m_dependencies.copyScreenshotText;
    if (!copy) return;
    showTransientStatus(copyingTextStatus);
    // Holds its own copy of the function and a pointer to the state machine, not the view, so the
    // closing message still appears if the view goes away during the copy.
    TaskHandle::start([copy, machine = QPointer<processing::ScreenshotStateMachine>(m_dependencies.stateMachine),
                       screenshot](CancellationToken) -> QCoro::Task<> {
        auto copying = copy(screenshot);
        const QString message = co_await std::move(copying);
        if (machine) machine->showTransientStatus(message, transientStatusSeconds);
    });
}

// Wraps the screenshot in a set of one, so that a single share follows the same path as a
// selection.
void ContentView::shareAsset(const library::ScreenshotSource& screenshot, QWidget* anchor) {
    library::ScreenshotSourceSet one;
    one.append(screenshot);
    startSharing(std::move(one), anchor);
}

void ContentView::shareSelectedAssets() {
    const MainWindowSceneModel& scene = *m_dependencies.scene;
    const SelectionViewModel& selection = scene.selectionViewModel();
    library::ScreenshotSourceSet chosen;
    // Walks the library's list and not the selection, so the shared items follow the library's
    // order and a selected item missing from that list is left out.
    for (const library::ScreenshotSource& screenshot : scene.photos().assets()) {
        if (selection.isSelected(screenshot)) chosen.append(screenshot);
    }
    startSharing(std::move(chosen), m_selectionHeader->shareButton());
}

void ContentView::startSharing(library::ScreenshotSourceSet screenshots, QWidget* anchor) {
    if (!m_dependencies.shareFiles || screenshots.isEmpty()) return;
    // Kept in a member because the prepared items arrive later, through presentShareItems, which
    // receives no anchor.
    m_shareAnchor = anchor;
    // The selection model loads the images and prepares the items; presentShareItems opens the menu.
    TaskHandle::start([selection = QPointer<SelectionViewModel>(&m_dependencies.scene->selectionViewModel()),
                       screenshots = std::move(screenshots)](CancellationToken) -> QCoro::Task<> {
        if (!selection) co_return;
        auto sharing = selection->shareAssets(screenshots);
        co_await std::move(sharing);
    });
}

// The second half of sharing. It narrows the prepared items to those that have a file URL and ends
// quietly if none remain.
void ContentView::presentShareItems(const QList<library::ShareItem>& items) {
    QList<QUrl> files;
    for (const library::ShareItem& item : items) {
        // An image no file could be written for has nothing to hand to the share targets.
        if (const QUrl* file = std::get_if<QUrl>(&item)) files.append(*file);
    }
    if (files.isEmpty() || !m_dependencies.shareFiles) return;
    // Preparation takes time, so the window may have been hidden since the user asked; the request
    // is then logged and dropped.
    if (!window()->isVisible()) {
        AppLogger::warning(QStringLiteral("Cannot present share picker: no key window available"),
                           AppLogger::Category::appLifecycle);
        return;
    }
    // Without a remembered anchor, the view itself takes its place.
    m_dependencies.shareFiles(files, m_shareAnchor ? m_shareAnchor.data() : this);
}

// The shortcuts are children of `scope` and go away with it. They fire only while the focus is in
// `scope` or one of its descendants, so the keys keep their usual meaning elsewhere. The callbacks
// hold a plain `this`, so the view has to outlive `scope`.
void ContentView::installContextKeys(QWidget& scope) {
    new QShortcut(QKeySequence(Qt::Key_Escape), &scope, [this] { m_commands->cancelCurrentContext(); },
                  Qt::WidgetWithChildrenShortcut);
    new QShortcut(QKeySequence(Qt::Key_Delete), &scope, [this] { m_commands->deleteCurrentContext(); },
                  Qt::WidgetWithChildrenShortcut);
}

} // namespace glimmerdeck::ui
