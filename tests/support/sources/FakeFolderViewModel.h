#pragma once

#include "sources/FolderImportCoordinator.h"
#include "sources/FolderViewModeling.h"

#include <QStringList>

#include <functional>

namespace glimmerdeck::sources::rigs {

// The folder view model as the library's services see it: every operation notes its name in `journal`
// (its own, or one a test shares between several fakes to read their order) and keeps what it was
// given. With a coordinator, a new folder list goes to its naming sources, as in the view model;
// loading the saved folders runs `onLoadSavedFolders`, where a test restores what it needs.
class FakeFolderViewModel final : public FolderViewModeling {
public:
    FakeFolderViewModel() : journal(ownJournal) {}
    FakeFolderViewModel(QStringList& journal, FolderImportCoordinator& coordinator)
        : journal(journal), coordinator(&coordinator) {}

    QList<QUrl> savedFolders() const override { return folders; }
    void setSavedFolders(QList<QUrl> list) override {
        journal << QStringLiteral("setSavedFolders %1").arg(list.size());
        folders = std::move(list);
        if (coordinator) coordinator->updateNamingSources(folders);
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

    QStringList ownJournal;
    QStringList& journal;
    FolderImportCoordinator* coordinator = nullptr;
    QList<QUrl> folders;
    std::optional<QUrl> selected;
    std::function<void()> onLoadSavedFolders;
};

} // namespace glimmerdeck::sources::rigs
