#pragma once

#include "sources/FolderImportCoordinator.h"
#include "sources/FolderViewModeling.h"

#include <QStringList>

#include <functional>

namespace glimmerdeck::sources::test {

// The folder view model as the library's services see it: every operation notes its name in `journal`
// and keeps what it was given. As in the view model, a new folder list goes to the folder import
// coordinator's naming sources; loading the saved folders runs `onLoadSavedFolders`, where a test
// restores what it needs (watchers, folders).
class FakeFolderViewModel final : public FolderViewModeling {
public:
    FakeFolderViewModel(QStringList& journal, FolderImportCoordinator& coordinator)
        : journal(journal), coordinator(coordinator) {}

    QList<QUrl> savedFolders() const override { return folders; }
    void setSavedFolders(QList<QUrl> list) override {
        journal << QStringLiteral("setSavedFolders %1").arg(list.size());
        folders = std::move(list);
        coordinator.updateNamingSources(folders);
    }
    std::optional<QUrl> selectedFolder() const override { return selected; }
    void setSelectedFolder(std::optional<QUrl> folder) override {
        journal << (folder ? QStringLiteral("setSelectedFolder") : QStringLiteral("setSelectedFolder none"));
        selected = std::move(folder);
    }
    void loadSavedFolders() override {
        journal << QStringLiteral("loadSavedFolders");
        if (onLoadSavedFolders) onLoadSavedFolders();
    }

    QStringList& journal;
    FolderImportCoordinator& coordinator;
    QList<QUrl> folders;
    std::optional<QUrl> selected;
    std::function<void()> onLoadSavedFolders;
};

} // namespace glimmerdeck::sources::test
