#pragma once

#include <QList>
#include <QUrl>

#include <optional>

namespace glimmerdeck::sources {

// What the library session and the ingestion coordinator need of the folder view model. Main thread.
class FolderViewModeling {
public:
    virtual ~FolderViewModeling() = default;

    // Watched folders in the order the user added them. Setting the list hands it to the folder import
    // coordinator's naming sources.
    virtual QList<QUrl> savedFolders() const = 0;
    virtual void setSavedFolders(QList<QUrl> folders) = 0;
    virtual std::optional<QUrl> selectedFolder() const = 0;
    virtual void setSelectedFolder(std::optional<QUrl> folder) = 0;
    // Restores the watched folders from their saved bookmarks and starts their watchers.
    virtual void loadSavedFolders() = 0;
};

} // namespace glimmerdeck::sources
