/*
 * Holds the state that the library and the window share, and tells observers when it changes. Most
 * setters go through one helper that compares, stores and then emits, so writing an equal value is
 * silent. The exceptions are the startup folder version and the state machine, which emit on each
 * call, and the Photos loading flags, which are kept in an object of their own that reports which
 * flags to announce.
 */
#include "ui/PhotoLibraryViewModel.h"

#include <utility>

namespace glimmerdeck::ui {

namespace {

// Stores `value` and emits `changed` only when it differs from what was stored.
template <typename T, typename Signal>
void assign(PhotoLibraryViewModel* model, T& stored, T value, Signal changed) {
    // Without this, writing the same list again would make the window recount, update search and
    // filter for nothing.
    if (stored == value) return;
    // Stored before the signal, so a slot that reads the property gets the new value.
    stored = std::move(value);
    Q_EMIT(model->*changed)();
}

} // namespace

// The folder import coordinator takes its clock from the stored dependencies, not from the
// parameter, which has been moved from by then. Members are initialised in declaration order, so
// m_dependencies must stay declared before it.
PhotoLibraryViewModel::PhotoLibraryViewModel(processing::ScreenshotStateMachine* stateMachine,
                                             Dependencies dependencies, QObject* parent)
    : QObject(parent),
      m_dependencies(std::move(dependencies)),
      m_folderImportCoordinator(m_dependencies.clock),
      m_stateMachine(stateMachine) {}

PhotoLibraryViewModel::~PhotoLibraryViewModel() = default;

// Observers need only see that the number moved, so each call counts as a change and emits.
void PhotoLibraryViewModel::advanceStartupFolderContentVersion() {
    ++m_startupFolderContentVersion;
    Q_EMIT startupFolderContentVersionChanged();
}

void PhotoLibraryViewModel::setAssets(library::ScreenshotSourceSet assets) {
    assign(this, m_assets, std::move(assets), &PhotoLibraryViewModel::assetsChanged);
}

void PhotoLibraryViewModel::setPhotosLibraryEnabled(bool enabled) {
    assign(this, m_isPhotosLibraryEnabled, enabled, &PhotoLibraryViewModel::isPhotosLibraryEnabledChanged);
}

void PhotoLibraryViewModel::setPhotosAuthorizationStatus(platform::PhotoAuthorizationStatus status) {
    assign(this, m_photosAuthorizationStatus, status, &PhotoLibraryViewModel::photosAuthorizationStatusChanged);
}

void PhotoLibraryViewModel::setPhotosLibraryCount(qint64 count) {
    assign(this, m_photosLibraryCount, count, &PhotoLibraryViewModel::photosLibraryCountChanged);
}

void PhotoLibraryViewModel::setPhotosLoadedDays(qint64 days) {
    assign(this, m_photosLoadedDays, days, &PhotoLibraryViewModel::photosLoadedDaysChanged);
}

void PhotoLibraryViewModel::setPhotosLoadedSince(std::optional<QDateTime> date) {
    assign(this, m_photosLoadedSince, std::move(date), &PhotoLibraryViewModel::photosLoadedSinceChanged);
}

// None and zero are different values: going from none to 0 emits, while setting none twice does
// not.
void PhotoLibraryViewModel::setLastLoadedPhotosCount(std::optional<qint64> count) {
    assign(this, m_lastLoadedPhotosCount, count, &PhotoLibraryViewModel::lastLoadedPhotosCountChanged);
}

void PhotoLibraryViewModel::setCurrentAssetFingerprint(QString fingerprint) {
    assign(this, m_currentAssetFingerprint, std::move(fingerprint), &PhotoLibraryViewModel::currentAssetFingerprintChanged);
}

// Sets compare by content, so the same ids gathered in another order do not emit.
void PhotoLibraryViewModel::setKnownPhotosAssetIds(QSet<QString> ids) {
    assign(this, m_knownPhotosAssetIds, std::move(ids), &PhotoLibraryViewModel::knownPhotosAssetIdsChanged);
}

void PhotoLibraryViewModel::setSkipCachedPhotosHydrationOnNextEnable(bool skip) {
    assign(this, m_skipCachedPhotosHydrationOnNextEnable, skip,
           &PhotoLibraryViewModel::skipCachedPhotosHydrationOnNextEnableChanged);
}

// Emits even when the pointer is the same, unlike the setters above.
void PhotoLibraryViewModel::setStateMachine(processing::ScreenshotStateMachine* stateMachine) {
    m_stateMachine = stateMachine;
    Q_EMIT stateMachineChanged();
}

// The state object applies the change and calls back with a flag, which is turned into that flag's
// own signal. A new flag needs a case here, or its change would go unannounced.
void PhotoLibraryViewModel::setPhotosLoadingState(PhotosLoadingChange change) {
    using Flag = sources::PhotosLoadingFlag;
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

// Created on first use and kept, so later calls return the same object. It receives this model by
// reference and therefore must not outlive it.
sources::PhotosImportCoordinator& PhotoLibraryViewModel::photosImportCoordinator() {
    if (!m_photosImportCoordinator) {
        m_photosImportCoordinator = std::make_unique<sources::PhotosImportCoordinator>(
            *this, sources::PhotosImportCoordinator::Dependencies{m_dependencies.settings, m_dependencies.clock,
                                                                   m_dependencies.photosChangeObserver});
    }
    return *m_photosImportCoordinator;
}

} // namespace glimmerdeck::ui
