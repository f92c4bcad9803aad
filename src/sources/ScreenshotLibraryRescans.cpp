/*
 * Keeps the library's list in step with the folders on disk and carries file renames through both
 * the list and the stored results. A rescan takes a ready listing or scans the folder itself,
 * diffs it against the list on the pool, and applies the diff only in a pass that finds watcher,
 * renames and list unchanged since. Renames and rescans meet in m_renameRevision and
 * m_pendingRenames: a scan that overlaps a rename is thrown away and the folder scanned again, at
 * once or when finishRename closes the last open rename. The library can be destroyed at any
 * suspension, so the code checks its QPointer before touching members again.
 */
#include "sources/ScreenshotLibrary.h"

#include "core/AsyncKit.h"
#include "core/NotificationCenter.h"
#include "core/TaskHandle.h"
#include "library/AppNotifications.h"
#include "library/CanonicalFileURL.h"
#include "library/LibraryMaintenanceService.h"
#include "logging/AppLogger.h"
#include "logging/LogPrivacyRedactor.h"
#include "sources/FolderKey.h"

#include <QHash>
#include <QVariant>

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>

namespace glimmerdeck::sources {

using library::ScreenshotSource;
using library::ScreenshotSourceSet;
using LoggingConfig::Category;

namespace {

// Shared by the rescan and the rename path, so that both announce removed ids in the same form: a
// QSet<QString> wrapped in a QVariant.
void postFolderAssetsRemoved(const QSet<QString>& removedIds) {
    NotificationCenter::defaultCenter().post(library::AppNotification::folderAssetsRemoved,
                                             {{library::AppNotificationKey::removedIds, QVariant::fromValue(removedIds)}});
}

} // namespace

// Completes as soon as the request is made, so awaiting it does not wait for the list to change.
// Passing no listing makes the rescan read the folder itself.
QCoro::Task<> ScreenshotLibrary::fetchScreenshotsFromFolder(QUrl folder) {
    requestFolderRescan(folder, std::nullopt);
    co_return;
}

void ScreenshotLibrary::requestFolderRescan(const QUrl& folder, std::optional<FolderListingTaken> listing) {
    // Read now rather than inside the task: the task compares it with the generation it finds
    // later and so notices a watcher that was replaced or stopped in between.
    const std::optional<QUuid> generation = watcherGeneration(folder);
    AppLogger::debug(QStringLiteral("=== fetchScreenshotsFromFolder called for: %1 ===").arg(folder.path()),
                     Category::appLifecycle);
    // Called once: the listing moves on rather than being copied, a copy costing the main thread as
    // much as a large folder's diff.
    TaskHandle::start([self = QPointer(this), folder, generation, listing = std::move(listing)](CancellationToken) mutable {
        // The lambda is not a coroutine itself. It hands its captures over as by-value parameters,
        // which live in the frame of runFolderRescan, so nothing refers back to the closure after
        // a suspension.
        return runFolderRescan(self, folder, generation, std::move(listing));
    });
}

// Takes the library as a QPointer instead of using this, because the task may outlive it. At most
// one run per folder key gets past the processingFolders check.
QCoro::Task<> ScreenshotLibrary::runFolderRescan(QPointer<ScreenshotLibrary> self, QUrl folder,
                                                 std::optional<QUuid> generation,
                                                 std::optional<FolderListingTaken> listing) {
    // For an unwatched folder both sides are nullopt and compare equal, so the rescan still goes
    // ahead. It stops here if a watcher has appeared, gone or been replaced since the request.
    if (!self || self->watcherGeneration(folder) != generation) co_return;
    const QUrl key = folderKey(folder);
    QSet<QUrl>& processing = self->m_folderImportCoordinator.processingFolders;
    if (processing.contains(key)) co_return; // a rescan of this folder runs: this request is dropped
    // Marks the folder as busy. Each co_return below that finds the library alive takes the key
    // out first; a key left behind would make later rescans of this folder return at once.
    processing.insert(key);

    // The folder watch's listing, when it brings one, is the scan: the folder is not listed again.
    // One taken before a rename began is caught by the rename check below like a scan of our own.
    qint64 startRevision = self->m_renameRevision;
    ScreenshotSourceSet scanned;
    if (listing) {
        // The revision from when the listing was taken, not the current one: a rename that began
        // between the two would otherwise go unnoticed.
        startRevision = listing->renameRevision;
        scanned = std::move(listing->sources);
    } else {
        // The scanner and the folder are captured by value, so the pool thread reads nothing
        // through self.
        auto scanning = runOn(Executor::pool(), [scanner = self->m_desktopScreenshotScanner, folder] {
            return scanner.scanFolder(folder).sources;
        });
        scanned = co_await std::move(scanning);
        if (!self) co_return;
    }
    AppLogger::debug(QStringLiteral("Found %1 screenshots in folder: %2 (no date filter)").arg(scanned.size()).arg(folder.path()),
                     Category::appLifecycle);

    // The list's revision that the result was diffed against.
    std::optional<quint64> diffedRevision;
    FolderRescanResult result;
    QSet<QString> discarded;
    // Held as shared const data because the loop may diff the same scan several times, and each
    // pool task can share it without copying the sources.
    const auto sharedScan = std::make_shared<const ScreenshotSourceSet>(std::move(scanned));
    // Each pass does one step that may suspend and then starts over, since anything can have
    // changed meanwhile. From the break to the end of the function nothing suspends, so the checks
    // of the last pass still hold when the result is applied.
    for (;;) {
        if (self->watcherGeneration(folder) != generation) {
            // The key goes before the new request is made, as that request's task would be dropped
            // while the key is in the set.
            self->m_folderImportCoordinator.processingFolders.remove(key);
            // A replaced watcher rescans under its own generation; an unwatched folder is left alone.
            if (self->watcherGeneration(folder)) self->fetchScreenshotsFromFolder(folder);
            co_return;
        }
        // Catches a rename still running as well as one that began or ended since the scan. Such a
        // scan may hold the old name, the new one or neither, and applying it could undo the
        // rename in the list.
        if (self->m_pendingRenames != 0 || self->m_renameRevision != startRevision) {
            // Never apply a result computed across a rename.
            self->m_folderImportCoordinator.processingFolders.remove(key);
            // With no rename open, a fresh scan can start right away. Otherwise the folder waits
            // for finishRename, and being kept in a set it is rescanned once however often it was
            // deferred.
            if (self->m_pendingRenames == 0) self->fetchScreenshotsFromFolder(folder);
            else self->m_deferredRenameScans.insert(folder);
            co_return;
        }
        // False on the first pass, when nothing has been diffed. Later, if the diff ran against
        // revision 7 and the list has since moved to 8, the result is stale and the code below
        // diffs again.
        if (diffedRevision && self->m_assetsRevision == *diffedRevision) {
            // Edited files shed their old results before the list shows them, so that the hand-off
            // finds them unprocessed; then the checks above run again.
            const QSet<QString> outdated = result.changedIds - discarded;
            if (outdated.isEmpty()) {
                // A file back (its folder moved back, a copy restored) before the clean-up of its
                // removal has passed it would lose its new results to that clean-up.
                const std::shared_ptr<library::LibraryMaintenanceService> maintenance = self->m_dependencies.maintenance;
                const QSet<QString> returning = maintenance ? maintenance->removalsPending(result.addedIds) : QSet<QString>();
                if (returning.isEmpty()) break;
                AppLogger::debug(QStringLiteral("fetchScreenshotsFromFolder: %1 file(s) back before their clean-up ended, waiting for it")
                                     .arg(returning.size()),
                                 Category::library);
                // The wait suspends, so the loop starts over and asks again which removals are
                // pending before it lets the result through.
                auto waiting = maintenance->removalsFinished(returning);
                co_await std::move(waiting);
                if (!self) co_return;
                continue;
            }
            AppLogger::debug(QStringLiteral("fetchScreenshotsFromFolder: %1 file(s) changed in place, processing them anew")
                                 .arg(outdated.size()),
                             Category::library);
            auto discarding = self->discardOutdatedResults(outdated);
            co_await std::move(discarding);
            if (!self) co_return;
            discarded += outdated;
            continue;
        }
        // First pass, or only the list changed meanwhile: diff the kept scan against the list as it is.
        diffedRevision = self->m_assetsRevision;
        // The pool works on its own copy of the list, so the list may change during the diff. Such
        // a change shows in m_assetsRevision, which was noted just before the copy was taken.
        auto diffing = runOn(Executor::pool(), [assets = self->m_assets, sharedScan, folder,
                                                photoLibraryFolder = self->photoLibraryFolder()] {
            return computeFolderRescan(assets, *sharedScan, folder, photoLibraryFolder);
        });
        result = co_await std::move(diffing);
        if (!self) co_return;
    }

    const QString folderToken = LogPrivacyRedactor::folderToken(folder);
    if (result.isUnchanged) {
        AppLogger::debug(QStringLiteral("fetchScreenshotsFromFolder: No changes detected for ") + folderToken,
                         Category::appLifecycle);
    } else {
        // Read before the next line moves the assets out of the result.
        const std::size_t total = result.assets.size();
        self->setUniqueAssets(std::move(result.assets));
        self->setCurrentAssetFingerprint(std::move(result.fingerprint));
        AppLogger::debug(QStringLiteral("fetchScreenshotsFromFolder: Updated assets (non-folder: %1, folder: %2, total: %3)")
                             .arg(result.nonFolderCount)
                             .arg(sharedScan->size())
                             .arg(total),
                         Category::appLifecycle);
    }
    // The removals come after the list update, so whoever receives the notification finds a list
    // that no longer holds these files.
    if (!result.removedIds.isEmpty()) {
        AppLogger::debug(QStringLiteral("fetchScreenshotsFromFolder: %1 file(s) deleted from %2, scheduling cache cleanup")
                             .arg(result.removedIds.size())
                             .arg(folderToken),
                         Category::library);
        // Their stored results are cleaned up: a file that comes back (its folder moved back, a copy
        // restored) is processed anew.
        if (self->m_stateMachine) self->m_stateMachine->forgetAssets(result.removedIds);
        postFolderAssetsRemoved(result.removedIds);
    }
    self->m_folderImportCoordinator.processingFolders.remove(key);
}

// Works only on its arguments, which lets it run on the pool. Example: the list holds A and B in
// the folder and P outside it, and the scan finds an edited A and a new C. The new list is built
// from P, A and C; A is changed, C added and B removed.
ScreenshotLibrary::FolderRescanResult ScreenshotLibrary::computeFolderRescan(const ScreenshotSourceSet& assets,
                                                                                     const ScreenshotSourceSet& scanned,
                                                                                     const QUrl& folder,
                                                                                     const platform::PhotoLibraryFolder& photoLibraryFolder) {
    const QString folderPath = library::canonicalFileURL(folder).path();
    ScreenshotSourceSet kept;
    QSet<QString> previousFolderPaths;
    QHash<QString, ScreenshotSource> previousById;
    for (const ScreenshotSource& source : assets) {
        const library::CustomAsset* file = source.customAsset();
        // A source without a file of its own cannot lie in the folder and is kept as it is.
        if (file) {
            const QString path = library::canonicalFileURL(file->url).path();
            if (DesktopScreenshotScanner::isPathWithinFolder(path, folderPath)) {
                // Sources inside the folder are noted but not kept: the scan alone decides which
                // of them stay, and in which version.
                previousFolderPaths.insert(path);
                previousById.insert(source.id(), source);
                continue;
            }
        }
        kept.append(source);
    }

    FolderRescanResult result;
    // Counted before the scanned sources join, so it covers just those from outside the folder.
    result.nonFolderCount = qsizetype(kept.size());
    for (const ScreenshotSource& source : scanned) kept.append(source);
    result.assets = oneElementPerScreenshot(sortedNewestFirst(kept), photoLibraryFolder);
    result.isUnchanged = result.assets == assets;
    result.fingerprint = assetFingerprint(result.assets);
    for (const ScreenshotSource& source : scanned) {
        // Whatever the scan does not strike out here is left over as removed. This relies on a
        // scanned source's id being equal to the canonical path collected above.
        previousFolderPaths.remove(source.id());
        const auto previous = previousById.constFind(source.id());
        if (previous == previousById.cend()) result.addedIds.insert(source.id());
        else if (!(*previous == source)) result.changedIds.insert(source.id());
    }
    result.removedIds = std::move(previousFolderPaths);
    return result;
}

// Takes the ids by value because the loop reads them across suspensions. The local shared_ptr
// keeps the service alive, so the stored results of all the ids are handled even if the library
// goes away meanwhile; only the state machine step needs the library.
QCoro::Task<> ScreenshotLibrary::discardOutdatedResults(QSet<QString> assetIds) {
    const QPointer<ScreenshotLibrary> self(this);
    if (const std::shared_ptr<library::LibraryMaintenanceService> maintenance = m_dependencies.maintenance) {
        for (const QString& id : std::as_const(assetIds)) {
            auto discarding = maintenance->discardProcessingResults(id);
            co_await std::move(discarding);
        }
    }
    if (!self || !self->m_stateMachine) co_return;
    self->m_stateMachine->forgetAssets(assetIds);
}

// Accepts a file that now lies in a watched folder, or one the list shows under either name. The
// second case covers a listed file that was moved out of the watched folders.
bool ScreenshotLibrary::shouldHandleRename(const QUrl& renamed, const QUrl& original) const {
    for (auto it = m_folderImportCoordinator.watcherGenerations.cbegin();
         it != m_folderImportCoordinator.watcherGenerations.cend(); ++it) {
        if (DesktopScreenshotScanner::isURLWithinFolder(renamed, it.key())) return true;
    }
    const QString originalPath = original.path();
    const QString renamedPath = renamed.path();
    for (const ScreenshotSource& source : m_assets) {
        const QString id = source.id();
        if (id == originalPath || id == renamedPath) return true;
    }
    return false;
}

// The results move first and the list follows, so that the renamed file appears only once its
// results are under the new id. A failed move is rethrown and leaves the list untouched.
QCoro::Task<> ScreenshotLibrary::handleScreenshotRenamed(QUrl original, QUrl renamed) {
    if (!shouldHandleRename(renamed, original)) co_return;
    ++m_renameRevision;
    // Holds back rescans until finishRename. Each exit below that finds the library alive calls
    // it; a missed call would leave the deferred folders waiting.
    ++m_pendingRenames;
    const QPointer<ScreenshotLibrary> self(this);
    const QString oldId = original.path();
    const ScreenshotSource replacement(library::CustomAsset{renamed});

    if (const QPointer<processing::ScreenshotStateMachine> machine = m_stateMachine) {
        std::exception_ptr error;
        try {
            // The stored results and vectors move to the new id with the description work set aside.
            auto moveResults = [machine, move = m_dependencies.hooks.moveRenameResults, oldId,
                                replacement]() -> QCoro::Task<> {
                std::function<QCoro::Task<>()> rekey = [machine, oldId, replacement]() -> QCoro::Task<> {
                    // Checked when the step runs, not when it is built, as the state machine may
                    // be gone by then.
                    if (machine) co_await machine->processingRunner().migrateRenamedAsset(oldId, replacement);
                };
                if (!move) {
                    co_await rekey();
                    co_return;
                }
                auto handling = move(oldId, replacement, std::move(rekey));
                co_await std::move(handling);
            };
            auto tracking = machine->trackFileRename(oldId, replacement, std::move(moveResults));
            co_await std::move(tracking);
        } catch (...) {
            // Kept until the library is known to be alive, so that the rename is closed before the
            // error reaches the caller. If the library is gone, the error is dropped.
            error = std::current_exception();
        }
        if (!self) co_return;
        if (error) {
            finishRename();
            std::rethrow_exception(error);
        }
        // Asked again because watchers and list may have changed during the move.
        if (!shouldHandleRename(renamed, original)) {
            // The new file left the library while its results moved: it is forgotten again.
            if (m_stateMachine) m_stateMachine->forgetAssets({replacement.id()});
            postFolderAssetsRemoved({replacement.id()});
            finishRename();
            co_return;
        }
    }

    const auto isOld = [&oldId](const ScreenshotSource& source) { return source.id() == oldId; };
    const auto found = std::find_if(m_assets.begin(), m_assets.end(), isOld);
    if (found != m_assets.end() && !m_assets.contains(replacement)) {
        // In place: the renamed file keeps its row whatever its dates say.
        const std::size_t index = std::size_t(found - m_assets.begin());
        // With [X, old, Y] the index is 1: removing old gives [X, Y], and inserting at 1 gives [X,
        // new, Y].
        ScreenshotSourceSet updated = m_assets;
        updated.remove(*found);
        updated.insert(replacement, index);
        setAssets(std::move(updated));
        setCurrentAssetFingerprint(assetFingerprint(m_assets));
    } else {
        // Reached when the old file is not listed, as with one moved in from elsewhere, or when
        // the new one is listed already. In the latter case the old entry just has to go.
        ScreenshotSourceSet remaining = m_assets;
        remaining.retain([&isOld](const ScreenshotSource& source) { return !isOld(source); });
        if (remaining.size() != m_assets.size()) {
            // The fingerprint follows the removal even when the merge below adds nothing.
            setAssets(std::move(remaining));
            setCurrentAssetFingerprint(assetFingerprint(m_assets));
        }
        ScreenshotSourceSet added;
        added.append(replacement);
        updateAssets(std::move(added));
    }

    // Sent once the list holds the new file, and before finishRename starts the rescans that were
    // held back.
    NotificationCenter::defaultCenter().post(library::AppNotification::screenshotFileRenamed,
                                             {{library::AppNotificationKey::original, original},
                                              {library::AppNotificationKey::renamed, renamed}},
                                             this);
    finishRename();
}

void ScreenshotLibrary::finishRename() {
    --m_pendingRenames;
    // Raised at the end as well as at the start. If a rename takes the revision from 4 to 5, a
    // scan begun midway notes 5; the step to 6 here is what shows it to be stale once no rename is
    // pending.
    ++m_renameRevision;
    if (m_pendingRenames != 0) return;
    // The set is emptied before the loop, so a folder deferred again meanwhile goes into the fresh
    // set and not into the one being walked.
    const QSet<QUrl> deferred = std::exchange(m_deferredRenameScans, {});
    for (const QUrl& folder : deferred) fetchScreenshotsFromFolder(folder);
}

void ScreenshotLibrary::clearDeferredRenameScans() { m_deferredRenameScans.clear(); }

// Returns nullopt for a folder without a watcher. The lookup goes through folderKey, the same form
// that processingFolders uses.
std::optional<QUuid> ScreenshotLibrary::watcherGeneration(const QUrl& folder) const {
    const auto& generations = m_folderImportCoordinator.watcherGenerations;
    const auto found = generations.constFind(folderKey(folder));
    if (found == generations.cend()) return std::nullopt;
    return *found;
}

} // namespace glimmerdeck::sources
