/*
 * Holds the state of the live library and announces its changes. A new asset list is first reduced
 * to one element per screenshot, then compared with the stored one, and a list that differs
 * replaces it, moves the revision on and is signalled last. The simple properties share one helper
 * that stores before it signals, so a directly connected slot reads the new value. The loading
 * phases go through their own state object, which reports flags that are turned into signals here.
 * The Photos import coordinator is built on first request and reaches back into the library
 * through callbacks.
 */
#include "sources/ScreenshotLibrary.h"

#include "core/ReleaseOnPool.h"
#include "library/CanonicalFileURL.h"
#include "platform/photos/PhotoLibraryFolder.h"
#include "platform/photos/PhotoLibraryIndex.h"

#include <optional>
#include <utility>

namespace glimmerdeck::sources {

namespace {

// Stores `value` and emits `changed` only when it differs from what was stored.
template <typename T, typename Signal>
void assign(ScreenshotLibrary* model, T& stored, T value, Signal changed) {
    if (stored == value) return;
    stored = std::move(value);
    Q_EMIT(model->*changed)();
}

} // namespace

// The coordinator's clock comes from the member, not from the parameter, which has been moved from
// by then. This relies on m_dependencies being declared first in the class: members are
// initialised in declaration order, and the default initialisers of the hand-off and the folder
// watches read it too.
ScreenshotLibrary::ScreenshotLibrary(processing::ScreenshotStateMachine* stateMachine,
                                             Dependencies dependencies, QObject* parent)
    : QObject(parent),
      m_dependencies(std::move(dependencies)),
      m_folderImportCoordinator(m_dependencies.clock),
      m_stateMachine(stateMachine) {}

ScreenshotLibrary::~ScreenshotLibrary() = default;

void ScreenshotLibrary::advanceStartupFolderContentVersion() {
    ++m_startupFolderContentVersion;
    Q_EMIT startupFolderContentVersionChanged();
}

// Works in two passes: the first collects the ids of the Photos items, so a file is dropped for
// its Photos twin even when the twin stands later in the list. The second keeps the order of what
// remains.
library::ScreenshotSourceSet ScreenshotLibrary::oneElementPerScreenshot(library::ScreenshotSourceSet assets,
                                                                     const platform::PhotoLibraryFolder& photoLibraryFolder) {
    QSet<QString> photosIds;
    for (const library::ScreenshotSource& source : assets)
        if (const library::PhotosAsset* photo = source.photosAsset()) photosIds.insert(photo->id());
    // Without Photos items the prefix stays empty, which switches the twin test off and spares
    // resolving the folder's path. The closing slash keeps a sibling such as "Pictures2" from
    // matching "Pictures".
    const QString libraryPrefix =
        photosIds.isEmpty() ? QString() : library::canonicalFilePath(photoLibraryFolder.path()) + QLatin1Char('/');
    const auto isListedPhoto = [&](const library::ScreenshotSource& source) {
        const library::CustomAsset* file = source.customAsset();
        if (!file || libraryPrefix.isEmpty() || !file->id.startsWith(libraryPrefix)) return false;
        // With the prefix "/home/u/Pictures/", the file "/home/u/Pictures/a/b.png" gives
        // "a/b.png", from which the id its Photos item would have is built.
        const QString relativePath = file->id.mid(libraryPrefix.size());
        return photosIds.contains(library::PhotosAsset::idPrefix + platform::PhotoLibraryIndex::localIdentifier(relativePath));
    };
    QSet<QString> seen;
    seen.reserve(qsizetype(assets.size()));
    // Made from the first element dropped on: most lists drop none.
    std::optional<library::ScreenshotSourceSet> unique;
    for (std::size_t index = 0; index < assets.size(); ++index) {
        const library::ScreenshotSource& source = assets[index];
        if (seen.contains(source.id()) || isListedPhoto(source)) {
            // For ids a, b, a, c the second a, at index 2, starts the new list with a and b; c is
            // then appended, giving a, b, c.
            if (!unique) {
                unique.emplace();
                unique->reserve(assets.size());
                for (std::size_t kept = 0; kept < index; ++kept) unique->append(assets[kept]);
            }
            continue;
        }
        seen.insert(source.id());
        if (unique) unique->append(source);
    }
    // When nothing was dropped the list passed in is handed back, with no element copied.
    return unique ? std::move(*unique) : std::move(assets);
}

platform::PhotoLibraryFolder ScreenshotLibrary::photoLibraryFolder() const {
    // The settings must be present: they are dereferenced unchecked, and each setAssets call comes
    // through here.
    return platform::PhotoLibraryFolder::fromSettings(*m_dependencies.settings);
}

void ScreenshotLibrary::setAssets(library::ScreenshotSourceSet assets) {
    setUniqueAssets(oneElementPerScreenshot(std::move(assets), photoLibraryFolder()));
}

void ScreenshotLibrary::setUniqueAssets(library::ScreenshotSourceSet assets) {
    // An equal list leaves the stored one, the revision and the remembered fingerprint as they
    // are, and nobody is notified.
    if (m_assets == assets) return;
    // The list it replaces may be the last copy of a large library, which takes a while to free; so
    // may the fingerprinted one, which is of that list.
    std::optional<FingerprintedList> fingerprinted = std::exchange(m_fingerprintedAssets, std::nullopt);
    releaseOnPool(std::exchange(m_assets, std::move(assets)), std::move(fingerprinted));
    // Moved on before the signal, so that a slot sees the new list together with its new revision.
    ++m_assetsRevision;
    Q_EMIT assetsChanged();
}

void ScreenshotLibrary::setPhotosLibraryEnabled(bool enabled) {
    assign(this, m_isPhotosLibraryEnabled, enabled, &ScreenshotLibrary::isPhotosLibraryEnabledChanged);
    // Switched off, its folder is waited for no more.
    if (!enabled) m_missingPhotosFolder.reset({});
}

void ScreenshotLibrary::setPhotosAuthorizationStatus(platform::PhotoAuthorizationStatus status) {
    assign(this, m_photosAuthorizationStatus, status, &ScreenshotLibrary::photosAuthorizationStatusChanged);
}

void ScreenshotLibrary::setPhotosLibraryCount(qint64 count) {
    assign(this, m_photosLibraryCount, count, &ScreenshotLibrary::photosLibraryCountChanged);
}

void ScreenshotLibrary::setPhotosLoadedDays(qint64 days) {
    assign(this, m_photosLoadedDays, days, &ScreenshotLibrary::photosLoadedDaysChanged);
}

void ScreenshotLibrary::setPhotosLoadedSince(std::optional<QDateTime> date) {
    assign(this, m_photosLoadedSince, std::move(date), &ScreenshotLibrary::photosLoadedSinceChanged);
}

void ScreenshotLibrary::setLastLoadedPhotosCount(std::optional<qint64> count) {
    assign(this, m_lastLoadedPhotosCount, count, &ScreenshotLibrary::lastLoadedPhotosCountChanged);
}

void ScreenshotLibrary::setCurrentAssetFingerprint(QString fingerprint) {
    assign(this, m_currentAssetFingerprint, std::move(fingerprint), &ScreenshotLibrary::currentAssetFingerprintChanged);
}

void ScreenshotLibrary::setKnownPhotosAssetIds(QSet<QString> ids) {
    assign(this, m_knownPhotosAssetIds, std::move(ids), &ScreenshotLibrary::knownPhotosAssetIdsChanged);
}

void ScreenshotLibrary::setSkipCachedPhotosHydrationOnNextEnable(bool skip) {
    assign(this, m_skipCachedPhotosHydrationOnNextEnable, skip,
           &ScreenshotLibrary::skipCachedPhotosHydrationOnNextEnableChanged);
}

// The pointer is not compared with the stored one, so setting the same machine again also signals.
void ScreenshotLibrary::setStateMachine(processing::ScreenshotStateMachine* stateMachine) {
    m_stateMachine = stateMachine;
    Q_EMIT stateMachineChanged();
}

void ScreenshotLibrary::setPhotosLoadingState(PhotosLoadingChange change) {
    using Flag = PhotosLoadingFlag;
    // The switch has no default, so compilers can warn when a flag is added without a signal of
    // its own.
    m_photosLoadingState.apply(change, [this](Flag flag) {
        switch (flag) {
        case Flag::isLoadingMorePhotos: Q_EMIT isLoadingMorePhotosChanged(); break;
        case Flag::activePhotosPaginationMode: Q_EMIT activePhotosPaginationModeChanged(); break;
        case Flag::canLoadMorePhotos: Q_EMIT canLoadMorePhotosChanged(); break;
        case Flag::hasLoadedAllPhotos: Q_EMIT hasLoadedAllPhotosChanged(); break;
        case Flag::isInitialPhotosLoad: Q_EMIT isInitialPhotosLoadChanged(); break;
        case Flag::hasCompletedFirstPhotosLoad: Q_EMIT hasCompletedFirstPhotosLoadChanged(); break;
        case Flag::isStartupPhotosFetchActive: Q_EMIT isStartupPhotosFetchActiveChanged(); break;
        case Flag::hasReceivedStartupPhotosBatch: Q_EMIT hasReceivedStartupPhotosBatchChanged(); break;
        }
    });
}

PhotosImportCoordinator& ScreenshotLibrary::photosImportCoordinator() {
    if (!m_photosImportCoordinator) {
        // The callbacks capture the bare library pointer, which holds because the library owns the
        // coordinator. They ask for the state machine and the Photos switch at the time of the
        // call, so a machine set later is seen without building the coordinator anew.
        m_photosImportCoordinator = std::make_unique<PhotosImportCoordinator>(
            PhotosImportCoordinator::Library{
                .handlePhotosLibraryChange = [this] { handlePhotosLibraryChange(); },
                .stateMachine = [this] { return stateMachine(); },
                .isPhotosLibraryEnabled = [this] { return isPhotosLibraryEnabled(); },
            },
            PhotosImportCoordinator::Dependencies{m_dependencies.settings, m_dependencies.clock,
                                                  m_dependencies.photosChangeObserver});
    }
    return *m_photosImportCoordinator;
}

} // namespace glimmerdeck::sources
