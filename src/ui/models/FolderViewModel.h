#pragma once

#include "library/ScreenshotSourceSet.h"
#include "sources/ScreenshotLibrary.h"

#include <QList>
#include <QObject>
#include <QUrl>

#include <QCoroTask>

#include <optional>

namespace glimmerdeck::ui {

// The watched folders as the windows show them, over the library that keeps them, and the folder the
// window has selected. Adding goes through a chooser that does not block; a removed folder is no
// longer selected, nor any folder once no folder is saved. Main thread only; the setters emit their
// change signal only when the value changed.
class FolderViewModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<QUrl> savedFolders READ savedFolders NOTIFY savedFoldersChanged)
    Q_PROPERTY(QList<QUrl> unavailableFolders READ unavailableFolders NOTIFY unavailableFoldersChanged)
    Q_PROPERTY(std::optional<QUrl> selectedFolder READ selectedFolder NOTIFY selectedFolderChanged)

public:
    using Completion = sources::ScreenshotLibrary::Completion;
    using AlreadyImported = sources::ScreenshotLibrary::AlreadyImported;

    explicit FolderViewModel(sources::ScreenshotLibrary& library, QObject* parent = nullptr);

    sources::ScreenshotLibrary& library() const { return m_library; }

    QList<QUrl> savedFolders() const { return m_library.savedFolders(); }
    // The saved folders with those kept while they are not on disk, as the windows list them.
    QList<QUrl> listedFolders() const { return m_library.listedFolders(); }
    // The Desktop and the added folders kept while they are not on disk; they are listed as unavailable
    // and come back by themselves.
    QList<QUrl> unavailableFolders() const { return m_library.unavailableWatchedFolders(); }
    void setSavedFolders(QList<QUrl> folders) { m_library.setSavedFolders(std::move(folders)); }
    std::optional<QUrl> selectedFolder() const { return m_selectedFolder; }
    void setSelectedFolder(std::optional<QUrl> folder);
    void loadSavedFolders() { m_library.loadSavedFolders(); }

    QCoro::Task<> addFolder(QUrl folder, Completion completion, AlreadyImported alreadyImported = {});
    // Asks for one folder in a chooser that does not block, and adds the chosen one with addFolder.
    // Cancelling does nothing.
    void chooseFolder(Completion completion, AlreadyImported alreadyImported = {});
    void removeFolder(const QUrl& folder, const Completion& completion);

Q_SIGNALS:
    void savedFoldersChanged();
    void unavailableFoldersChanged();
    void selectedFolderChanged();

private:
    sources::ScreenshotLibrary& m_library;
    std::optional<QUrl> m_selectedFolder;
};

} // namespace glimmerdeck::ui
