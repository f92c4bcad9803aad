#pragma once

#include "core/CancellationToken.h"
#include "core/TaskScope.h"
#include "library/ScreenshotSourceSet.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <optional>

namespace glimmerdeck::ui {

class MainWindowSceneModel;

// What becomes of the files and folders dropped on the gallery. A folder becomes a watched folder
// through the scene's folder view model (an already watched one shows "Folder already added" for 3 s).
// An image file joins the library list at once; the window switches to All Screenshots. An image that
// no watched folder's scan would find again (outside every watched folder, or hidden below one) is
// first copied into the copied-images folder, which is made a watched folder when it is not one yet:
// the library only remembers files of watched folders between launches, so an image imported where it
// lies would leave the list at the next launch while its stored results stayed behind. The original
// is never moved or changed.
//
// Main thread only. Every look at the disk and every copy runs on the thread pool; the main thread
// only applies the outcome. Routings run in the router's own scope, ended with it.
class DroppedFilesRouter final : public QObject {
    Q_OBJECT

public:
    static constexpr double transientStatusSeconds = 3;
    static const QString folderAlreadyAddedText;

    // What the pool made of one drop.
    struct Sorted {
        QList<QUrl> folders;
        // Images a watched folder holds, and the copies of the others, read from the disk as listed.
        library::ScreenshotSourceSet images;
        // Whether any image was copied.
        bool copied = false;
    };

    // `copiedImagesFolder`: where images outside the watched folders are copied; none: the clipboard
    // capture's "Copied Images" folder.
    explicit DroppedFilesRouter(MainWindowSceneModel& scene, std::optional<QUrl> copiedImagesFolder = std::nullopt,
                                QObject* parent = nullptr);
    ~DroppedFilesRouter() override;

    const QUrl& copiedImagesFolder() const { return m_copiedImagesFolder; }

    // Starts routing the drop and returns at once.
    void handleFilesDropped(const QList<QUrl>& urls);
    // A routing, or a folder addition it started, has not ended yet.
    bool isRouting() const { return m_scope.activeCount() > 0; }

    // The disk side of one drop: classifies each URL as the drop target does and copies the images no
    // folder of `watchedFolders` keeps. Blocking; any thread.
    static Sorted sort(const QList<QUrl>& urls, const QList<QUrl>& watchedFolders, const QUrl& copiedImagesFolder,
                       const CancellationToken& token = {});
    // A copy of `file` in `folder` (created when missing) under the file's own name, or "<name> 2.<ext>"
    // and so on when another file holds it; a file there with the same bytes is the copy already. The
    // copy keeps the original's modification time and appears under its name only once complete. None
    // when the copy fails. Blocking; any thread.
    static std::optional<QUrl> copyIntoFolder(const QString& file, const QString& folder);
    // A watched folder's scan finds the file: it lies below one of them and no folder between is hidden.
    static bool isKeptByWatchedFolder(const QString& canonicalFile, const QStringList& canonicalFolders);

private:
    QCoro::Task<> route(QList<QUrl> urls, CancellationToken token);
    QCoro::Task<> addFolder(QUrl folder, bool announceAlreadyAdded);
    void showTransientStatus(const QString& text) const;

    MainWindowSceneModel& m_scene;
    const QUrl m_copiedImagesFolder;
    TaskScope m_scope; // last: routings end before the state they touch
};

} // namespace glimmerdeck::ui
