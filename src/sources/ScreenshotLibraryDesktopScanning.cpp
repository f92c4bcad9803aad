// The Desktop as a library source: every image file at the top level of the Desktop folder granted at
// onboarding, and every image file anywhere below its screenshot folders. The Desktop is listed on the
// pool; what a listing finds is applied on the main thread.

#include "sources/ScreenshotLibrary.h"

#include "core/AsyncKit.h"
#include "library/CanonicalFileURL.h"
#include "logging/AppLogger.h"
#include "logging/LogPrivacyRedactor.h"
#include "platform/fileattributes/FileAttributes.h"
#include "platform/folderwatch/FolderBookmark.h"
#include "platform/folderwatch/SecurityScopedAccess.h"
#include "sources/BookmarkHelper.h"
#include "sources/FolderKey.h"
#include "sources/FolderListing.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <QTimeZone>

#include <array>

namespace glimmerdeck::sources {

namespace {

constexpr auto kCategory = LoggingConfig::Category::library;

// Lower case and without the dot, since isImageFile lowers a file's suffix and compares it whole:
// "Shot.PNG" gives "png" and matches. An entry with capitals here would match nothing.
constexpr std::array<const char*, 5> kImageExtensions{"png", "jpg", "jpeg", "heic", "heif"};
// Matched anywhere in a lower-cased folder name, so "my snapshots 2023" is taken for its "snap".
constexpr std::array<const char*, 5> kFolderNameFragments{"screenshot", "screen shot", "screen_shot", "capture", "snap"};
// Matched against the whole name only: "images" is taken, "old images" is not. General words such
// as "pictures" belong here rather than among the fragments, where they would draw in many
// unrelated folders, each listed with its whole tree.
constexpr std::array<const char*, 9> kFolderNames{"screenshots", "screen shots", "screen_shots", "images",    "pictures",
                                                  "captures",    "screen captures", "snaps",    "snapshots"};

// The default argument is evaluated where the function is called, so the log entry names the
// caller's line. A helper that logs for its own caller has to pass the location on, as
// resolveDesktopBookmark does.
void logError(const QString& message, std::source_location location = std::source_location::current()) {
    AppLogger::log(LoggingConfig::LogLevel::error, message, kCategory, true, std::nullopt, location);
}

QString dateText(const QDateTime& date) { return date.toUTC().toString(Qt::ISODateWithMs); }

// Both tables are in lower case and the comparisons are case-sensitive, so the caller must lower
// the name first; "Captures" as it stands would match nothing.
bool isScreenshotFolderName(const QString& lowercasedName) {
    const auto matches = [&lowercasedName](const char* name) { return lowercasedName.contains(QLatin1String(name)); };
    const auto equals = [&lowercasedName](const char* name) { return lowercasedName == QLatin1String(name); };
    return std::any_of(kFolderNameFragments.begin(), kFolderNameFragments.end(), matches) ||
           std::any_of(kFolderNames.begin(), kFolderNames.end(), equals);
}

// QFileInfo follows links, so a link to a readable folder passes. A missing path and a plain file
// both fail at isDir.
bool canEnumerate(const QUrl& folder) {
    const QFileInfo info(folder.toLocalFile());
    return info.isDir() && info.isReadable();
}

// Adds the files below `path` to `files`, listed by the entries' own bytes (FolderListing), which a
// QDirIterator would give substituted where a name is not valid UTF-8.
void appendFiles(const QString& path, bool recursive, QStringList& files) {
    QStringList names;
    try {
        names = FolderListing::visibleEntries(path);
    } catch (const FolderListing::Error&) {
        return; // a sub-folder that cannot be listed holds nothing to list, as before
    }
    for (const QString& name : names) {
        const QString file = path + QLatin1Char('/') + name;
        // Read without following, so that a link is seen as a link: one that leads back to a
        // folder above it would otherwise make the recursion endless. An entry whose attributes
        // cannot be read, perhaps removed since the names were listed, is passed over and the rest
        // still goes in.
        const auto entry = platform::readFileAttributes(file, platform::LinkHandling::noFollow);
        if (!entry) continue;
        // A folder is never itself added. In a listing that is not recursive it is dropped here
        // with everything below it.
        if (entry->kind == platform::FileKind::directory) {
            if (recursive) appendFiles(file, recursive, files);
            continue;
        }
        // Links are followed to files, never into folders.
        const auto target = entry->kind == platform::FileKind::symlink ? platform::readFileAttributes(file) : entry;
        // A link whose target is gone has no attributes, and one to a folder has the directory
        // kind, so both fall out here. A link to a regular file is added under the link's own
        // path, not the target's.
        if (target && target->kind == platform::FileKind::regular) files.append(file);
    }
}

// The files of a folder, hidden entries and everything below hidden folders left out, links not
// followed; nothing when the folder cannot be listed.
std::optional<QStringList> enumerateFiles(const QUrl& folder, bool recursive) {
    // Nothing and an empty list mean different things to the callers: they log an error for the
    // first, while the second is a folder that was read and holds no files.
    if (!canEnumerate(folder)) return std::nullopt;
    DesktopScreenshotScanner::recordListing(folder);
    QString path = folder.toLocalFile();
    // findScreenshotFolders gives its folders a closing slash, and appendFiles puts its own before
    // each name: "/d/Screenshots/" left as it is would give "/d/Screenshots//a.png". The size test
    // keeps "/" from becoming an empty path.
    if (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    QStringList files;
    appendFiles(path, recursive, files);
    return files;
}

// What one listing of the Desktop found; `readable` when the Desktop itself could be listed.
struct DesktopListing {
    // False until a listing proves otherwise, so a default-made DesktopListing stands for a
    // Desktop that was not read. fetchDesktopScreenshotSources relies on this to leave the last
    // scan date alone.
    bool readable = false;
    library::ScreenshotSourceSet sources;
};

// Every Desktop screenshot: the top level, then each screenshot folder's tree. Runs on the pool.
DesktopListing listDesktopScreenshots(const QUrl& desktop) {
    // Held by a local until the function returns, so that it covers the top level, the search for
    // screenshot folders and the listing of each of them. A narrower scope would leave the later
    // steps without it.
    const platform::SecurityScopedAccess::Held access(desktop.toLocalFile());
    AppLogger::debug(QStringLiteral("DEBUG: Scanning user-selected desktop folder: ") + desktop.toLocalFile(), kCategory);
    DesktopListing listing;
    // Asked apart from the scan, because scanFolderForScreenshots returns the same empty set for a
    // folder it cannot list and for one without images.
    listing.readable = canEnumerate(desktop);
    // Not recursive: an image in a sub-folder counts only when the folder's name passes
    // isScreenshotFolderName, and then the loop below lists it.
    const library::ScreenshotSourceSet root = ScreenshotLibrary::scanFolderForScreenshots(desktop, false, std::nullopt);
    for (const library::ScreenshotSource& source : root) listing.sources.append(source);
    AppLogger::debug(QStringLiteral("DEBUG: Found %1 screenshots in selected folder root").arg(root.size()), kCategory);
    const QList<QUrl> folders = ScreenshotLibrary::findScreenshotFolders(desktop);
    AppLogger::debug(QStringLiteral("DEBUG: Found %1 screenshot subfolders").arg(folders.size()), kCategory);
    for (const QUrl& folder : folders) {
        const library::ScreenshotSourceSet inFolder = ScreenshotLibrary::scanFolderForScreenshots(folder, true, std::nullopt);
        for (const library::ScreenshotSource& source : inFolder) listing.sources.append(source);
        AppLogger::debug(QStringLiteral("DEBUG: Found %1 screenshots in subfolder: %2")
                             .arg(inFolder.size())
                             .arg(LogPrivacyRedactor::folderToken(folder)),
                         kCategory);
    }
    return listing;
}

// The Desktop screenshots born strictly after `since`, found as listDesktopScreenshots finds them.
// Runs on the pool.
library::ScreenshotSourceSet listNewDesktopScreenshots(const QUrl& desktop, const QDateTime& since) {
    // Spans the whole function, as in listDesktopScreenshots. Unlike that one, this function does
    // not report whether the Desktop could be read: an unreadable one gives an empty set, on which
    // checkForNewDesktopScreenshots leaves the scan date as it was.
    const platform::SecurityScopedAccess::Held access(desktop.toLocalFile());
    library::ScreenshotSourceSet found;
    const library::ScreenshotSourceSet root = ScreenshotLibrary::scanFolderForNewScreenshots(desktop, false, since);
    for (const library::ScreenshotSource& source : root) found.append(source);
    AppLogger::debug(QStringLiteral("Found %1 new individual screenshots on desktop").arg(root.size()), kCategory);
    for (const QUrl& folder : ScreenshotLibrary::findScreenshotFolders(desktop)) {
        const library::ScreenshotSourceSet inFolder = ScreenshotLibrary::scanFolderForNewScreenshots(folder, true, since);
        for (const library::ScreenshotSource& source : inFolder) found.append(source);
        AppLogger::debug(QStringLiteral("Found %1 new screenshots in folder: %2")
                             .arg(inFolder.size())
                             .arg(LogPrivacyRedactor::folderToken(folder)),
                         kCategory);
    }
    return found;
}

} // namespace

// Tells only that a bookmark is stored. It may still fail to resolve, be stale or lead to a folder
// that is not there; resolveDesktopBookmark and isDesktopFolderAway answer for those.
bool ScreenshotLibrary::hasDesktopFolderAccess() const {
    return m_dependencies.settings->dataValue(desktopFolderBookmarkKey).has_value();
}

// Goes by m_missingFolders rather than by listing the folder, so the answer is as current as that
// set. False also covers having no bookmark at all, so callers ask hasDesktopFolderAccess first.
bool ScreenshotLibrary::isDesktopFolderAway() const {
    const std::optional<QByteArray> data = m_dependencies.settings->dataValue(desktopFolderBookmarkKey);
    if (!data) return false;
    try {
        return m_missingFolders.contains(BookmarkHelper::resolve(*data).folder);
    } catch (const platform::FolderBookmarkError&) {
        return false; // a bookmark that cannot be read never joins the unavailable folders
    }
}

// Nothing comes back both when no bookmark is stored, which is silent, and when it cannot be
// resolved, which is logged under the caller's message and location. A stale bookmark is returned
// like any other: the caller must look at isStale.
std::optional<BookmarkHelper::Resolved> ScreenshotLibrary::resolveDesktopBookmark(
    const QString& failureMessage, std::source_location location) const {
    const std::optional<QByteArray> data = m_dependencies.settings->dataValue(desktopFolderBookmarkKey);
    if (!data) return std::nullopt;
    try {
        return BookmarkHelper::resolve(*data);
    } catch (const platform::FolderBookmarkError& error) {
        logError(failureMessage + error.description(), location);
        return std::nullopt;
    }
}

// A snapshot to take before a co_await and compare after it. If the stored bookmark or the
// coordinator's lifetime generation differs by then, what was listed belongs to an earlier state
// and is not applied. Rewriting a bookmark for the same folder can change the snapshot too, since
// the bytes are compared and not the folder.
ScreenshotLibrary::DesktopState ScreenshotLibrary::desktopState() const {
    return {m_dependencies.settings->dataValue(desktopFolderBookmarkKey), m_folderImportCoordinator.lifetimeGeneration()};
}

// Proves the stored folder usable by listing it once on the pool, and returns it only if that
// worked and the desktop state stayed the same. Nothing is returned for no bookmark, one that does
// not resolve, a folder that cannot be listed or a state that changed meanwhile;
// fetchStoredDesktopScreenshots tells the last case apart by comparing states itself.
QCoro::Task<std::optional<QUrl>> ScreenshotLibrary::accessStoredDesktopFolder() {
    const std::optional<QByteArray> data = m_dependencies.settings->dataValue(desktopFolderBookmarkKey);
    if (!data) {
        AppLogger::debug(QStringLiteral("No desktop folder bookmark found"), kCategory);
        co_return std::nullopt;
    }
    AppLogger::debug(QStringLiteral("Found desktop folder bookmark data (%1 bytes)").arg(data->size()), kCategory);
    std::optional<BookmarkHelper::Resolved> resolved;
    try {
        resolved = BookmarkHelper::resolve(*data);
    } catch (const platform::FolderBookmarkError& error) {
        logError(QStringLiteral("Failed to resolve desktop folder bookmark: ") + error.description());
        logError(QStringLiteral("Error details: ") + error.description());
    }
    if (!resolved) co_return std::nullopt;
    const QUrl folder = resolved->folder;
    const bool isStale = resolved->isStale;
    // Kept in the coroutine's frame, so the logging and the stop at the end can use it even when
    // the library is destroyed during the listing.
    const QString path = folder.toLocalFile();
    AppLogger::debug(QStringLiteral("Successfully resolved bookmark to URL: %1, isStale: %2")
                         .arg(path, isStale ? QStringLiteral("true") : QStringLiteral("false")),
                     kCategory);
    if (isStale) {
        AppLogger::warning(QStringLiteral("Desktop folder bookmark is stale, but trying to use it anyway"), kCategory);
    }
    AppLogger::debug(QStringLiteral("Attempting to start accessing security scoped resource"), kCategory);
    // The result is kept because a stop must answer only a start that succeeded. One that failed
    // does not end the check: the listing below decides whether the folder can be reached.
    const bool accessing = platform::SecurityScopedAccess::start(path);
    AppLogger::debug(QStringLiteral("startAccessingSecurityScopedResource called"), kCategory);

    const DesktopState listedState = desktopState();
    const QPointer<ScreenshotLibrary> self(this);
    // Unset means that the listing failed, whereas zero is an empty Desktop that was read, which
    // counts as access.
    std::optional<qsizetype> entries;
    try {
        auto listing = runOn(Executor::pool(), [folder] {
            DesktopScreenshotScanner::recordListing(folder);
            return FolderListing::visibleEntries(folder.toLocalFile()).size();
        });
        entries = co_await std::move(listing);
    } catch (const FolderListing::Error& error) {
        logError(QStringLiteral("Cannot access folder at bookmarked path: ") + error.description());
        logError(QStringLiteral("Error details: ") + error.description());
    }
    std::optional<QUrl> result;
    // The pointer is tested first, as desktopState reads members of a library that may be gone.
    // Past this branch the library is known to exist, which is what lets the next one write
    // through m_dependencies. A failed listing skips both and touches no member.
    if (entries && !(self && self->desktopState() == listedState)) {
        AppLogger::debug(QStringLiteral("Desktop access check dropped: the library or its desktop folder changed meanwhile"),
                         kCategory);
    } else if (entries) {
        AppLogger::debug(QStringLiteral("Successfully verified access to stored desktop folder: %1 - found %2 items")
                             .arg(path)
                             .arg(*entries),
                         kCategory);
        if (isStale) {
            AppLogger::debug(QStringLiteral("Refreshing stale bookmark for desktop folder"), kCategory);
            try {
                // This can alter the bytes that desktopState compares, so a snapshot taken before
                // it may no longer match. fetchStoredDesktopScreenshots is not misled, since it
                // compares its own only when no folder comes back, and a refresh happens only on
                // the way to returning one.
                m_dependencies.settings->setData(desktopFolderBookmarkKey, BookmarkHelper::folderBookmarkData(folder));
                AppLogger::debug(QStringLiteral("Successfully refreshed desktop folder bookmark"), kCategory);
            } catch (const platform::FolderBookmarkError&) {
                // The stale bookmark still leads here; the next launch tries again.
            }
        }
        // Set whether or not the refresh of a stale bookmark worked: the listing has already shown
        // that the folder can be reached.
        result = folder;
    }
    AppLogger::debug(QStringLiteral("Stopping access to security scoped resource"), kCategory);
    // No co_return stands between the start and this line, so success, a failed listing and a
    // dropped check all come through here. An early return added above would leave the access
    // open.
    if (accessing) platform::SecurityScopedAccess::stop(path);
    co_return result;
}

// Chooses what to load from the state of the Desktop bookmark and starts it. The tasks are not
// awaited, so the closing log line says that the work was started, not that the list is filled.
void ScreenshotLibrary::fetchDesktopScreenshots() {
    AppLogger::debug(QStringLiteral("fetchDesktopScreenshots() called"), kCategory);
    AppLogger::debug(QStringLiteral("Checking if has desktop folder access..."), kCategory);
    const bool hasAccess = hasDesktopFolderAccess();
    AppLogger::debug(QStringLiteral("hasDesktopFolderAccess() returned: ") +
                         (hasAccess ? QStringLiteral("true") : QStringLiteral("false")),
                     kCategory);
    // Tested before the plain access case, since a stored bookmark is true of both. The other way
    // round, a Desktop that is off the disk would go to fetchStoredDesktopScreenshots and the
    // imported folders would not be refreshed.
    if (hasAccess && isDesktopFolderAway()) {
        // Its watcher and listing wait for its return, which rescans it.
        AppLogger::debug(QStringLiteral("Desktop folder is not on disk - checking for screenshots in imported folders"),
                         kCategory);
        refreshScreenshots(RefreshScreenshotsMode::importedFolders, true);
    } else if (hasAccess) {
        AppLogger::debug(QStringLiteral("Attempting to access stored desktop folder..."), kCategory);
        fetchStoredDesktopScreenshots();
    } else {
        AppLogger::debug(QStringLiteral("No valid desktop folder access - checking if onboarding is needed"), kCategory);
        AppLogger::debug(QStringLiteral("No desktop folder selected yet, waiting for user to complete onboarding"), kCategory);
        AppLogger::debug(QStringLiteral("Checking for screenshots in imported folders"), kCategory);
        refreshScreenshots(RefreshScreenshotsMode::importedFolders, true);
    }
    AppLogger::debug(QStringLiteral("fetchDesktopScreenshots() completed"), kCategory);
}

QCoro::Task<> ScreenshotLibrary::fetchStoredDesktopScreenshots() {
    const QPointer<ScreenshotLibrary> self(this);
    // Taken before the access check starts, so that an empty answer can be told apart afterwards:
    // same state, the folder could not be reached; another state, the check was overtaken.
    const DesktopState accessedState = desktopState();
    auto accessing = accessStoredDesktopFolder();
    const std::optional<QUrl> desktop = co_await std::move(accessing);
    if (!self) co_return;
    if (!desktop) {
        // A check dropped for a Desktop that changed meanwhile says nothing of the Desktop's access.
        if (desktopState() != accessedState) co_return;
        AppLogger::warning(QStringLiteral("hasAccess=true but accessStoredDesktopFolder returned nil"), kCategory);
        if (hasDesktopFolderAccess()) {
            AppLogger::warning(
                QStringLiteral("Desktop folder bookmark exists but cannot be accessed - user may need to reselect folder"),
                kCategory);
        } else {
            AppLogger::debug(QStringLiteral("No desktop folder bookmark found"), kCategory);
        }
        co_return;
    }
    AppLogger::debug(QStringLiteral("Successfully got desktop URL, starting to scan..."), kCategory);
    // accessStoredDesktopFolder has ended its own access by the time it returns, so it is begun
    // again here through the coordinator, before the folder is watched and listed.
    m_folderImportCoordinator.beginSecurityScopedAccess(*desktop);
    AppLogger::debug(QStringLiteral("Started security-scoped access for desktop folder"), kCategory);
    AppLogger::debug(QStringLiteral("Using previously selected desktop folder: ") + desktop->toLocalFile(), kCategory);
    // Watched whatever it holds, as the saved folders and the new-screenshot check watch it: the refresh
    // then lists it once among the watched folders, with no count of its own before.
    startWatchingFolder(*desktop);
    AppLogger::debug(QStringLiteral("Refreshing screenshots from desktop and imported folders"), kCategory);
    refreshScreenshots(RefreshScreenshotsMode::both, true);
}

QCoro::Task<library::ScreenshotSourceSet> ScreenshotLibrary::fetchDesktopScreenshotSources() {
    AppLogger::debug(QStringLiteral("DEBUG: fetchDesktopScreenshotSources called"), kCategory);
    // Taken before the listing: a file saved while the scan runs is newer than the stamp.
    const QDateTime started = m_dependencies.clock->wallNow();
    // Scans are numbered as they begin, from one counter shared with
    // checkForNewDesktopScreenshots, and on the main thread before any wait. The number lets
    // stampDesktopScan tell which of two overlapping scans began later, whatever order they end
    // in.
    const quint64 scan = ++m_desktopScans;
    const DesktopState listedState = desktopState();
    // Stays unset without a bookmark, with one that does not resolve and with a stale one. The
    // listing then keeps its defaults, so the result is empty and the scan date does not move.
    std::optional<QUrl> desktop;
    if (!hasDesktopFolderAccess()) {
        AppLogger::debug(QStringLiteral("No desktop folder selected - skipping desktop scan"), kCategory);
    } else if (const auto resolved = resolveDesktopBookmark(QStringLiteral("Failed to access desktop folder bookmark: "))) {
        // Stricter than accessStoredDesktopFolder, which tries a stale bookmark and renews it.
        // Here a stale one is left unlisted until it has been renewed there.
        if (resolved->isStale) {
            AppLogger::warning(QStringLiteral("Desktop folder bookmark is stale or cannot be accessed"), kCategory);
        } else {
            desktop = resolved->folder;
        }
    }
    DesktopListing listing;
    if (desktop) {
        const QPointer<ScreenshotLibrary> self(this);
        auto listingDesktop = runOn(Executor::pool(), [folder = *desktop] { return listDesktopScreenshots(folder); });
        listing = co_await std::move(listingDesktop);
        // The awaiting coroutine gets an empty set and must test its own pointer before it goes
        // on, as refreshScreenshots does.
        if (!self) co_return library::ScreenshotSourceSet();
        if (desktopState() != listedState) {
            AppLogger::debug(QStringLiteral("The desktop folder changed while it was listed - its screenshots are left out"),
                             kCategory);
            // Replaces the whole listing rather than just its sources: that also clears
            // `readable`, so a dropped listing cannot stamp a date for a Desktop it did not list.
            listing = DesktopListing();
        }
    }
    AppLogger::debug(QStringLiteral("Total desktop screenshots found: %1").arg(listing.sources.size()), kCategory);
    // A scan that could not read the Desktop leaves the last date, so the next check still looks back to it.
    if (listing.readable) stampDesktopScan(scan, started);
    co_return listing.sources;
}

// Looks for files born since the last stamped scan and merges them into the list. The start time,
// scan number and desktop state are all taken before the wait, and the result is applied only if
// the state is unchanged and no other scan has begun.
QCoro::Task<> ScreenshotLibrary::checkForNewDesktopScreenshots() {
    const QDateTime started = m_dependencies.clock->wallNow();
    const quint64 scan = ++m_desktopScans;
    const DesktopState listedState = desktopState();
    const QDateTime since = lastDesktopScanDate();
    AppLogger::debug(QStringLiteral("Checking for new desktop screenshots since: ") + dateText(since), kCategory);
    const QPointer<ScreenshotLibrary> self(this);
    auto scanning = scanForNewDesktopScreenshots(since);
    library::ScreenshotSourceSet found = co_await std::move(scanning);
    if (!self) co_return;
    // An empty result may mean nothing new, no access or a Desktop that could not be read, and
    // these are not told apart here. The date therefore stays, and the next check looks back just
    // as far.
    if (found.isEmpty()) {
        AppLogger::debug(QStringLiteral("No new desktop screenshots found"), kCategory);
        co_return;
    }
    // A scan begun later lists the Desktop after this one did: its result stands for both.
    if (desktopState() != listedState || m_desktopScans != scan) {
        AppLogger::debug(QStringLiteral("New desktop screenshots dropped: the desktop folder changed or a newer scan "
                                        "began while they were listed"),
                         kCategory);
        co_return;
    }
    AppLogger::debug(QStringLiteral("Found %1 new desktop screenshots").arg(found.size()), kCategory);
    // Merged before the date moves. Stamped first, files that then failed to reach the list would
    // be older than the new date and be passed over by later checks.
    updateAssets(std::move(found));
    // With a scan from 10:00:00 to 10:00:04, the stamp is 10:00:00. A file born at 10:00:02 is
    // found by the next check even if this listing missed it; if it was found both times, the
    // merge drops the second by its id.
    stampDesktopScan(scan, started);
}

// Without a stored date the answer is the start of year 1, so the first check takes in every image
// with a recorded birth time.
QDateTime ScreenshotLibrary::lastDesktopScanDate() const {
    return m_dependencies.settings->dateValue(lastDesktopScanDateKey).value_or(QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc()));
}

// Writes whatever it is given, even an earlier date. The order of scans is kept by
// stampDesktopScan, so a scan should go through that.
void ScreenshotLibrary::updateLastDesktopScanDate(const QDateTime& scanStart) {
    m_dependencies.settings->setDate(lastDesktopScanDateKey, scanStart);
    AppLogger::debug(QStringLiteral("Updated last desktop scan date to: ") + dateText(scanStart), kCategory);
}

// Keeps the date from going back when scans overlap. If scan 5 has stamped and scan 4 ends after
// it, 4 < 5 and the date stays; if 4 ends first, both stamp in turn and 5 has the last word.
void ScreenshotLibrary::stampDesktopScan(quint64 scan, const QDateTime& started) {
    if (scan < m_stampedDesktopScan) {
        AppLogger::debug(QStringLiteral("Last desktop scan date left as a later scan set it"), kCategory);
        return;
    }
    m_stampedDesktopScan = scan;
    updateLastDesktopScanDate(started);
}

// The date is taken by value, so the coroutine's frame has its own copy and does not depend on the
// caller's variable across the wait. Each reason not to scan gives an empty set, with only the log
// to tell them apart.
QCoro::Task<library::ScreenshotSourceSet> ScreenshotLibrary::scanForNewDesktopScreenshots(QDateTime since) {
    AppLogger::debug(QStringLiteral("Scanning for new screenshots since: ") + dateText(since), kCategory);
    library::ScreenshotSourceSet found;
    if (!hasDesktopFolderAccess()) {
        AppLogger::debug(QStringLiteral("No desktop folder permission - skipping new desktop screenshot scan"), kCategory);
        co_return found;
    }
    if (isDesktopFolderAway()) {
        AppLogger::debug(QStringLiteral("Desktop folder is not on disk - skipping new desktop screenshot scan"), kCategory);
        co_return found;
    }
    if (const auto desktop = resolveDesktopBookmark(QStringLiteral("Failed to access desktop folder: "))) {
        if (desktop->isStale) {
            AppLogger::warning(QStringLiteral("Desktop folder bookmark is stale or cannot be accessed"), kCategory);
        } else {
            // Looked up by folderKey, the form the watchers are keyed by, so a Desktop already
            // watched is not started again. It has to happen before the listing, as no member may
            // be used after the wait.
            if (!m_folderImportCoordinator.watchers.count(folderKey(desktop->folder))) {
                startWatchingFolder(desktop->folder);
            }
            // Nothing of the library is touched once the listing is back: it may be gone by then.
            auto listing = runOn(Executor::pool(), [folder = desktop->folder, since] {
                return listNewDesktopScreenshots(folder, since);
            });
            found = co_await std::move(listing);
        }
    }
    AppLogger::debug(QStringLiteral("Total new desktop screenshots found: %1").arg(found.size()), kCategory);
    co_return found;
}

// Looks one level deep only, since the folders returned are then listed with all that is below
// them. A folder named exactly "Screenshots" comes first, the others in the order the iterator
// gives them.
QList<QUrl> ScreenshotLibrary::findScreenshotFolders(const QUrl& desktop) {
    // Cleaning removes a closing slash, so the path joined below and those from the iterator are
    // spelled alike. The duplicate test compares whole URLs and depends on it.
    const QString desktopPath = QDir::cleanPath(desktop.toLocalFile());
    AppLogger::debug(QStringLiteral("Scanning for screenshot folders in: ") + desktopPath, kCategory);
    QList<QUrl> folders;
    const QString screenshots = desktopPath + QStringLiteral("/Screenshots");
    const QFileInfo screenshotsInfo(screenshots);
    if (screenshotsInfo.isDir()) {
        folders.append(QUrl::fromLocalFile(screenshots + QLatin1Char('/')));
        AppLogger::debug(QStringLiteral("Found 'Screenshots' folder: ") + screenshots, kCategory);
    } else if (!screenshotsInfo.exists() && !screenshotsInfo.isSymLink()) {
        AppLogger::debug(QStringLiteral("No 'Screenshots' folder found on desktop"), kCategory);
    }

    const QFileInfo desktopInfo(desktopPath);
    // The Screenshots folder found above is still returned here: it may be readable by its own
    // path even when the Desktop cannot be enumerated.
    if (!desktopInfo.isDir() || !desktopInfo.isReadable()) {
        logError(QStringLiteral("Failed to create enumerator for directory"));
        return folders;
    }
    int folderCount = 0;
    // Without QDir::Hidden in the filter, hidden folders are not offered, which agrees with
    // enumerateFiles leaving them out further down.
    QDirIterator iterator(desktopPath, QDir::Dirs | QDir::NoDotAndDotDot);
    while (iterator.hasNext()) {
        const QString path = QDir::cleanPath(iterator.next());
        ++folderCount;
        AppLogger::debug(QStringLiteral("Checking folder %1: %2").arg(folderCount).arg(path), kCategory);
        const QUrl folder = QUrl::fromLocalFile(path + QLatin1Char('/'));
        // "Screenshots" comes up again in the iteration after it was added above. Both URLs are
        // built from a clean path and one closing slash; without the slash on either side they
        // would differ and the folder would be listed twice.
        if (folders.contains(folder)) {
            AppLogger::debug(QStringLiteral("Already added: ") + path, kCategory);
        } else if (isScreenshotFolderName(iterator.fileName().toLower())) {
            folders.append(folder);
            AppLogger::debug(QStringLiteral("Added folder (name match): ") + path, kCategory);
        } else {
            AppLogger::debug(QStringLiteral("Skipped folder: %1 (no screenshot naming pattern)").arg(path), kCategory);
        }
    }
    AppLogger::debug(QStringLiteral("Found %1 screenshot folders out of %2 total folders").arg(folders.size()).arg(folderCount),
                     kCategory);
    return folders;
}

// An unlistable folder is logged and gives an empty set, so a caller that must know the difference
// has to check for itself. The cutoff is lenient: a file born exactly at it stays, and so does one
// without a creation date. scanFolderForNewScreenshots does the opposite in both cases.
library::ScreenshotSourceSet ScreenshotLibrary::scanFolderForScreenshots(const QUrl& folder, bool recursive,
                                                                         std::optional<QDateTime> cutoff) {
    const std::optional<QStringList> files = enumerateFiles(folder, recursive);
    if (!files) {
        logError(QStringLiteral("Failed to create enumerator for folder"));
        return library::ScreenshotSourceSet();
    }
    const QString path = folder.toLocalFile();
    AppLogger::debug(QStringLiteral("Starting to enumerate files in folder: %1, cutoffDate: %2")
                         .arg(path, cutoff ? dateText(*cutoff) : QStringLiteral("none")),
                     kCategory);
    library::ScreenshotSourceSet found;
    int checked = 0;
    for (const QString& file : *files) {
        const QUrl url = QUrl::fromLocalFile(file);
        ++checked;
        AppLogger::debug(QStringLiteral("Checking file %1: %2").arg(checked).arg(LogPrivacyRedactor::redactedFileReference(url)),
                         kCategory);
        // Tested by name first, so that no CustomAsset is made for the other files in the folder.
        if (!isImageFile(url)) continue;
        library::CustomAsset screenshot(url);
        if (cutoff && screenshot.creationDate && *screenshot.creationDate < *cutoff) {
            AppLogger::debug(QStringLiteral("Skipped (older than cutoff: %1)").arg(dateText(*cutoff)), kCategory);
            continue;
        }
        found.append(std::move(screenshot));
        AppLogger::debug(QStringLiteral("Added screenshot: ") + LogPrivacyRedactor::redactedFileReference(url), kCategory);
    }
    AppLogger::debug(QStringLiteral("Finished enumerating %1 files in folder: %2").arg(checked).arg(path), kCategory);
    AppLogger::debug(QStringLiteral("Found %1 screenshots in folder: %2").arg(found.size()).arg(path), kCategory);
    return found;
}

library::ScreenshotSourceSet ScreenshotLibrary::scanFolderForNewScreenshots(const QUrl& folder, bool recursive,
                                                                            const QDateTime& since) {
    const std::optional<QStringList> files = enumerateFiles(folder, recursive);
    if (!files) {
        logError(QStringLiteral("Failed to create enumerator for folder"));
        return library::ScreenshotSourceSet();
    }
    library::ScreenshotSourceSet found;
    for (const QString& file : *files) {
        const QUrl url = QUrl::fromLocalFile(file);
        if (!isImageFile(url)) continue;
        const std::optional<QDateTime> created = fileCreationDate(url);
        // Strictly after: with `since` at 10:00:00.000, a file born at that instant is left out
        // and one born a millisecond later is kept. A file with no known birth time is left out
        // too, as it would otherwise come up as new at every check.
        if (!created || *created <= since) continue;
        found.append(library::CustomAsset(url));
        AppLogger::debug(QStringLiteral("Added new screenshot: %1 (created: %2)")
                             .arg(LogPrivacyRedactor::redactedFileReference(url), dateText(*created)),
                         kCategory);
    }
    return found;
}

// Goes by the name alone; the content is not opened. suffix() is what follows the last dot, so
// "shot.edit.HEIC" counts as "heic", and a name without a dot gives an empty suffix that matches
// nothing.
bool ScreenshotLibrary::isImageFile(const QUrl& file) {
    const QString extension = QFileInfo(file.toLocalFile()).suffix().toLower();
    const bool isImage = std::any_of(kImageExtensions.begin(), kImageExtensions.end(),
                                     [&extension](const char* known) { return extension == QLatin1String(known); });
    if (isImage) {
        AppLogger::debug(QStringLiteral("Including image file: ") + LogPrivacyRedactor::redactedFileReference(file), kCategory);
    } else {
        AppLogger::debug(QStringLiteral("Skipping %1 - not an image file (extension: %2)")
                             .arg(LogPrivacyRedactor::stableToken(QDir::cleanPath(file.toLocalFile()), QStringLiteral("file")),
                                  extension),
                         kCategory);
    }
    return isImage;
}

// Nothing is returned in two cases: the attributes could not be read, which is logged, or they
// hold no birth time, which is not an error and stays silent. Links are followed, so a linked
// image is dated by its target.
std::optional<QDateTime> ScreenshotLibrary::fileCreationDate(const QUrl& file) {
    const std::optional<platform::FileAttributes> attributes = platform::readFileAttributes(file.toLocalFile());
    if (!attributes) {
        logError(QStringLiteral("Failed to get creation date for file: ") +
                 LogPrivacyRedactor::redactedFileReference(file));
        return std::nullopt;
    }
    if (!attributes->birthTime) return std::nullopt;
    return attributes->birthTime->toDateTime();
}

} // namespace glimmerdeck::sources
