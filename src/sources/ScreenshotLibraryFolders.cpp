#include "sources/ScreenshotLibrary.h"

#include "core/AsyncKit.h"
#include "core/NotificationCenter.h"
#include "core/TaskHandle.h"
#include "library/AppNotifications.h"
#include "library/CanonicalFileURL.h"
#include "logging/AppLogger.h"
#include "logging/LogPrivacyRedactor.h"
#include "platform/folderwatch/FolderBookmark.h"
#include "platform/folderwatch/SecurityScopedAccess.h"
#include "platform/photos/PhotoLibraryFolder.h"
#include "sources/BookmarkHelper.h"
#include "sources/DesktopScreenshotScanner.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace glimmerdeck::sources {

namespace {

constexpr auto kCategory = LoggingConfig::Category::library;

void logError(const QString& message, std::source_location location = std::source_location::current()) {
    AppLogger::log(LoggingConfig::LogLevel::error, message, kCategory, true, std::nullopt, location);
}

QString canonicalPath(const QUrl& url) { return library::canonicalFilePath(url.toLocalFile()); }

QString token(const QUrl& folder) { return LogPrivacyRedactor::folderToken(folder); }

void postWatchedFolderMissing(const QString& path) {
    NotificationCenter::defaultCenter().post(library::AppNotification::watchedFolderMissing,
                                             {{library::AppNotificationKey::path, path}});
}

// Most likely on a disk or share not mounted yet, or a home not mounted: nothing of it is forgotten.
void warnKeptWhileAway(const char* what, const QUrl& folder, std::source_location location = std::source_location::current()) {
    AppLogger::warning(QString::fromUtf8(what) + QStringLiteral(" is not on disk, keeping it until it is back: ") + token(folder),
                       kCategory, location);
}

} // namespace

void ScreenshotLibrary::setSavedFolders(QList<QUrl> folders) {
    const bool changed = folders != m_savedFolders;
    m_savedFolders = std::move(folders);
    if (changed) Q_EMIT savedFoldersChanged();
    m_folderImportCoordinator.updateNamingSources(m_savedFolders);
}

bool ScreenshotLibrary::isSameFolder(const std::optional<QUrl>& a, const std::optional<QUrl>& b) {
    if (!a || !b) return !a && !b;
    return canonicalPath(*a) == canonicalPath(*b);
}

bool ScreenshotLibrary::folderContainsAsset(const library::ScreenshotSource& asset, const QUrl& folder) {
    const library::CustomAsset* file = asset.customAsset();
    if (!file) return false;
    QString prefix = canonicalPath(folder);
    if (!prefix.endsWith(QLatin1Char('/'))) prefix += QLatin1Char('/');
    return canonicalPath(file->url).startsWith(prefix);
}

void ScreenshotLibrary::dropDesktopFolder(const QString& missingPath) {
    m_dependencies.settings->remove(desktopFolderBookmarkKey);
    m_dependencies.settings->remove(desktopFolderPathKey);
    postWatchedFolderMissing(missingPath);
}

std::optional<QUrl> ScreenshotLibrary::loadDesktopFolder(QList<QUrl>& unavailable) {
    const std::optional<QByteArray> data = m_dependencies.settings->dataValue(desktopFolderBookmarkKey);
    if (!data) {
        AppLogger::debug(QStringLiteral("No desktop bookmark found"), kCategory);
        return std::nullopt;
    }
    AppLogger::debug(QStringLiteral("Found desktop bookmark, attempting to resolve..."), kCategory);
    BookmarkHelper::Resolved resolved;
    try {
        resolved = BookmarkHelper::resolve(*data);
    } catch (const platform::FolderBookmarkError& error) {
        logError(QStringLiteral("Failed to resolve desktop folder bookmark: ") + error.description());
        if (const std::optional<QString> storedPath = m_dependencies.settings->stringValue(desktopFolderPathKey))
            dropDesktopFolder(*storedPath);
        return std::nullopt;
    }
    if (resolved.isStale) {
        AppLogger::warning(QStringLiteral("Desktop bookmark is stale"), kCategory);
        return std::nullopt;
    }
    const QString path = QDir::cleanPath(resolved.folder.toLocalFile());
    if (!QFileInfo::exists(path)) {
        warnKeptWhileAway("Desktop folder", resolved.folder);
        unavailable.append(resolved.folder);
        return std::nullopt;
    }
    platform::SecurityScopedAccess::start(path);
    AppLogger::debug(QStringLiteral("Loaded desktop folder from onboarding: ") + token(resolved.folder), kCategory);
    return resolved.folder;
}

void ScreenshotLibrary::loadSavedFolders() {
    AppLogger::debug(QStringLiteral("loadSavedFolders called"), kCategory);
    QList<QUrl> folders;
    QList<QUrl> unavailable;
    if (const std::optional<QUrl> desktop = loadDesktopFolder(unavailable)) folders.append(*desktop);

    // A stored list holding anything but bookmarks is left alone, unpruned.
    if (const std::optional<QList<QByteArray>> stored = m_dependencies.settings->dataListValue(savedFolderBookmarksKey)) {
        QList<QByteArray> surviving;
        for (const QByteArray& data : *stored) {
            BookmarkHelper::Resolved resolved;
            try {
                resolved = BookmarkHelper::resolve(data);
            } catch (const platform::FolderBookmarkError& error) {
                logError(QStringLiteral("Failed to resolve bookmark: ") + error.description());
                continue;
            }
            surviving.append(data);
            const QString path = QDir::cleanPath(resolved.folder.toLocalFile());
            if (resolved.isStale) {
                // The same path on another device or inode: most likely a disk mounted again, or one
                // not mounted yet with a folder of that name under its mount point. It is checked
                // again like a missing folder, and its bookmark is renewed once it is back.
                AppLogger::warning(QStringLiteral("Watched-folder bookmark is stale, checking the folder again: ") +
                                       token(resolved.folder),
                                   kCategory);
                if (!unavailable.contains(resolved.folder)) unavailable.append(resolved.folder);
                continue;
            }
            if (!QFileInfo::exists(path)) {
                warnKeptWhileAway("Saved folder", resolved.folder);
                if (!unavailable.contains(resolved.folder)) unavailable.append(resolved.folder);
                continue;
            }
            if (folders.contains(resolved.folder)) continue;
            platform::SecurityScopedAccess::start(path);
            folders.append(resolved.folder);
        }
        if (surviving.size() < stored->size()) {
            m_dependencies.settings->setDataList(savedFolderBookmarksKey, surviving);
            AppLogger::debug(QStringLiteral("Pruned %1 missing bookmark(s) from SavedFolderBookmarks")
                                 .arg(stored->size() - surviving.size()),
                             kCategory);
        }
    }

    setSavedFolders(folders);
    m_missingFolders.reset(unavailable);
    for (const QUrl& folder : folders) {
        startWatchingFolder(folder);
        AppLogger::debug(QStringLiteral("Started watching folder: ") + token(folder), kCategory);
    }
}

// The stored bookmarks keep the order the folders are listed in (the Desktop's first, then the added
// folders' in the order added), unavailable ones included: a folder that comes back takes its place
// again. Folders without a bookmark keep their order, last.
QList<QUrl> ScreenshotLibrary::inBookmarkOrder(const QList<QUrl>& folders) const {
    QList<QUrl> ordered;
    const auto isListed = [](const QList<QUrl>& list, const QUrl& folder) {
        return std::any_of(list.cbegin(), list.cend(), [&folder](const QUrl& listed) { return isSameFolder(listed, folder); });
    };
    QList<QByteArray> bookmarks = m_dependencies.settings->dataListValue(savedFolderBookmarksKey).value_or(QList<QByteArray>{});
    if (const std::optional<QByteArray> desktop = m_dependencies.settings->dataValue(desktopFolderBookmarkKey))
        bookmarks.prepend(*desktop);
    for (const QByteArray& data : bookmarks) {
        try {
            const QUrl bookmarked = BookmarkHelper::resolve(data).folder;
            for (const QUrl& folder : folders) {
                if (isSameFolder(folder, bookmarked) && !isListed(ordered, folder)) ordered.append(folder);
            }
        } catch (const platform::FolderBookmarkError&) {
            continue; // logged where the bookmarks are loaded
        }
    }
    for (const QUrl& folder : folders) {
        if (!isListed(ordered, folder)) ordered.append(folder);
    }
    return ordered;
}

QList<QUrl> ScreenshotLibrary::listedFolders() const {
    // Nothing away, nothing to place: the saved folders are in bookmark order already.
    if (m_missingFolders.folders().isEmpty()) return m_savedFolders;
    return inBookmarkOrder(m_savedFolders + m_missingFolders.folders());
}

void ScreenshotLibrary::restoreFolder(const QUrl& folder) {
    AppLogger::info(QStringLiteral("Watched folder is back on disk: ") + token(folder), kCategory);
    renewStaleBookmark(folder);
    if (std::none_of(m_savedFolders.cbegin(), m_savedFolders.cend(),
                     [&folder](const QUrl& saved) { return isSameFolder(saved, folder); })) {
        platform::SecurityScopedAccess::start(folder.toLocalFile());
        setSavedFolders(inBookmarkOrder(m_savedFolders + QList<QUrl>{folder}));
    }
    startWatchingFolder(folder);
    fetchScreenshotsFromFolder(folder);
}

void ScreenshotLibrary::renewStaleBookmark(const QUrl& folder) {
    std::optional<QList<QByteArray>> stored = m_dependencies.settings->dataListValue(savedFolderBookmarksKey);
    if (!stored) return;
    bool renewed = false;
    for (QByteArray& data : *stored) {
        try {
            const BookmarkHelper::Resolved resolved = BookmarkHelper::resolve(data);
            if (!resolved.isStale || !isSameFolder(resolved.folder, folder)) continue;
            data = BookmarkHelper::folderBookmarkData(resolved.folder);
            renewed = true;
        } catch (const platform::FolderBookmarkError& error) {
            // Left as it is: the next launch tries it again.
            logError(QStringLiteral("Failed to renew a stale bookmark: ") + error.description());
        }
    }
    if (!renewed) return;
    m_dependencies.settings->setDataList(savedFolderBookmarksKey, *stored);
    AppLogger::debug(QStringLiteral("Renewed the stale bookmark of ") + token(folder), kCategory);
}

QCoro::Task<> ScreenshotLibrary::addFolder(QUrl folder, Completion completion, AlreadyImported alreadyImported) {
    const QString folderToken = token(folder);
    AppLogger::debug(QStringLiteral("addFolder called for ") + folderToken, kCategory);
    QStringList savedTokens;
    for (const QUrl& saved : m_savedFolders) savedTokens.append(QLatin1Char('"') + token(saved) + QLatin1Char('"'));
    AppLogger::debug(QStringLiteral("Current savedFolders: [") + savedTokens.join(QStringLiteral(", ")) + QLatin1Char(']'),
                     kCategory);

    const QString canonical = canonicalPath(folder);
    const bool unavailable = m_missingFolders.contains(folder);
    if (unavailable || std::any_of(m_savedFolders.cbegin(), m_savedFolders.cend(),
                                   [&canonical](const QUrl& saved) { return canonicalPath(saved) == canonical; })) {
        AppLogger::debug(QStringLiteral("Folder already imported, ignoring: ") + folderToken, kCategory);
        // An unavailable folder added again is most likely back: it need not wait for the timer.
        if (unavailable) m_missingFolders.checkNow();
        if (alreadyImported) alreadyImported(folder);
        co_return;
    }

    if (platform::PhotoLibraryFolder::fromSettings(*m_dependencies.settings).overlaps(folder.toLocalFile())) {
        AppLogger::log(LoggingConfig::LogLevel::error,
                       QStringLiteral("Folder not added: it is, lies in or holds the photo library folder, whose "
                                      "screenshots are listed already: ") +
                           folderToken,
                       kCategory, false);
        co_return;
    }

    // Every readable folder is open to the app; one that cannot be read is one access was refused to.
    const QString path = folder.toLocalFile();
    const QFileInfo info(path);
    if (info.isDir() && info.isReadable()) {
        AppLogger::debug(QStringLiteral("Folder already accessible (drag-and-drop): ") + folderToken, kCategory);
    } else {
        if (!folder.isLocalFile() || !platform::SecurityScopedAccess::start(path)) {
            logError(QStringLiteral("Failed to access folder"));
            co_return;
        }
        AppLogger::debug(QStringLiteral("Started security scoped access for folder: ") + folderToken, kCategory);
        if (!info.isDir() || !info.isReadable()) {
            platform::SecurityScopedAccess::stop(path);
            logError(QStringLiteral("Failed to access folder"));
            co_return;
        }
    }

    QByteArray bookmark;
    try {
        bookmark = BookmarkHelper::folderBookmarkData(folder);
    } catch (const platform::FolderBookmarkError& error) {
        logError(QStringLiteral("Failed to save folder bookmark: ") + error.description());
        co_return;
    }
    QList<QByteArray> bookmarks = m_dependencies.settings->dataListValue(savedFolderBookmarksKey).value_or(QList<QByteArray>{});
    bookmarks.append(bookmark);
    m_dependencies.settings->setDataList(savedFolderBookmarksKey, bookmarks);
    setSavedFolders(m_savedFolders + QList<QUrl>{folder});

    AppLogger::debug(QStringLiteral("Processing all screenshots in newly added folder: ") + folderToken, kCategory);
    const QPointer<ScreenshotLibrary> self(this);
    auto scanning = runOn(Executor::pool(), [folder] { return DesktopScreenshotScanner().scanFolder(folder); });
    const DesktopScreenshotScanner::ScanResult scan = co_await std::move(scanning);
    if (!self) co_return;
    AppLogger::debug(QStringLiteral("Found %1 screenshots in folder (no date filter)").arg(scan.sources.size()), kCategory);

    if (m_dependencies.assetRegistrar) {
        auto registering = m_dependencies.assetRegistrar->registerAssets(QList<library::ScreenshotSource>(scan.sources.begin(), scan.sources.end()));
        co_await std::move(registering);
        if (!self) co_return;
    }
    startWatchingFolder(folder);
    if (completion) completion(folder, scan.sources);
}

void ScreenshotLibrary::removeFolder(const QUrl& folder, const Completion& completion) {
    const QUrl target = folder.adjusted(QUrl::NormalizePathSegments);
    QList<QUrl> remaining;
    for (const QUrl& saved : m_savedFolders) {
        if (!isSameFolder(saved, target)) remaining.append(saved);
    }
    QString targetPrefix = canonicalPath(target);
    if (!targetPrefix.endsWith(QLatin1Char('/'))) targetPrefix += QLatin1Char('/');
    QList<QUrl> nested;
    QStringList remainingPrefixes;
    for (const QUrl& saved : remaining) {
        QString prefix = canonicalPath(saved);
        if (prefix.startsWith(targetPrefix)) nested.append(saved);
        if (!prefix.endsWith(QLatin1Char('/'))) prefix += QLatin1Char('/');
        remainingPrefixes.append(std::move(prefix));
    }

    AppLogger::debug(QStringLiteral("Removing folder ") + token(target), kCategory);
    AppLogger::debug(QStringLiteral("   Total assets in PhotoLibraryViewModel: %1").arg(m_assets.size()),
                     kCategory);
    // The screenshots only this folder held are picked from the list as it is now, off the main thread.
    const auto pick = [listed = m_assets, targetPrefix, remainingPrefixes] {
        // A file's id is its canonical path, so the folders are resolved once, not once per screenshot.
        library::ScreenshotSourceSet owned;
        qsizetype shared = 0;
        for (const library::ScreenshotSource& asset : listed) {
            const library::CustomAsset* file = asset.customAsset();
            if (!file || !file->id.startsWith(targetPrefix)) continue;
            const bool alsoElsewhere = std::any_of(remainingPrefixes.cbegin(), remainingPrefixes.cend(),
                                                   [file](const QString& prefix) { return file->id.startsWith(prefix); });
            if (alsoElsewhere) {
                ++shared;
            } else {
                owned.append(asset);
            }
        }
        AppLogger::debug(QStringLiteral("   Assets uniquely owned by removed folder: %1").arg(owned.size()), kCategory);
        for (const library::ScreenshotSource& asset : owned) AppLogger::debug(QStringLiteral("      - ") + asset.id(), kCategory);
        if (shared > 0) {
            AppLogger::debug(QStringLiteral("   Preserving %1 overlapping asset(s) owned by surviving source(s)").arg(shared), kCategory);
        }
        return owned;
    };

    if (const auto& stopNaming = m_dependencies.hooks.stopNaming) stopNaming(target);
    stopWatchingFolder(target);
    forgetDesktopFolderIfSame(target);

    QList<QUrl> folders = m_savedFolders;
    const auto match = std::find_if(folders.begin(), folders.end(), [&target](const QUrl& saved) { return isSameFolder(saved, target); });
    if (match != folders.end()) {
        folders.erase(match);
        setSavedFolders(folders);
        platform::SecurityScopedAccess::stop(folder.toLocalFile());
    }
    forgetSavedBookmark(target);
    Q_EMIT folderRemoved(target);
    // Its screenshots were never listed this run, so no caller can clear their cached results.
    if (const std::optional<QUrl> unavailable = m_missingFolders.remove(target))
        postWatchedFolderMissing(QDir::cleanPath(unavailable->toLocalFile()));

    for (const QUrl& survivor : nested) {
        startWatchingFolder(survivor);
        AppLogger::debug(QStringLiteral("Restored watcher for nested surviving folder: ") + token(survivor), kCategory);
    }
    // Handed on whole, so that the copy of the list is let go of on the pool.
    TaskHandle::start([self = QPointer<ScreenshotLibrary>(this), pick, folder, completion](CancellationToken) mutable -> QCoro::Task<> {
        auto picking = runOn(Executor::pool(), std::move(pick));
        const library::ScreenshotSourceSet owned = co_await std::move(picking);
        if (self && completion) completion(folder, owned);
    });
}

void ScreenshotLibrary::forgetDesktopFolderIfSame(const QUrl& folder) {
    const std::optional<QByteArray> data = m_dependencies.settings->dataValue(desktopFolderBookmarkKey);
    if (!data) return;
    try {
        if (!isSameFolder(BookmarkHelper::resolve(*data).folder, folder)) return;
    } catch (const platform::FolderBookmarkError& error) {
        logError(QStringLiteral("Failed to check desktop folder: ") + error.description());
        return;
    }
    m_dependencies.settings->remove(desktopFolderBookmarkKey);
    m_dependencies.settings->remove(desktopFolderPathKey);
    AppLogger::debug(QStringLiteral("Removed desktop folder from onboarding"), kCategory);
}

void ScreenshotLibrary::forgetSavedBookmark(const QUrl& folder) {
    std::optional<QList<QByteArray>> bookmarks = m_dependencies.settings->dataListValue(savedFolderBookmarksKey);
    if (!bookmarks) return;
    for (qsizetype index = 0; index < bookmarks->size(); ++index) {
        try {
            if (!isSameFolder(BookmarkHelper::resolve(bookmarks->at(index)).folder, folder)) continue;
        } catch (const platform::FolderBookmarkError&) {
            continue;
        }
        bookmarks->removeAt(index);
        m_dependencies.settings->setDataList(savedFolderBookmarksKey, *bookmarks);
        return;
    }
}

} // namespace glimmerdeck::sources
