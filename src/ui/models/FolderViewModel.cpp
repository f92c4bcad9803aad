/*
 * Passes folder changes on to the library and relays the library's folder signals to the windows.
 * The state kept here is the selected folder, which the library's signals clear when that folder
 * can no longer be shown. Choosing a folder leads through the dialog's accepted signal into a task
 * that calls addFolder, so it ends in the same library call as adding one directly.
 */
#include "ui/models/FolderViewModel.h"

#include "core/TaskHandle.h"

#include <QFileDialog>
#include <QPointer>

namespace glimmerdeck::ui {

FolderViewModel::FolderViewModel(sources::ScreenshotLibrary& library, QObject* parent)
    : QObject(parent), m_library(library) {
    // With no saved folder left (a library reset empties them), no folder is selected.
    connect(&library, &sources::ScreenshotLibrary::savedFoldersChanged, this, [this] {
        // Cleared before the signal goes out, so a listener that reads selectedFolder from
        // savedFoldersChanged finds none instead of a folder that has left the list.
        if (m_library.savedFolders().isEmpty()) setSelectedFolder(std::nullopt);
        Q_EMIT savedFoldersChanged();
    });
    connect(&library, &sources::ScreenshotLibrary::unavailableFoldersChanged, this,
            &FolderViewModel::unavailableFoldersChanged);
    // However a folder leaves the library, the window no longer shows it.
    connect(&library, &sources::ScreenshotLibrary::folderRemoved, this, [this](const QUrl& folder) {
        if (sources::ScreenshotLibrary::isSameFolder(m_selectedFolder, folder)) setSelectedFolder(std::nullopt);
    });
}

void FolderViewModel::setSelectedFolder(std::optional<QUrl> folder) {
    if (folder == m_selectedFolder) return;
    m_selectedFolder = std::move(folder);
    Q_EMIT selectedFolderChanged();
}

QCoro::Task<> FolderViewModel::addFolder(QUrl folder, Completion completion, AlreadyImported alreadyImported) {
    // Not a coroutine itself: it returns the library's task, so no frame of this method refers to
    // the model while the folder is being added.
    return m_library.addFolder(std::move(folder), std::move(completion), std::move(alreadyImported));
}

void FolderViewModel::chooseFolder(Completion completion, AlreadyImported alreadyImported) {
    // The dialog has no parent; closing it is what deletes it, through WA_DeleteOnClose.
    auto* chooser = new QFileDialog();
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser->setFileMode(QFileDialog::Directory);
    chooser->setOption(QFileDialog::ShowDirsOnly);
    connect(chooser, &QFileDialog::accepted, this,
            [this, chooser, completion = std::move(completion), alreadyImported = std::move(alreadyImported)] {
                const QList<QUrl> chosen = chooser->selectedUrls();
                if (chosen.isEmpty()) return;
                // The URL is copied out because the dialog deletes itself, and the model is held
                // weakly because it may be gone when the task body runs.
                TaskHandle::start([self = QPointer<FolderViewModel>(this), folder = chosen.first(), completion,
                                   alreadyImported](CancellationToken) -> QCoro::Task<> {
                    if (!self) co_return;
                    auto adding = self->addFolder(folder, completion, alreadyImported);
                    co_await std::move(adding);
                });
            });
    chooser->open();
}

void FolderViewModel::removeFolder(const QUrl& folder, const Completion& completion) {
    m_library.removeFolder(folder, completion);
}

} // namespace glimmerdeck::ui
