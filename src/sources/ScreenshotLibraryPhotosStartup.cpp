#include "sources/ScreenshotLibrary.h"

#include "core/GlimmerdeckError.h"
#include "core/TaskHandle.h"
#include "library/SQLiteCacheService.h"
#include "logging/LogPrivacyRedactor.h"
#include "processing/ScreenshotMachineEvent.h"
#include "processing/ScreenshotStateMachine.h"
#include "sources/PhotosLog.h"
#include "sources/PhotosProviderLibraryService.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace glimmerdeck::sources {

using library::PhotosAsset;
using library::ScreenshotSource;
using library::ScreenshotSourceSet;
using platform::PhotoAuthorizationStatus;
using processing::ScreenshotMachineEvent;
using processing::ScreenshotStateMachine;

namespace {

// Rows older than this many days wait for paging, unless the whole history was asked for.
constexpr qint64 activeHydrationDays = ScreenshotLibrary::defaultPhotosLoadDays;
// Only cached rows of this recent window are checked against the library before they are shown.
constexpr qint64 recentWindowDays = 30;
const QString cachedHydrationContext = QStringLiteral("fetchPhotosIfEnabled cached hydration");

void showWaitingForPermission(ScreenshotStateMachine& machine, const QString& place) {
    machine.setStatus(QStringLiteral("Waiting for access to %1…").arg(place),
                      QStringLiteral("Approve access to %1 to import its screenshots").arg(place));
}

qint64 photosCount(const ScreenshotSourceSet& sources) {
    return std::count_if(sources.begin(), sources.end(), [](const ScreenshotSource& source) { return source.photosAsset(); });
}

} // namespace

bool ScreenshotLibrary::grantsPhotosAccess(PhotoAuthorizationStatus status) {
    return status == PhotoAuthorizationStatus::authorized || status == PhotoAuthorizationStatus::limited;
}

QString ScreenshotLibrary::booleanText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QList<PhotosAsset> ScreenshotLibrary::photosSnapshots(const ScreenshotSourceSet& sources) {
    QList<PhotosAsset> snapshots;
    for (const ScreenshotSource& source : sources) {
        if (const PhotosAsset* photo = source.photosAsset()) snapshots.append(*photo);
    }
    return snapshots;
}

QDateTime ScreenshotLibrary::calendarDaysAgo(qint64 days) const {
    const QDateTime now = m_dependencies.clock->wallNow();
    const QDateTime moved = now.toLocalTime().addDays(-days);
    return moved.isValid() ? moved : now;
}

void ScreenshotLibrary::markLaunchPhase(LaunchPhase phase) const {
    if (m_dependencies.launchTiming) m_dependencies.launchTiming->mark(phase);
}

void ScreenshotLibrary::removeAssetsWithIds(const QSet<QString>& assetIds) {
    ScreenshotSourceSet kept = m_assets;
    kept.retain([&assetIds](const ScreenshotSource& source) { return !assetIds.contains(source.id()); });
    setAssets(std::move(kept));
}

void ScreenshotLibrary::sortAssetsAndRecountPhotos() {
    // The list holds each screenshot once: kept newest first already and with no photo library item
    // (of which a file could be a second copy), it would be set to itself.
    // Sorting and keeping one element per screenshot drop no photo library item: the count stands.
    const qint64 photos = photosCount(m_assets);
    if (photos > 0 || !isNewestFirst(m_assets)) setAssets(sortedNewestFirst(m_assets));
    setPhotosLibraryCount(photos);
}

bool ScreenshotLibrary::lookForMissingPhotosFolder() {
    const QString folder = QDir::cleanPath(photoLibraryFolder().path());
    if (QFileInfo::exists(folder)) return false;
    const QUrl url = QUrl::fromLocalFile(folder + QLatin1Char('/'));
    if (const QPointer<ScreenshotStateMachine> machine = stateMachine()) {
        const QString place = photoLibraryFolder().place();
        machine->setStatus(QStringLiteral("%1 is missing").arg(place),
                           QStringLiteral("Its screenshots are imported again once %1 is back").arg(place));
    }
    if (m_missingPhotosFolder.contains(url)) return true;
    PhotosLog::warning(QStringLiteral("The photo library folder is not on disk, looking for it until it is back: ") +
                       LogPrivacyRedactor::folderToken(url));
    m_missingPhotosFolder.reset({url});
    return true;
}

void ScreenshotLibrary::restorePhotosFolder() {
    if (!m_isPhotosLibraryEnabled) return;
    PhotosLog::debug(QStringLiteral("The photo library folder is back on disk - fetching its screenshots"));
    restartPhotosFetch(photosImportCoordinator(), stateMachine());
}

QCoro::Task<std::optional<quint64>> ScreenshotLibrary::fetchPhotosIfEnabled(PhotosImportCoordinator& coordinator,
                                                                            QPointer<ScreenshotStateMachine> stateMachine,
                                                                            CancellationToken token) {
    const QPointer self(this);
    const auto photos = m_dependencies.photosLibrary;
    if (!m_isPhotosLibraryEnabled || !photos) {
        PhotosLog::debug(QStringLiteral("fetchPhotosIfEnabled: NOT fetching (enabled=false, authStatus=%1)")
                             .arg(int(m_photosAuthorizationStatus)));
        co_return std::nullopt;
    }
    const PhotoAuthorizationStatus current = photos->authorizationStatus();
    setPhotosAuthorizationStatus(current);
    if (current == PhotoAuthorizationStatus::notDetermined && stateMachine) showWaitingForPermission(*stateMachine, photoLibraryFolder().place());

    auto asking = photos->requestAuthorization();
    const PhotoAuthorizationStatus status = co_await std::move(asking);
    if (!self) co_return std::nullopt;
    markLaunchPhase(LaunchPhase::photosAuthorizationEnd);
    setPhotosAuthorizationStatus(status);
    if (!grantsPhotosAccess(status)) {
        setPhotosLoadingState(PhotosLoadingChange::of(PhotosLoadingChange::Kind::resetFirstLoad));
        PhotosLog::debug(QStringLiteral("fetchPhotosIfEnabled: NOT fetching (enabled=true, authStatus=%1)").arg(int(status)));
        if (lookForMissingPhotosFolder()) co_return std::nullopt;
        if (stateMachine) {
            if (status == PhotoAuthorizationStatus::restricted || status == PhotoAuthorizationStatus::denied) {
                const QString place = photoLibraryFolder().place();
                stateMachine->setStatus(QStringLiteral("%1 cannot be opened").arg(place),
                                        QStringLiteral("Make %1 readable to import its screenshots").arg(place));
            } else if (status == PhotoAuthorizationStatus::notDetermined) {
                showWaitingForPermission(*stateMachine, photoLibraryFolder().place());
            }
        }
        co_return std::nullopt;
    }
    if (stateMachine) stateMachine->presentCurrentStatus();

    const quint64 session = ++coordinator.fetchSessionID; // wraps from the largest value to 0
    if (coordinator.cleanupTask) {
        coordinator.cleanupTask->cancel();
        coordinator.cleanupTask.reset();
        PhotosLog::debug(QStringLiteral("fetchPhotosIfEnabled: Cancelled pending cleanup task - re-enabling with cached data intact"));
    }
    if (!isPhotosFetchSessionCurrent(session, token)) {
        PhotosLog::debug(QStringLiteral("fetchPhotosIfEnabled: Session invalidated before loading cache"));
        co_return std::nullopt;
    }
    if (m_skipCachedPhotosHydrationOnNextEnable) {
        setSkipCachedPhotosHydrationOnNextEnable(false);
        PhotosLog::debug(QStringLiteral("fetchPhotosIfEnabled: Skipping cached hydration after disable/reconnect"));
        co_return session;
    }
    auto hydrating = loadCachedPhotos(photos->isLoadAllRequested());
    const int added = co_await std::move(hydrating);
    if (!self) co_return std::nullopt;
    if (!isPhotosFetchSessionCurrent(session, token)) {
        PhotosLog::debug(QStringLiteral("fetchPhotosIfEnabled: Session invalidated after cache load"));
        co_return std::nullopt;
    }
    if (added > 0) {
        PhotosLog::debug(QStringLiteral("fetchPhotosIfEnabled: Loaded %1 photos from cache instantly").arg(added));
        if (stateMachine) {
            ScreenshotSourceSet cached = m_assets;
            cached.retain([](const ScreenshotSource& source) { return source.photosAsset(); });
            coordinator.routeAssetsToStateMachine(cached, 0, stateMachine, cachedHydrationContext);
        }
    }
    co_return session;
}

QCoro::Task<int> ScreenshotLibrary::loadCachedPhotos(bool includeAll) {
    const QPointer self(this);
    const auto store = m_dependencies.persistence;
    auto reading = store->loadCachedPhotosAssets();
    QList<PhotosAsset> rows = co_await std::move(reading);
    if (!self) co_return 0;
    markLaunchPhase(LaunchPhase::photosCacheReadEnd);
    if (rows.isEmpty()) co_return 0;
    auto pruning = pruneStaleRecentCacheRows(std::move(rows), includeAll);
    rows = co_await std::move(pruning);
    if (!self) co_return 0;
    markLaunchPhase(LaunchPhase::photosSanitizationEnd);
    if (rows.isEmpty()) co_return 0;

    const std::optional<QDateTime> cutoff = includeAll ? std::nullopt : std::optional(calendarDaysAgo(activeHydrationDays));
    ScreenshotSourceSet assets = m_assets;
    QSet<QString> known = m_knownPhotosAssetIds;
    int added = 0;
    int skipped = 0;
    for (const PhotosAsset& row : std::as_const(rows)) {
        // A row without a date is always shown: nothing tells it to be old.
        if (cutoff && row.creationDate && *row.creationDate < *cutoff) {
            ++skipped;
            continue;
        }
        if (assets.append(ScreenshotSource(row))) ++added;
        known.insert(row.id());
    }
    setAssets(std::move(assets));
    setKnownPhotosAssetIds(std::move(known));
    normalizePhotosAssetsByStableID(QStringLiteral("loadCachedPhotos"));
    markLaunchPhase(LaunchPhase::photosCacheApplyEnd);
    if (skipped > 0) {
        PhotosLog::debug(QStringLiteral("loadCachedPhotos: skipped %1 cached photos outside active range").arg(skipped));
    }
    co_return added;
}

QCoro::Task<QList<PhotosAsset>> ScreenshotLibrary::pruneStaleRecentCacheRows(QList<PhotosAsset> rows, bool includeAll) {
    QSet<QString> candidates;
    const QDateTime recent = calendarDaysAgo(recentWindowDays);
    for (const PhotosAsset& row : std::as_const(rows)) {
        if (includeAll || (row.creationDate && *row.creationDate >= recent)) candidates.insert(row.id());
    }
    if (candidates.isEmpty()) co_return rows;
    const QSet<QString> missing = confirmMissingPhotosAssetIDs(candidates);
    if (missing.isEmpty()) co_return rows;

    QStringList localIdentifiers;
    for (const QString& id : missing) localIdentifiers.append(id.mid(PhotosAsset::idPrefix.size()));
    if (const QPointer<ScreenshotStateMachine> machine = stateMachine()) {
        machine->handle(ScreenshotMachineEvent::screenshotsDeleted(missing));
    }
    QList<PhotosAsset> kept;
    for (const PhotosAsset& row : std::as_const(rows)) {
        if (!missing.contains(row.id())) kept.append(row);
    }
    const qsizetype count = localIdentifiers.size();
    const auto store = m_dependencies.persistence;
    try {
        auto removing = store->removeCachedPhotosAssets(std::move(localIdentifiers));
        co_await std::move(removing);
        PhotosLog::debug(QStringLiteral("loadCachedPhotos: Pruned %1 stale recent Photos row(s) before cache hydration").arg(count));
    } catch (const std::exception& error) {
        PhotosLog::error(QStringLiteral("loadCachedPhotos: Failed to remove stale recent Photos cache rows before hydration: ") +
                         describe(error));
    }
    co_return kept;
}

void ScreenshotLibrary::normalizePhotosAssetsByStableID(const QString& context) {
    sortAssetsAndRecountPhotos();
    PhotosLog::debug(context + QStringLiteral(": Normalized %1 Photos assets by stable ID").arg(m_photosLibraryCount));
}

void ScreenshotLibrary::syncPhotosCountsWithStateMachine(const QString& context,
                                                         QPointer<ScreenshotStateMachine> stateMachineArgument,
                                                         std::optional<qint64> expectedTotal) {
    normalizePhotosAssetsByStableID(context);
    const QPointer<ScreenshotStateMachine> machine = stateMachineArgument ? stateMachineArgument : stateMachine();
    if (!machine) return;
    machine->setTotalExpectedSourceCount(
        std::max<qint64>(expectedTotal.value_or(machine->totalExpectedSourceCount()), m_photosLibraryCount));
    machine->setSessionFetchedSourceCount(std::max<qint64>(machine->sessionFetchedSourceCount(), m_photosLibraryCount));
}

void ScreenshotLibrary::removeDeletedAssets(const QSet<QString>& assetIds) {
    if (assetIds.isEmpty()) return;
    removeAssetsWithIds(assetIds);
    setKnownPhotosAssetIds(m_knownPhotosAssetIds - assetIds);
    setPhotosLibraryCount(photosCount(m_assets));
    if (const QPointer<ScreenshotStateMachine> machine = stateMachine()) {
        machine->handle(ScreenshotMachineEvent::screenshotsDeleted(assetIds));
    }
    QStringList localIdentifiers;
    for (const QString& id : assetIds) {
        if (id.startsWith(PhotosAsset::idPrefix)) localIdentifiers.append(id.mid(PhotosAsset::idPrefix.size()));
    }
    if (localIdentifiers.isEmpty()) return;
    TaskHandle::start([store = m_dependencies.persistence, localIdentifiers](CancellationToken) -> QCoro::Task<> {
        try {
            auto removing = store->removeCachedPhotosAssets(localIdentifiers);
            co_await std::move(removing);
        } catch (const std::exception& error) {
            PhotosLog::error(QStringLiteral("Failed to remove cached Photos metadata after in-app deletion: ") + describe(error));
        }
    });
}

} // namespace glimmerdeck::sources
