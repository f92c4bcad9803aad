#include "sources/ScreenshotLibrary.h"

#include "core/NotificationCenter.h"
#include "core/TaskHandle.h"
#include "library/AppNotifications.h"
#include "library/LibraryMaintenanceService.h"
#include "logging/AppLogger.h"
#include "processing/ScreenshotMachineEvent.h"
#include "processing/ScreenshotStateMachine.h"
#include "sources/PhotosLog.h"
#include "sources/PhotosProviderLibraryService.h"

#include <QHash>

#include <chrono>

namespace glimmerdeck::sources {

using library::PhotosAsset;
using library::ScreenshotSource;
using library::ScreenshotSourceSet;
using processing::ScreenshotMachineEvent;
using processing::ScreenshotStateMachine;

namespace {

// A burst of change calls (an import, a sync) becomes one check this long after its last call.
constexpr std::chrono::seconds changeCheckDelay{2};
// The window a check fetches again while nothing has been loaded yet.
constexpr qint64 defaultObservedDays = 30;
// Local identifiers per existence look-up.
constexpr qsizetype existenceLookupChunk = 500;
// Change checks hand their screenshots on outside the numbered windows of the live fetch.
constexpr int unnumberedBatch = 0;

void logLifecycle(const QString& message) { AppLogger::debug(message, LoggingConfig::Category::appLifecycle); }

} // namespace

void ScreenshotLibrary::startObservingPhotosLibrary() {
    PhotosImportCoordinator& coordinator = photosImportCoordinator();
    if (coordinator.isObserving) {
        logLifecycle(QStringLiteral("Already observing Photos library"));
        return;
    }
    if (!m_isPhotosLibraryEnabled || !grantsPhotosAccess(m_photosAuthorizationStatus)) {
        logLifecycle(QStringLiteral("Cannot observe Photos library: enabled=%1, authStatus=%2")
                         .arg(booleanText(m_isPhotosLibraryEnabled))
                         .arg(int(m_photosAuthorizationStatus)));
        return;
    }
    if (coordinator.changeObserver) coordinator.changeObserver->registerChangeObserver(coordinator);
    if (m_dependencies.watchPhotosFolder) m_photosFolderWatch = m_dependencies.watchPhotosFolder();
    coordinator.isObserving = true;
    logLifecycle(QStringLiteral("Started observing Photos library for new screenshots"));
}

void ScreenshotLibrary::stopObservingPhotosLibrary() {
    PhotosImportCoordinator& coordinator = photosImportCoordinator();
    if (!coordinator.isObserving) return;
    m_photosFolderWatch.reset();
    if (coordinator.changeObserver) coordinator.changeObserver->unregisterChangeObserver(coordinator);
    coordinator.isObserving = false;
    logLifecycle(QStringLiteral("Stopped observing Photos library"));
}

void ScreenshotLibrary::handlePhotosLibraryChange() {
    if (!m_isPhotosLibraryEnabled) return;
    PhotosImportCoordinator& coordinator = photosImportCoordinator();
    const quint64 session = coordinator.fetchSessionID;
    if (coordinator.observationTask) coordinator.observationTask->cancel();
    coordinator.observationTask = TaskHandle::start([self = QPointer(this), clock = m_dependencies.clock,
                                                     session](CancellationToken token) -> QCoro::Task<> {
        try {
            auto waiting = clock->sleep(changeCheckDelay, token);
            co_await std::move(waiting);
        } catch (const CancellationError&) {
            co_return; // a later call took over
        }
        if (!self || token.isCancelled()) co_return;
        auto applying = self->applyPhotosLibraryChanges(session, token);
        co_await std::move(applying);
    });
}

QCoro::Task<> ScreenshotLibrary::applyPhotosLibraryChanges(quint64 fetchSessionID, CancellationToken token) {
    const QPointer self(this);
    const auto photos = m_dependencies.photosLibrary;
    const auto maintenance = m_dependencies.maintenance;
    const int days = int(m_photosLoadedDays >= 1 ? m_photosLoadedDays : defaultObservedDays);
    auto fetching = photos->fetchScreenshots(days);
    const std::vector<ScreenshotSource> fetched = co_await std::move(fetching);
    if (!self) co_return;
    if (!isPhotosFetchSessionCurrent(fetchSessionID, token)) {
        logLifecycle(QStringLiteral("Photos library change ignored after session invalidation"));
        co_return;
    }
    // The folder went away while followed (a disk unmounted, the folder renamed): nothing is taken for
    // deleted, and it is looked for again; its watch, on a folder that is gone, starts anew once it is back.
    if (fetched.empty() && lookForMissingPhotosFolder()) {
        stopObservingPhotosLibrary();
        co_return;
    }
    reprocessRewrittenPhotos(fetched);

    QSet<QString> currentIds;
    ScreenshotSourceSet arrived;
    QSet<QString> arrivedTokens;
    for (const ScreenshotSource& source : fetched) {
        const QString id = source.id();
        currentIds.insert(id);
        if (m_knownPhotosAssetIds.contains(id)) continue;
        arrived.append(source);
        if (const PhotosAsset* photo = source.photosAsset()) arrivedTokens.insert(photo->revisionToken());
    }
    // A listed screenshot gone from the fetch while one with its creation second and size arrived is
    // the same picture under a new identifier: not a deletion.
    QSet<QString> rekeyed;
    for (const ScreenshotSource& source : std::as_const(m_assets)) {
        const PhotosAsset* photo = source.photosAsset();
        if (photo && !currentIds.contains(photo->id()) && arrivedTokens.contains(photo->revisionToken())) {
            rekeyed.insert(photo->id());
        }
    }
    const QSet<QString> candidates = m_knownPhotosAssetIds - currentIds - rekeyed;
    QSet<QString> deleted = candidates.isEmpty() ? QSet<QString>() : confirmMissingPhotosAssetIDs(candidates);
    if (!deleted.isEmpty()) {
        // The tombstones go first, so that the index clean-up is owed even if the app stops now.
        bool persisted = false;
        if (maintenance) {
            auto persisting = maintenance->persistIndexDeletionTombstones(deleted);
            persisted = co_await std::move(persisting);
            if (!self) co_return;
        }
        if (!persisted) {
            PhotosLog::error(QStringLiteral("Photos deletion reconciliation deferred: could not persist %1 deletion tombstone(s)")
                                 .arg(deleted.size()));
            deleted.clear();
        }
    }
    if (arrived.isEmpty() && deleted.isEmpty()) {
        logLifecycle(QStringLiteral("No changes found in Photos library"));
        co_return;
    }
    if (!arrived.isEmpty()) logLifecycle(QStringLiteral("Found %1 NEW screenshots in Photos library!").arg(arrived.size()));
    if (!deleted.isEmpty()) {
        logLifecycle(QStringLiteral("Found %1 DELETED screenshots from Photos library!").arg(deleted.size()));
    }
    if (!isPhotosFetchSessionCurrent(fetchSessionID, token)) {
        logLifecycle(QStringLiteral("Photos library apply skipped after session invalidation"));
        co_return;
    }

    ScreenshotSourceSet assets = m_assets;
    QSet<QString> known = m_knownPhotosAssetIds;
    for (const ScreenshotSource& source : arrived) {
        known.insert(source.id());
        assets.append(source);
    }
    // A re-keyed screenshot is listed under its new id from now on, so the list counts it once. Its old
    // id stays known: the next check confirms it gone and cleans it up, once its results have moved.
    assets.retain([&rekeyed](const ScreenshotSource& source) { return !rekeyed.contains(source.id()); });
    setKnownPhotosAssetIds(std::move(known));
    setAssets(std::move(assets));
    PhotosImportCoordinator& coordinator = photosImportCoordinator();
    coordinator.routeAssetsToStateMachine(arrived, unnumberedBatch, stateMachine(),
                                          QStringLiteral("Photos library observation"));
    if (!deleted.isEmpty()) {
        removeAssetsWithIds(deleted);
        setKnownPhotosAssetIds(m_knownPhotosAssetIds - deleted);
        if (const QPointer<ScreenshotStateMachine> machine = stateMachine()) {
            machine->handle(ScreenshotMachineEvent::screenshotsDeleted(deleted));
        }
        logLifecycle(QStringLiteral("Removed %1 deleted Photos library screenshots from assets").arg(deleted.size()));
        NotificationCenter::defaultCenter().post(library::AppNotification::photosLibraryScreenshotsDeleted,
                                                 {{library::AppNotificationKey::assetIds, QVariant::fromValue(deleted)}});
        if (coordinator.deletionCleanupTask) coordinator.deletionCleanupTask->cancel();
        coordinator.deletionCleanupTask = TaskHandle::start([self, deleted](CancellationToken cleanupToken) -> QCoro::Task<> {
            if (!self) co_return;
            auto cleaning = self->cleanUpDeletedPhotosIndexEntries(deleted, cleanupToken);
            co_await std::move(cleaning);
        });
    }
    sortAssetsAndRecountPhotos();
    logLifecycle(QStringLiteral("Photos library sync complete: +%1 new, -%2 deleted, total count: %3")
                     .arg(arrived.size())
                     .arg(deleted.size())
                     .arg(m_photosLibraryCount));
    if (!rekeyed.isEmpty()) {
        // Nothing else may change in the library for a long time: the old ids are checked again now.
        QMetaObject::invokeMethod(this, &ScreenshotLibrary::handlePhotosLibraryChange, Qt::QueuedConnection);
    }
}

QSet<QString> ScreenshotLibrary::confirmMissingPhotosAssetIDs(const QSet<QString>& candidates) const {
    QHash<QString, QString> idsByLocalIdentifier;
    for (const QString& id : candidates) {
        if (id.startsWith(PhotosAsset::idPrefix)) idsByLocalIdentifier.insert(id.mid(PhotosAsset::idPrefix.size()), id);
    }
    if (idsByLocalIdentifier.isEmpty()) return {};
    const auto photos = m_dependencies.photosLibrary;
    // Without read access every look-up comes back empty: nothing can be confirmed gone, and withdrawn
    // access must not remove screenshots or their stored data.
    if (!photos || !grantsPhotosAccess(photos->authorizationStatus())) {
        PhotosLog::debug(QStringLiteral("Photos deletion check skipped without read access: %1 candidate(s) kept")
                             .arg(candidates.size()));
        return {};
    }
    const QStringList localIdentifiers = idsByLocalIdentifier.keys();
    QSet<QString> found;
    for (qsizetype start = 0; start < localIdentifiers.size(); start += existenceLookupChunk) {
        found.unite(photos->existingLocalIdentifiers(localIdentifiers.mid(start, existenceLookupChunk)));
    }
    QSet<QString> missing;
    for (auto it = idsByLocalIdentifier.cbegin(); it != idsByLocalIdentifier.cend(); ++it) {
        if (!found.contains(it.key())) missing.insert(it.value());
    }
    if (candidates.size() > missing.size()) {
        PhotosLog::debug(QStringLiteral("Photos deletion check: %1 of %2 candidates still exist (likely iCloud ID rename) — "
                                        "skipping cleanup for those")
                             .arg(candidates.size() - missing.size())
                             .arg(candidates.size()));
    }
    return missing;
}

QCoro::Task<> ScreenshotLibrary::cleanUpDeletedPhotosIndexEntries(QSet<QString> deletedIds, CancellationToken token) {
    // Touches nothing of the library, which may go while the clean-up runs.
    const auto maintenance = m_dependencies.maintenance;
    const qsizetype total = deletedIds.size();
    qsizetype cleaned = 0;
    for (const QString& id : std::as_const(deletedIds)) {
        if (token.isCancelled()) {
            PhotosLog::debug(QStringLiteral("Photos index cleanup paused after %1/%2; remaining tombstones will retry")
                                 .arg(cleaned)
                                 .arg(total));
            co_return;
        }
        if (!maintenance) continue;
        // Writes the tombstone again, then purges; a failed step keeps the tombstone for the launch retry.
        auto purging = maintenance->purgeRemovedAsset(id);
        if (co_await std::move(purging)) ++cleaned;
    }
    if (cleaned == total) {
        logLifecycle(QStringLiteral("Cleaned up cached data for %1 deleted Photos library screenshots").arg(cleaned));
    } else {
        PhotosLog::error(QStringLiteral("Photos index cleanup incomplete: %1 of %2 tombstone(s) retained for retry")
                             .arg(total - cleaned)
                             .arg(total));
    }
}

void ScreenshotLibrary::reprocessRewrittenPhotos(const std::vector<ScreenshotSource>& fetched) {
    ScreenshotSourceSet rewritten;
    ScreenshotSourceSet revisionsLearnt;
    for (const ScreenshotSource& source : fetched) {
        const PhotosAsset* photo = source.photosAsset();
        if (!photo || photo->contentRevision.isEmpty() || m_photosRewritesUnderWay.contains(source.id())) continue;
        const ScreenshotSource* listed = m_assets.find(source);
        const PhotosAsset* listedPhoto = listed ? listed->photosAsset() : nullptr;
        if (!listedPhoto || listedPhoto->contentRevision == photo->contentRevision) continue;
        (listedPhoto->contentRevision.isEmpty() ? revisionsLearnt : rewritten).append(source);
    }
    replaceListedPhotos(revisionsLearnt);
    if (rewritten.isEmpty()) return;
    for (const ScreenshotSource& source : rewritten) m_photosRewritesUnderWay.insert(source.id());
    logLifecycle(QStringLiteral("Found %1 Photos library screenshot(s) rewritten in place, processing them anew")
                     .arg(rewritten.size()));
    TaskHandle::start([self = QPointer(this), rewritten,
                       session = photosImportCoordinator().fetchSessionID](CancellationToken) -> QCoro::Task<> {
        if (!self) co_return;
        auto handing = self->handOffRewrittenPhotos(rewritten, session);
        co_await std::move(handing);
    });
}

QCoro::Task<> ScreenshotLibrary::handOffRewrittenPhotos(ScreenshotSourceSet rewritten, quint64 fetchSessionID) {
    const QPointer self(this);
    QSet<QString> ids;
    for (const ScreenshotSource& source : rewritten) ids.insert(source.id());
    // The list keeps showing the old snapshots meanwhile, so that no write of the Photos cache records
    // the new revisions while the old results may still be there.
    auto discarding = discardOutdatedResults(ids);
    co_await std::move(discarding);
    if (!self) co_return;
    m_photosRewritesUnderWay -= ids;
    // One deleted meanwhile stays out. After a new fetch session (or with Photos off), the list still
    // shows the old snapshots: the next listing finds them rewritten again.
    rewritten.retain([this](const ScreenshotSource& source) { return m_assets.find(source) != nullptr; });
    if (rewritten.isEmpty() || !isPhotosFetchSessionCurrent(fetchSessionID)) co_return;
    replaceListedPhotos(rewritten);
    // Recorded before the hand-off: should the app stop between the two, the next launch finds them
    // unprocessed (their results are gone) rather than rewritten again. Handed off whatever happens
    // meanwhile: the list shows them as they are now, so no later listing would.
    const QString context = QStringLiteral("Photos library rewrites");
    auto caching = cachePhotosMetadataBatch(photosSnapshots(rewritten), context);
    co_await std::move(caching);
    if (!self) co_return;
    photosImportCoordinator().routeAssetsToStateMachine(rewritten, unnumberedBatch, stateMachine(), context);
}

void ScreenshotLibrary::replaceListedPhotos(const ScreenshotSourceSet& snapshots) {
    ScreenshotSourceSet updated = m_assets;
    bool replaced = false;
    for (const ScreenshotSource& snapshot : snapshots) {
        if (!updated.find(snapshot)) continue;
        updated.updateOrAppend(snapshot);
        replaced = true;
    }
    if (!replaced) return;
    m_assets = sortedNewestFirst(updated);
    ++m_assetsRevision;
    Q_EMIT assetsChanged();
}

} // namespace glimmerdeck::sources
