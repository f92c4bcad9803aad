#pragma once

#include "sources/FolderViewModeling.h"

#include <QStringList>

namespace glimmerdeck::sources::test {

// The folder view model as plain state; every call is noted by name in `calls`.
class FakeFolderViewModel final : public FolderViewModeling {
public:
    QList<QUrl> savedFolders() const override { return folders; }
    void setSavedFolders(QList<QUrl> list) override {
        calls << QStringLiteral("setSavedFolders (%1)").arg(list.size());
        folders = std::move(list);
    }
    std::optional<QUrl> selectedFolder() const override { return selected; }
    void setSelectedFolder(std::optional<QUrl> folder) override {
        calls << QStringLiteral("setSelectedFolder");
        selected = std::move(folder);
    }
    void loadSavedFolders() override { calls << QStringLiteral("loadSavedFolders"); }

    QStringList calls;
    QList<QUrl> folders;
    std::optional<QUrl> selected;
};

} // namespace glimmerdeck::sources::test
