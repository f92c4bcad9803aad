/*
 * Sorts dropped URLs into folders to watch and images to import, and passes both on to the scene's
 * models. Sorting runs on the pool because it touches the disk and may copy files; it works on
 * copies of the router's data. Images that no watched folder keeps are first copied into the
 * copied images folder, which is then added to the watched folders if nothing there covers it yet.
 * After each wait the route checks that the router still exists and that the drop was not
 * cancelled before it goes on.
 */
#include "ui/window/DroppedFilesRouter.h"

#include "core/AsyncKit.h"
#include "core/Executor.h"
#include "library/CanonicalFileURL.h"
#include "library/CustomAsset.h"
#include "logging/AppLogger.h"
#include "logging/LogPrivacyRedactor.h"
#include "platform/fileattributes/ExclusiveRename.h"
#include "processing/ScreenshotStateMachine.h"
#include "sources/ClipboardImageCaptureService.h"
#include "sources/LibrarySession.h"
#include "sources/ScreenshotLibrary.h"
#include "ui/gallery/GalleryDropTarget.h"
#include "ui/models/FolderViewModel.h"
#include "ui/models/MainWindowSceneModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QUuid>

#include <algorithm>

namespace glimmerdeck::ui {

namespace {

constexpr auto kDroppedFilesCategory = LoggingConfig::Category::appLifecycle;

void droppedFilesLog(const QString& message) { AppLogger::info(message, kDroppedFilesCategory); }

// Gives the log a token in place of the path. The path is cleaned first, so "/a//b" and "/a/b" are
// treated as the same item.
QString droppedItemToken(const QUrl& url) {
    return LogPrivacyRedactor::stableToken(QDir::cleanPath(url.toLocalFile()), QStringLiteral("item"));
}

// Whether two files hold the same bytes, read in blocks.
bool droppedFileHasSameBytes(const QString& a, const QString& b) {
    QFile first(a), second(b);
    // Comparing sizes first settles most differing pairs without reading any content.
    if (first.size() != second.size()) return false;
    // A file that cannot be read counts as different, so the caller moves on to another name and
    // does not discard its new copy.
    if (!first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly)) return false;
    // 1,048,576 bytes a block, so a pair of 2.5 MiB files is compared in three reads without
    // holding either in memory whole.
    constexpr qint64 block = 1 << 20;
    while (!first.atEnd()) {
        if (first.read(block) != second.read(block)) return false;
    }
    return true;
}

// "<name>" for the first candidate, then "<base> 2.<ext>", "<base> 3.<ext>", ...
QString droppedCopyName(const QFileInfo& original, int attempt) {
    if (attempt == 1) return original.fileName();
    // The complete base name keeps inner dots: "a.b.png" becomes "a.b 2.png" on the second
    // attempt. A name without an extension simply gets the number at its end.
    const QString base = original.completeBaseName();
    const QString suffix = original.suffix();
    return suffix.isEmpty() ? QStringLiteral("%1 %2").arg(base).arg(attempt)
                            : QStringLiteral("%1 %2.%3").arg(base).arg(attempt).arg(suffix);
}

} // namespace

const QString DroppedFilesRouter::folderAlreadyAddedText = QStringLiteral("Folder already added");

// Without a folder of its own, the router uses the default destination of the clipboard capture
// service.
DroppedFilesRouter::DroppedFilesRouter(MainWindowSceneModel& scene, std::optional<QUrl> copiedImagesFolder, QObject* parent)
    : QObject(parent), m_scene(scene),
      m_copiedImagesFolder(copiedImagesFolder.value_or(sources::ClipboardImageCaptureService::defaultDestination())) {}

DroppedFilesRouter::~DroppedFilesRouter() = default;

// Only logs and starts the work: the task owns a copy of the list, and this call returns without
// waiting for the sorting or the import.
void DroppedFilesRouter::handleFilesDropped(const QList<QUrl>& urls) {
    if (urls.isEmpty()) {
        AppLogger::warning(QStringLiteral("⚠️ handleFilesDropped called with empty URLs array"), kDroppedFilesCategory);
        return;
    }
    droppedFilesLog(QStringLiteral("📁 ===== HANDLE FILES DROPPED CALLED ====="));
    droppedFilesLog(QStringLiteral("📁 Received %1 item(s) to process").arg(urls.size()));
    for (qsizetype i = 0; i < urls.size(); ++i) {
        droppedFilesLog(QStringLiteral("   [%1] ").arg(i + 1) + droppedItemToken(urls[i]));
    }
    m_scope.spawn([this, urls](CancellationToken token) { return route(urls, std::move(token)); });
}

// Takes its parameters by value because a coroutine outlives the call that started it; references
// to the caller's list would dangle after the first wait.
QCoro::Task<> DroppedFilesRouter::route(QList<QUrl> urls, CancellationToken token) {
    const QPointer<DroppedFilesRouter> self(this);
    const QList<QUrl> watched = m_scene.folders().savedFolders();
    // Captures no `this`, so the sorting can finish on the pool even if the router is destroyed
    // meanwhile. The watched folders were read beforehand for the same reason.
    auto sorting = runOn(Executor::pool(), [urls, watched, destination = m_copiedImagesFolder, token] {
        return sort(urls, watched, destination, token);
    });
    const Sorted sorted = co_await std::move(sorting);
    // A cancelled sort returns the part it had finished; this check keeps such a partial result
    // from being imported.
    if (!self || token.isCancelled()) co_return;

    if (!sorted.folders.isEmpty()) {
        droppedFilesLog(QStringLiteral("📂 ===== STARTING FOLDER ADDITION ====="));
        droppedFilesLog(QStringLiteral("📂 Adding %1 folder(s) to watched folders").arg(sorted.folders.size()));
        for (qsizetype i = 0; i < sorted.folders.size(); ++i) {
            droppedFilesLog(QStringLiteral("   Folder %1/%2: ").arg(i + 1).arg(sorted.folders.size()) +
                            LogPrivacyRedactor::folderToken(sorted.folders[i]));
            // Each folder gets a task of its own that is not awaited here, so a large folder does
            // not delay the images of the same drop.
            m_scope.spawn([this, folder = sorted.folders[i]](CancellationToken) { return addFolder(folder, true); });
        }
    }
    if (!sorted.images.isEmpty()) {
        droppedFilesLog(QStringLiteral("🖼️ ===== STARTING IMAGE FILE IMPORT ====="));
        droppedFilesLog(QStringLiteral("🖼️ Importing %1 individual screenshot(s)").arg(sorted.images.size()));
        sources::ScreenshotLibrary& library = m_scene.folders().library();
        // A drop of many files merges into a large list: the merge is the pool's.
        auto importing = library.updateAssetsOffMainThread(sorted.images);
        co_await std::move(importing);
        if (!self || token.isCancelled()) co_return;
        // The current mode may not include the new images, so the scene moves to the one that
        // shows all of them, after the merge has put them in the list.
        if (m_scene.viewMode().kind != library::ViewMode::Case::allScreenshots) {
            droppedFilesLog(QStringLiteral("   Switching to All Screenshots to show imported files"));
            m_scene.setViewMode(library::ViewMode::allScreenshots());
        }
        droppedFilesLog(QStringLiteral("   Current asset count: %1").arg(library.assets().size()));
        // Copies are kept across launches by the folder that holds them being watched.
        const QList<QUrl> watchedNow = m_scene.folders().savedFolders();
        // Uses the list as it stands after the merge, since folders may have been added while this
        // route was waiting. A watched parent is enough: copies in "/a/b" are covered when "/a" is
        // watched.
        const bool copiesWatched = std::any_of(watchedNow.begin(), watchedNow.end(), [this](const QUrl& folder) {
            return sources::DesktopScreenshotScanner::isURLWithinFolder(m_copiedImagesFolder, folder);
        });
        // Passing false keeps the "already added" status off the screen, because the user did not
        // drop this folder.
        if (sorted.copied && !copiesWatched) {
            // Another drop may be adding it already: that is no folder the user added twice.
            m_scope.spawn([this](CancellationToken) { return addFolder(m_copiedImagesFolder, false); });
        }
    }
    // Reached when everything was skipped: remote URLs, missing files, unsupported extensions or
    // images that could not be copied.
    if (sorted.folders.isEmpty() && sorted.images.isEmpty()) {
        AppLogger::warning(QStringLiteral("⚠️ No valid folders or image files found in dropped items"), kDroppedFilesCategory);
    }
    droppedFilesLog(QStringLiteral("📁 ===== HANDLE FILES DROPPED COMPLETED ====="));
}

// Hands the folder to the folder model, which answers through one of two callbacks. The scene gets
// a newly added folder even if the router is gone by then; the "already added" status needs the
// router.
QCoro::Task<> DroppedFilesRouter::addFolder(QUrl folder, bool announceAlreadyAdded) {
    droppedFilesLog(QStringLiteral("      → Task created for folder addition"));
    const QPointer<DroppedFilesRouter> self(this);
    const QPointer<MainWindowSceneModel> scene(&m_scene);
    auto adding = m_scene.folders().addFolder(
        folder,
        [scene](QUrl added, library::ScreenshotSourceSet screenshots) {
            droppedFilesLog(QStringLiteral("      ✅ FOLDER CALLBACK: ") + LogPrivacyRedactor::folderToken(added) +
                            QStringLiteral(" with %1 screenshots").arg(screenshots.size()));
            if (scene) scene->handleFolderAdded(added, screenshots);
        },
        [self, announceAlreadyAdded](QUrl known) {
            droppedFilesLog(QStringLiteral("📂 Folder already added callback triggered for: ") +
                            LogPrivacyRedactor::folderToken(known));
            if (self && announceAlreadyAdded) self->showTransientStatus(folderAlreadyAddedText);
        });
    co_await std::move(adding);
    // Touches no member, so no check of the router is needed after the wait.
    droppedFilesLog(QStringLiteral("      → addFolder call completed"));
}

void DroppedFilesRouter::showTransientStatus(const QString& text) const {
    // With no state machine in the session, the text is dropped.
    if (const QPointer<processing::ScreenshotStateMachine> machine = m_scene.session().stateMachine()) {
        machine->showTransientStatus(text, transientStatusSeconds);
    }
}

// Keeps the order of the drop within each list. One unusable item is logged and skipped without
// ending the loop, while cancellation is checked between items and stops it.
DroppedFilesRouter::Sorted DroppedFilesRouter::sort(const QList<QUrl>& urls, const QList<QUrl>& watchedFolders,
                                                    const QUrl& copiedImagesFolder, const CancellationToken& token) {
    QStringList canonicalFolders;
    for (const QUrl& folder : watchedFolders) canonicalFolders.append(library::canonicalFilePath(folder.toLocalFile()));
    Sorted sorted;
    for (const QUrl& url : urls) {
        if (token.isCancelled()) break;
        if (!url.isLocalFile()) {
            AppLogger::warning(QStringLiteral("   ⚠️ Not a local file (scheme: %1)").arg(url.scheme()), kDroppedFilesCategory);
            continue;
        }
        const QFileInfo info(url.toLocalFile());
        if (!info.exists()) {
            AppLogger::log(LoggingConfig::LogLevel::error, QStringLiteral("   ❌ File doesn't exist"), kDroppedFilesCategory);
            continue;
        }
        // Tested before the extension, so a folder named "shots.png" is still treated as a folder.
        // Whether it is watched already is left to addFolder.
        if (info.isDir()) {
            droppedFilesLog(QStringLiteral("   📂 Folder detected: ") + LogPrivacyRedactor::folderToken(url));
            sorted.folders.append(url);
            continue;
        }
        // Lowercased for the lookup, so "PHOTO.PNG" matches a "png" entry.
        if (!GalleryDropTarget::supportedImageExtensions.contains(info.suffix().toLower())) {
            AppLogger::warning(QStringLiteral("   ⚠️ Unsupported dropped file (extension: %1)").arg(info.suffix()),
                               kDroppedFilesCategory);
            continue;
        }
        droppedFilesLog(QStringLiteral("   🖼️ Image file detected: ") + LogPrivacyRedactor::redactedFileReference(url));
        // Both sides are canonical, so an image reached through a symbolic link is judged by where
        // it really lies. One that a watched folder keeps is imported in place, without a copy.
        if (isKeptByWatchedFolder(info.canonicalFilePath(), canonicalFolders)) {
            sorted.images.append(library::ScreenshotSource(library::CustomAsset(url)));
            continue;
        }
        if (const std::optional<QUrl> copy = copyIntoFolder(info.absoluteFilePath(), copiedImagesFolder.toLocalFile())) {
            droppedFilesLog(QStringLiteral("   Copied outside image into the copied images folder: ") +
                            LogPrivacyRedactor::redactedFileReference(*copy));
            sorted.images.append(library::ScreenshotSource(library::CustomAsset(*copy)));
            // Also set when copyIntoFolder found an identical file already there, since that file
            // needs its folder watched just the same.
            sorted.copied = true;
        } else {
            AppLogger::log(LoggingConfig::LogLevel::error, QStringLiteral("   ❌ Could not copy dropped image: ") +
                                                LogPrivacyRedactor::redactedFileReference(url),
                           kDroppedFilesCategory);
        }
    }
    return sorted;
}

// True when the file lies in a watched folder at a place the scans reach. With "/p" watched,
// "/p/.cache/a.png" is not kept, so the caller copies it.
bool DroppedFilesRouter::isKeptByWatchedFolder(const QString& canonicalFile, const QStringList& canonicalFolders) {
    for (const QString& folder : canonicalFolders) {
        if (!sources::DesktopScreenshotScanner::isPathWithinFolder(canonicalFile, folder)) continue;
        // The scans skip hidden entries, and everything below a hidden folder.
        const QString below = canonicalFile.mid(folder.size());
        const QStringList parts = below.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        // Only the parts below the watched folder count. If "/p/.cache" is watched as well, that
        // folder leaves just "a.png" and the answer is true, which is why the loop goes on after a
        // hidden match.
        if (std::none_of(parts.begin(), parts.end(), [](const QString& part) { return part.startsWith(QLatin1Char('.')); })) {
            return true;
        }
    }
    return false;
}

// Returns a file in `folder` with the same bytes as `file`, whether new or already present, or
// nothing on failure. An existing file is never overwritten.
std::optional<QUrl> DroppedFilesRouter::copyIntoFolder(const QString& file, const QString& folder) {
    if (!QDir().mkpath(folder)) return std::nullopt;
    const QFileInfo original(file);
    // Read from the original so that the copy can carry its date and not the time of the drop.
    const QDateTime modified = original.lastModified();
    // Written under a hidden name no scan picks up, then moved to a free name in one step.
    const QString partial = QDir(folder).filePath(QStringLiteral(".%1.part").arg(QUuid::createUuid().toString(QUuid::Id128)));
    if (!QFile::copy(file, partial)) return std::nullopt;
    {
        // Best effort: if the time cannot be set, the copy is still used. The inner scope closes
        // the file before it is compared or renamed.
        QFile copy(partial);
        if (copy.open(QIODevice::ReadWrite)) copy.setFileTime(modified, QFileDevice::FileModificationTime);
    }
    // Say "shot.png" exists with other content: attempt 1 moves on, and attempt 2 takes "shot
    // 2.png" if it is free.
    for (int attempt = 1; attempt < 10'000; ++attempt) {
        const QString candidate = QDir(folder).filePath(droppedCopyName(original, attempt));
        if (QFileInfo::exists(candidate)) {
            // An identical file under a candidate name is reused, so dropping the same image twice
            // does not pile up copies.
            if (droppedFileHasSameBytes(candidate, partial)) {
                QFile::remove(partial);
                return QUrl::fromLocalFile(candidate);
            }
            continue;
        }
        const std::error_code moved = platform::renameWithoutReplacing(partial, candidate);
        if (!moved) return QUrl::fromLocalFile(candidate);
        // The name can be taken between the check above and the rename; that case alone tries the
        // next number. Other errors end the search.
        if (moved != std::errc::file_exists) break;
    }
    // Reached after such an error or after 9,999 unusable names. The hidden partial file must go,
    // since no scan would ever show it to the user.
    QFile::remove(partial);
    return std::nullopt;
}

} // namespace glimmerdeck::ui
