#pragma once

#include "sources/FolderViewModeling.h"

#include <QStringList>

#include <vector>

namespace glimmerdeck::sources::test {

// The folder view model as plain state; every write is recorded.
class FakeFolderViewModel final : public FolderViewModeling {
public:
    QList<QUrl> savedFolders() const override { return folders; }
    void setSavedFolders(QList<QUrl> value) override {
        calls << QStringLiteral("setSavedFolders");
        folders = std::move(value);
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
