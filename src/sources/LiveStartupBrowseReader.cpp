#include "sources/LiveStartupBrowseReader.h"

#include "core/AsyncKit.h"
#include "core/FileNameCodec.h"
#include "library/SQLiteCacheService.h"
#include "library/SQLiteError.h"
#include "platform/photos/PhotoAssetProvider.h"

#include <QHash>

#include <vector>

#include <unistd.h>

namespace glimmerdeck::sources {

namespace {

using library::ScreenshotSource;
using library::ScreenshotSourceSet;

// A point where a load gives up once its launch is over. On the main thread.
void checkpoint(const std::function<bool()>& isCurrent, const CancellationToken& token) {
    if (token.isCancelled() || !isCurrent()) throw CancellationError();
}

QStringList idsOf(const ScreenshotSourceSet& sources) {
    QStringList ids;
    for (const auto& source : sources) ids << source.id();
    return ids;
}

QStringList photosIdentifiersOf(const ScreenshotSourceSet& sources) {
    QStringList identifiers;
    for (const auto& source : sources) {
        if (const auto* photo = source.photosAsset()) identifiers << photo->localIdentifier;
    }
    return identifiers;
}

// The file as listed is the file on disk now, and this user may read it.
bool isUnchangedFile(const library::CustomAsset& listed) {
    const library::CustomAsset fresh(listed.url);
    return fresh.id == listed.id && fresh.fileSize == listed.fileSize &&
           fresh.contentModificationDate == listed.contentModificationDate && ::access(encodeFileName(fresh.id).constData(), R_OK) == 0;
}

// The saved members that still resolve, in saved order: a Photos member to its kept cached item, a
// file member to the file when it is still the saved one; with a cutoff, only what was created since.
ScreenshotSourceSet restoredMembers(const StartupPresentationSnapshot& snapshot,
                                    const QHash<QString, library::PhotosAsset>& keptPhotos,
                                    const std::optional<QDateTime>& cutoff) {
    ScreenshotSourceSet restored;
    for (const auto& member : snapshot.members) {
        std::optional<ScreenshotSource> source;
        if (member.photo) {
            if (const auto photo = keptPhotos.constFind(member.id); photo != keptPhotos.cend()) source = ScreenshotSource(*photo);
        } else if (auto file = member.fileAsset(snapshot.configuration)) {
            source = ScreenshotSource(std::move(*file));
        }
        if (!source) continue;
        if (cutoff) {
            const auto created = source->creationDate();
            if (!created || *created < *cutoff) continue;
        }
        restored.append(std::move(*source));
    }
    return restored;
}

} // namespace

LiveStartupBrowseReader::LiveStartupBrowseReader(std::shared_ptr<library::SQLiteCacheService> database,
                                                 AccessiblePhotos accessiblePhotos, std::shared_ptr<Clock> clock)
    : m_database(std::move(database)), m_accessiblePhotos(std::move(accessiblePhotos)), m_clock(std::move(clock)) {}

LiveStartupBrowseReader::AccessiblePhotos
LiveStartupBrowseReader::liveAccessiblePhotos(std::shared_ptr<platform::PhotoAssetProvider> provider) {
    return [provider = std::move(provider)](QStringList localIdentifiers) {
        return runOn(Executor::pool(), [provider, localIdentifiers = std::move(localIdentifiers)] {
            using Status = platform::PhotoAuthorizationStatus;
            const Status status = provider->authorizationStatus();
            if (status != Status::authorized && status != Status::limited) return QSet<QString>();
            QSet<QString> accessible;
            const std::vector<QString> wanted(localIdentifiers.cbegin(), localIdentifiers.cend());
            for (const auto& asset : provider->fetchAssets(wanted)) accessible.insert(asset.localIdentifier);
            // Access that changed during the look-up makes its answer unreliable.
            if (provider->authorizationStatus() != status) return QSet<QString>();
            return accessible;
        });
    };
}

QCoro::Task<StartupBrowsePreview> LiveStartupBrowseReader::loadPreview(QList<QUrl> folders, ScreenshotSourceSet assets,
                                                                       QHash<QUrl, int> completeFolderCounts,
                                                                       StartupBrowsePreview::Scope scope,
                                                                       CancellationToken token) {
    const QList<QUrl> accessible = completeFolderCounts.keys();
    auto selecting = runOn(Executor::pool(), [folders = std::move(folders), assets = std::move(assets),
                                              accessible = QSet<QUrl>(accessible.cbegin(), accessible.cend()),
                                              scope = std::move(scope), token] {
        return StartupBrowsePreview::folderPage(folders, assets, accessible, scope, token);
    });
    ScreenshotSourceSet page = co_await std::move(selecting);
    co_return StartupBrowsePreview{std::move(page), StartupBrowsePreview::State::available, false};
}

QCoro::Task<StartupBrowsePreview> LiveStartupBrowseReader::mergePhotosRows(StartupBrowsePreview preview, bool includePhotos,
                                                                           CancellationToken token) {
    token.throwIfCancelled();
    ScreenshotSourceSet page = StartupBrowsePreview::newestAssets(preview.assets, {}, StartupBrowsePreview::pageLimit);
    if (includePhotos) {
        auto reading = m_database->readPhotosAssetRows(StartupBrowsePreview::pageLimit);
        const QList<library::PhotosAsset> rows = co_await std::move(reading);
        for (const auto& row : rows) page.append(ScreenshotSource(row));
    }
    auto verifying = verifiedAssets(page, includePhotos, token);
    const ScreenshotSourceSet verified = co_await std::move(verifying);
    token.throwIfCancelled();
    const auto state = verified.size() < page.size() ? StartupBrowsePreview::State::partial : preview.state;
    co_return StartupBrowsePreview{StartupBrowsePreview::newestAssets(verified, {}, StartupBrowsePreview::pageLimit),
                                   state, false};
}

QCoro::Task<ScreenshotSourceSet> LiveStartupBrowseReader::verifiedAssets(ScreenshotSourceSet assets, bool checkPhotos,
                                                                         CancellationToken token) {
    if (assets.isEmpty()) co_return ScreenshotSourceSet();
    auto availability = m_database->isAssetAvailable(idsOf(assets));
    const QSet<QString> available = co_await std::move(availability);
    token.throwIfCancelled();
    QSet<QString> accessible;
    if (const QStringList identifiers = photosIdentifiersOf(assets); checkPhotos && !identifiers.isEmpty()) {
        auto asking = m_accessiblePhotos(identifiers);
        accessible = co_await std::move(asking);
    }
    token.throwIfCancelled();
    auto checking = runOn(Executor::pool(), [assets = std::move(assets), available, accessible] {
        ScreenshotSourceSet kept;
        for (const auto& asset : assets) {
            if (!available.contains(asset.id())) continue;
            const auto* photo = asset.photosAsset();
            if (photo ? accessible.contains(photo->localIdentifier) : isUnchangedFile(*asset.customAsset())) kept.append(asset);
        }
        return kept;
    });
    ScreenshotSourceSet kept = co_await std::move(checking);
    co_return kept;
}

QCoro::Task<StartupPresentationStoring::SavedPresentation>
LiveStartupBrowseReader::loadSavedPresentation(StartupPresentationSnapshot::Configuration wanted,
                                               std::function<bool()> isCurrent, CancellationToken token) {
    auto reading = m_database->readStartupPresentationData();
    const auto read = co_await std::move(reading);
    checkpoint(isCurrent, token);
    SavedPresentation result{std::nullopt, read.epoch};
    const auto snapshot = read.data ? StartupPresentationSnapshot::decode(*read.data) : std::nullopt;
    if (!snapshot || !snapshot->configuration.matches(wanted)) co_return result;

    QStringList photoIds;
    for (const auto& member : snapshot->members) {
        if (member.photo) photoIds << member.id;
    }
    QList<library::PhotosAsset> cached;
    if (snapshot->configuration.photosEnabled && !snapshot->configuration.folder && !photoIds.isEmpty()) {
        auto lookup = m_database->cachedPhotosAssets(photoIds);
        cached = co_await std::move(lookup);
    }
    checkpoint(isCurrent, token);
    QSet<QString> accessible;
    if (!cached.isEmpty()) {
        QStringList identifiers;
        for (const auto& photo : std::as_const(cached)) identifiers << photo.localIdentifier;
        auto asking = m_accessiblePhotos(identifiers);
        accessible = co_await std::move(asking);
    }
    checkpoint(isCurrent, token);
    QHash<QString, library::PhotosAsset> keptPhotos;
    for (const auto& photo : std::as_const(cached)) {
        if (accessible.contains(photo.localIdentifier)) keptPhotos.insert(photo.id(), photo);
    }
    const std::optional<QDateTime> cutoff =
        snapshot->configuration.recent ? std::optional(m_clock->wallNow().toLocalTime().addDays(-7)) : std::nullopt;
    auto restoring = runOn(Executor::pool(), [snapshot = *snapshot, keptPhotos, cutoff] {
        return restoredMembers(snapshot, keptPhotos, cutoff);
    });
    const ScreenshotSourceSet restored = co_await std::move(restoring);
    if (restored.isEmpty()) co_return result;
    auto availability = m_database->isAssetAvailable(idsOf(restored));
    const QSet<QString> available = co_await std::move(availability);
    checkpoint(isCurrent, token);
    ScreenshotSourceSet shown;
    for (const auto& asset : restored) {
        if (available.contains(asset.id())) shown.append(asset);
    }
    if (!shown.isEmpty()) result.assets = std::move(shown);
    co_return result;
}

QCoro::Task<> LiveStartupBrowseReader::savePresentation(ScreenshotSourceSet members,
                                                        StartupPresentationSnapshot::Configuration configuration,
                                                        quint64 epoch, CancellationToken token) {
    token.throwIfCancelled();
    if (members.isEmpty()) co_return;
    if (members.size() > std::size_t(StartupPresentationSnapshot::maxMembers)) {
        throw library::SQLiteError(library::SQLiteError::Code::encodingError);
    }
    StartupPresentationSnapshot snapshot;
    snapshot.configuration = std::move(configuration);
    for (const auto& member : members) snapshot.members << StartupPresentationSnapshot::Member::of(member);
    QByteArray data = snapshot.encodedData();
    token.throwIfCancelled();
    auto saving = m_database->saveStartupPresentation(std::move(data), epoch);
    co_await std::move(saving);
}

} // namespace glimmerdeck::sources
