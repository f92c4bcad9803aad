/*
 * Deletes screenshots from the two places they live: folder files are unlinked one by one, and
 * photo library items go to the photos service as one batch. Both bulk coroutines do their
 * blocking look-ups or unlinks on the pool, then check through a QPointer that the model outlived
 * the wait before touching its members. What is gone is then taken out of the library list and the
 * search view model, and its index entries are purged by a separate task. That task tells the
 * state machine to forget the ids whose purge finished.
 */
#include "ui/models/MainWindowSceneModel.h"

#include "core/AsyncKit.h"
#include "core/FileNameCodec.h"
#include "library/AppNotifications.h"
#include "library/LibraryMaintenanceService.h"
#include "library/PhotosLibraryService.h"
#include "library/ScreenshotProcessingStatsService.h"
#include "processing/ScreenshotStateMachine.h"
#include "sources/LibrarySession.h"
#include "sources/ScreenshotLibrary.h"
#include "ui/models/SceneLog.h"
#include "ui/models/SelectionViewModel.h"
#include "ui/search/SearchViewModel.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace glimmerdeck::ui {

namespace {

using processing::ScreenshotMachineEvent;

} // namespace

// Sorts the selected ids into photo library items and folder files, because the two kinds are
// deleted by different coroutines. An id that the library no longer lists is skipped: with three
// ids selected, one of them stale, one a photo and one a file, each list gets one entry. When
// nothing is left the result is nullopt, so a selection that is returned holds at least one
// screenshot.
std::optional<MainWindowSceneModel::DeletionSelection> MainWindowSceneModel::selectedAssetsForDeletion() const {
    DeletionSelection selection;
    for (const QString& id : selectionViewModel().selectedItems()) {
        const std::optional<library::ScreenshotSource> listed = m_library.assetWithID(id);
        if (!listed) continue;
        (listed->photosAsset() ? selection.photos : selection.files).append(*listed);
    }
    if (selection.files.isEmpty() && selection.photos.isEmpty()) return std::nullopt;
    return selection;
}

// Nullopt means that the file is no longer there, a string is the reason why it still is. It is
// called from a pool thread without a model at hand, so it must not come to depend on member
// state.
std::optional<QString> MainWindowSceneModel::deleteFolderScreenshotFile(const QUrl& file) {
    // By the name's own bytes: QFile would remove a substituted name.
    if (::unlink(encodeFileName(file.toLocalFile()).constData()) == 0) return std::nullopt;
    // A file that somebody else removed first is in the state the caller wants, so it counts as
    // deleted and its entry leaves the list like the others.
    if (errno == ENOENT) {
        sceneLog::warning(QStringLiteral("Folder screenshot file was already removed or renamed"));
        return std::nullopt;
    }
    // The text is made before the log call, which could overwrite errno.
    const QString description = QString::fromLocal8Bit(std::strerror(errno));
    sceneLog::reportedError(QStringLiteral("Error deleting file: ") + description);
    return description;
}

// Returns the screenshots whose files could not be removed, each with its error text. The list is
// taken by value because the coroutine reads it again after the wait, when a caller's list might
// no longer exist. Expects folder screenshots: a source without a custom asset has no file to
// unlink here and would be dropped from the list all the same.
QCoro::Task<QList<MainWindowSceneModel::FolderDeletionFailure>>
MainWindowSceneModel::deleteFolderAssets(QList<library::ScreenshotSource> screenshots) {
    QList<QUrl> files;
    for (const library::ScreenshotSource& screenshot : screenshots) {
        if (const library::CustomAsset* file = screenshot.customAsset()) files.append(file->url);
    }
    const QPointer<MainWindowSceneModel> self(this);
    // The worker gets a copy of the URLs and nothing of the model, which may be destroyed while
    // files are being removed.
    auto removing = runOn(Executor::pool(), [files] {
        QHash<QUrl, QString> errors;
        // One failure does not stop the rest; the errors are keyed by URL so that they can be
        // matched to their screenshots afterwards.
        for (const QUrl& file : files) {
            if (const std::optional<QString> error = deleteFolderScreenshotFile(file)) errors.insert(file, *error);
        }
        return errors;
    });
    const QHash<QUrl, QString> errors = co_await std::move(removing);
    QList<FolderDeletionFailure> failures;
    // Without the model there is no list left to correct, and the empty result says nothing about
    // errors met on the pool.
    if (!self) co_return failures;

    // A file that is still there stays listed: forgetting it would only bring it back at the next scan.
    QList<library::ScreenshotSource> gone;
    for (const library::ScreenshotSource& screenshot : screenshots) {
        const library::CustomAsset* file = screenshot.customAsset();
        if (file && errors.contains(file->url)) {
            failures.append({screenshot, errors.value(file->url)});
        } else {
            gone.append(screenshot);
        }
    }
    // With every file still in place there is nothing to forget, purge or count.
    if (gone.isEmpty()) co_return failures;

    QSet<QString> ids;
    for (const library::ScreenshotSource& screenshot : gone) ids.insert(screenshot.id());
    removeFromLibraryList(ids);
    for (const library::ScreenshotSource& screenshot : gone) m_searchViewModel->removeAsset(screenshot.id());
    startIndexPurge(ids);
    const QPointer<processing::ScreenshotStateMachine> machine = m_session.stateMachine();
    qint64 processedCount = 0;
    if (machine) {
        // Read before the event, which takes them out of the processed set.
        const QSet<QString>& processed = machine->workLedger().processedAssetIDs;
        for (const library::ScreenshotSource& screenshot : gone) processedCount += processed.contains(screenshot.id()) ? 1 : 0;
        machine->handle(ScreenshotMachineEvent::screenshotsDeleted(ids));
    }
    // If five files went and three of them were in the processed set, the folder count drops by
    // three; with none processed no task is started. The task holds the stats service and not the
    // model, so the count is still corrected when the window closes meanwhile.
    if (processedCount > 0 && m_dependencies.processingStats) {
        TaskHandle::start([stats = m_dependencies.processingStats, processedCount](CancellationToken) -> QCoro::Task<> {
            co_await stats->decrementFolderScreenshotsCount(processedCount);
            sceneLog::info(QStringLiteral("Updated processing stats after bulk deletion: Folder Screenshots: -%1").arg(processedCount));
        });
    }
    co_return failures;
}

// Bookkeeping for a single file, which this method does not unlink itself. The caller passes
// wasProcessed because the event sent below takes the id out of the processed set, after which it
// could not be looked up. The completion runs before this returns and does not wait for the index
// purge or the stats update.
void MainWindowSceneModel::removeDeletedFolderAsset(const library::ScreenshotSource& screenshot, bool wasProcessed,
                                                    const std::function<void()>& completion) {
    const QString id = screenshot.id();
    removeFromLibraryList({id});
    m_searchViewModel->removeAsset(id);
    startIndexPurge({id});
    if (const QPointer<processing::ScreenshotStateMachine> machine = m_session.stateMachine()) {
        machine->handle(ScreenshotMachineEvent::screenshotsDeleted({id}));
    }
    if (wasProcessed && m_dependencies.processingStats) {
        TaskHandle::start([stats = m_dependencies.processingStats](CancellationToken) -> QCoro::Task<> {
            co_await stats->decrementFolderScreenshotsCount();
            sceneLog::info(QStringLiteral("Updated processing stats after deleting folder screenshot"));
        });
    }
    if (completion) completion();
}

// Ends in one of three ways: deleted, failed with a text to show, or a default outcome. The
// default stands for everything that needs no message: the model went away, nothing was found, the
// user cancelled, or the service gave no description.
QCoro::Task<MainWindowSceneModel::PhotosDeletionOutcome>
MainWindowSceneModel::performPhotosLibraryDeletion(QList<library::ScreenshotSource> screenshots) {
    using Kind = PhotosDeletionOutcome::Kind;
    QStringList wanted;
    for (const library::ScreenshotSource& screenshot : screenshots) {
        if (const library::PhotosAsset* item = screenshot.photosAsset()) wanted.append(item->localIdentifier);
    }
    const std::shared_ptr<library::PhotosLibraryService> photos = m_dependencies.photosLibrary;
    const QPointer<MainWindowSceneModel> self(this);
    // The look-ups may read the library's folder: off the main thread.
    auto fetching = runOn(Executor::pool(), [photos, wanted] {
        QStringList found;
        for (const QString& localIdentifier : wanted) {
            // The contains check drops repeated identifiers. A null service finds nothing, so the
            // empty check after the wait returns before photos is dereferenced.
            if (photos && photos->fetchAsset(localIdentifier) && !found.contains(localIdentifier)) found.append(localIdentifier);
        }
        return found;
    });
    const QStringList found = co_await std::move(fetching);
    if (!self) co_return PhotosDeletionOutcome{};
    if (found.isEmpty()) {
        sceneLog::warning(QStringLiteral("No valid PHAssets found to delete"));
        co_return PhotosDeletionOutcome{};
    }
    QSet<QString> ids;
    // The service works with bare identifiers, while the library list knows these items by
    // prefixed ids.
    for (const QString& localIdentifier : found) ids.insert(library::PhotosAsset::idPrefix + localIdentifier);

    auto deleting = photos->deleteAssets(found);
    const library::PhotosLibraryDeletionResult result = co_await std::move(deleting);
    if (!self) co_return PhotosDeletionOutcome{};
    if (result.success) {
        sceneLog::info(QStringLiteral("📸 Successfully deleted %1 Photos library asset(s)").arg(ids.size()));
        finishPhotosLibraryDeletion(ids);
        co_return PhotosDeletionOutcome{Kind::deleted, {}};
    }
    if (!result.errorDescription) co_return PhotosDeletionOutcome{};
    // Cancelling is the user's choice and not an error, so it must be told apart before the
    // failure branch below logs and reports it.
    if (result.errorDomain == photosErrorDomain && result.errorCode == photosUserCancelledErrorCode) {
        sceneLog::info(QStringLiteral("📸 User cancelled Photos library deletion"));
        co_return PhotosDeletionOutcome{};
    }
    sceneLog::reportedError(QStringLiteral("📸 Failed to delete Photos library assets: ") + *result.errorDescription);
    co_return PhotosDeletionOutcome{Kind::failed, *result.errorDescription};
}

// Clears out the deleted ids after the service has reported success. The notification goes last,
// so that whoever receives it finds the list, thumbnails and search already without them.
void MainWindowSceneModel::finishPhotosLibraryDeletion(const QSet<QString>& assetIds) {
    m_library.removeDeletedAssets(assetIds);
    for (const QString& id : assetIds) {
        if (m_dependencies.thumbnails) m_dependencies.thumbnails->removeImage(id);
        m_searchViewModel->removeAsset(id);
    }
    startIndexPurge(assetIds);
    m_dependencies.notifications->post(library::AppNotification::photosLibraryScreenshotsDeleted,
                                       {{library::AppNotificationKey::assetIds, QVariant::fromValue(assetIds)}});
}

// Filters a copy of the list and hands it back only if something went, so ids that are not listed
// cause no needless replacement. With ten listed and three ids given, two of them listed, eight
// are kept and 2 is returned.
std::size_t MainWindowSceneModel::removeFromLibraryList(const QSet<QString>& assetIds) {
    library::ScreenshotSourceSet kept = m_library.assets();
    const std::size_t before = kept.size();
    kept.retain([&assetIds](const library::ScreenshotSource& screenshot) { return !assetIds.contains(screenshot.id()); });
    const std::size_t removed = before - kept.size();
    if (removed > 0) m_library.setAssets(std::move(kept));
    return removed;
}

// The tombstone is written first, so a purge that stops half-way is retried by the maintenance
// service; only a finished purge lets the state machine forget the id. The ids are purged one after
// another off the main thread, which hears back once, with those purged.
void MainWindowSceneModel::startIndexPurge(QSet<QString> assetIds) {
    const std::shared_ptr<library::LibraryMaintenanceService> maintenance = m_dependencies.maintenance;
    // Without a maintenance service no purge can finish, so the state machine is not told to
    // forget anything either.
    if (!maintenance || assetIds.isEmpty()) return;
    TaskHandle::start([maintenance, assetIds = std::move(assetIds),
                       machine = m_session.stateMachine()](CancellationToken) -> QCoro::Task<> {
        auto purging = runOn(Executor::pool(), [maintenance, assetIds]() -> QCoro::Task<QSet<QString>> {
            QSet<QString> purged;
            for (const QString& assetId : assetIds) {
                auto purgingOne = maintenance->purgeRemovedAsset(assetId);
                // An id whose purge reports false stays out of the set: if one of three fails, the
                // machine forgets the other two.
                if (co_await std::move(purgingOne)) purged.insert(assetId);
            }
            co_return purged;
        });
        const QSet<QString> purged = co_await std::move(purging);
        if (machine) machine->forgetAssets(purged);
    });
}

} // namespace glimmerdeck::ui
