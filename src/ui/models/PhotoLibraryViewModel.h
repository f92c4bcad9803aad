/*
 * Presents the library as read-only Qt properties without holding a copy of any value. Getters
 * forward straight to the library, so a read is as current as the library itself, even before the
 * matching signal has arrived. The signals are raised through the connections made in the
 * constructor, which pair each with a signal of the library. Changes are made on the library,
 * reachable through the accessor, and come back to observers as those signals.
 */
#pragma once

#include "library/ScreenshotSourceSet.h"
#include "platform/photos/PhotoAssetProvider.h"
#include "processing/ScreenshotStateMachine.h"
#include "sources/PhotosLoadingState.h"
#include "sources/ScreenshotLibrary.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <optional>

namespace glimmerdeck::ui {

// The screenshot library as the windows observe it: its state as properties, its change signals passed
// on. Main thread only; the library outlives the view model.
class PhotoLibraryViewModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(quint64 startupFolderContentVersion READ startupFolderContentVersion NOTIFY startupFolderContentVersionChanged)
    Q_PROPERTY(glimmerdeck::library::ScreenshotSourceSet assets READ assets NOTIFY assetsChanged)
    Q_PROPERTY(bool isPhotosLibraryEnabled READ isPhotosLibraryEnabled NOTIFY isPhotosLibraryEnabledChanged)
    Q_PROPERTY(bool isPhotosLibraryFolderUnavailable READ isPhotosLibraryFolderUnavailable
                   NOTIFY isPhotosLibraryFolderUnavailableChanged)
    Q_PROPERTY(glimmerdeck::platform::PhotoAuthorizationStatus photosAuthorizationStatus READ photosAuthorizationStatus
                   NOTIFY photosAuthorizationStatusChanged)
    Q_PROPERTY(qint64 photosLibraryCount READ photosLibraryCount NOTIFY photosLibraryCountChanged)
    Q_PROPERTY(qint64 photosLoadedDays READ photosLoadedDays NOTIFY photosLoadedDaysChanged)
    Q_PROPERTY(std::optional<QDateTime> photosLoadedSince READ photosLoadedSince NOTIFY photosLoadedSinceChanged)
    Q_PROPERTY(std::optional<qint64> lastLoadedPhotosCount READ lastLoadedPhotosCount NOTIFY lastLoadedPhotosCountChanged)
    Q_PROPERTY(QString currentAssetFingerprint READ currentAssetFingerprint NOTIFY currentAssetFingerprintChanged)
    Q_PROPERTY(QSet<QString> knownPhotosAssetIds READ knownPhotosAssetIds NOTIFY knownPhotosAssetIdsChanged)
    Q_PROPERTY(bool skipCachedPhotosHydrationOnNextEnable READ skipCachedPhotosHydrationOnNextEnable
                   NOTIFY skipCachedPhotosHydrationOnNextEnableChanged)
    Q_PROPERTY(QPointer<glimmerdeck::processing::ScreenshotStateMachine> stateMachine READ stateMachine NOTIFY stateMachineChanged)
    Q_PROPERTY(bool isLoadingMorePhotos READ isLoadingMorePhotos NOTIFY isLoadingMorePhotosChanged)
    Q_PROPERTY(std::optional<glimmerdeck::sources::PhotosPaginationMode> activePhotosPaginationMode
                   READ activePhotosPaginationMode NOTIFY activePhotosPaginationModeChanged)
    Q_PROPERTY(bool canLoadMorePhotos READ canLoadMorePhotos NOTIFY canLoadMorePhotosChanged)
    Q_PROPERTY(bool hasLoadedAllPhotos READ hasLoadedAllPhotos NOTIFY hasLoadedAllPhotosChanged)
    Q_PROPERTY(bool isInitialPhotosLoad READ isInitialPhotosLoad NOTIFY isInitialPhotosLoadChanged)
    Q_PROPERTY(bool hasCompletedFirstPhotosLoad READ hasCompletedFirstPhotosLoad NOTIFY hasCompletedFirstPhotosLoadChanged)
    Q_PROPERTY(bool isStartupPhotosFetchActive READ isStartupPhotosFetchActive NOTIFY isStartupPhotosFetchActiveChanged)
    Q_PROPERTY(bool hasReceivedStartupPhotosBatch READ hasReceivedStartupPhotosBatch
                   NOTIFY hasReceivedStartupPhotosBatchChanged)

public:
    // The library comes as a reference, so there is no null case to handle; the parent, if given,
    // owns this object in the usual Qt way.
    explicit PhotoLibraryViewModel(sources::ScreenshotLibrary& library, QObject* parent = nullptr);

    // Const here covers only the view model: the member is a reference, so callers get a library
    // they can modify even through a const view model.
    sources::ScreenshotLibrary& library() const { return m_library; }

    quint64 startupFolderContentVersion() const { return m_library.startupFolderContentVersion(); }
    // Hands out a reference rather than a copy. A caller that needs the list as it was, across a
    // later change of the library or a suspension, must take its own copy.
    const library::ScreenshotSourceSet& assets() const { return m_library.assets(); }
    bool isPhotosLibraryEnabled() const { return m_library.isPhotosLibraryEnabled(); }
    // Has no property and no signal under this name, so a binding cannot watch it; callers ask
    // again whenever they need the folder.
    platform::PhotoLibraryFolder libraryFolder() const { return m_library.photoLibraryFolder(); }
    // Photos import is on and waits for its folder to be back on disk.
    bool isPhotosLibraryFolderUnavailable() const { return m_library.isPhotoLibraryFolderUnavailable(); }
    platform::PhotoAuthorizationStatus photosAuthorizationStatus() const { return m_library.photosAuthorizationStatus(); }
    qint64 photosLibraryCount() const { return m_library.photosLibraryCount(); }
    qint64 photosLoadedDays() const { return m_library.photosLoadedDays(); }
    // An empty optional means there is no such date, so callers must test it before use.
    std::optional<QDateTime> photosLoadedSince() const { return m_library.photosLoadedSince(); }
    // Keeps "no count" apart from a count of 0: an empty optional and an optional holding 0 are
    // different answers, and a plain truth test on the optional is true for 0.
    std::optional<qint64> lastLoadedPhotosCount() const { return m_library.lastLoadedPhotosCount(); }
    QString currentAssetFingerprint() const { return m_library.currentAssetFingerprint(); }
    // Returned by value; QSet shares its data implicitly, so the copy is cheap until one side
    // changes it.
    QSet<QString> knownPhotosAssetIds() const { return m_library.knownPhotosAssetIds(); }
    // Can only be read here; the view model offers no setter, so the flag is changed on the
    // library.
    bool skipCachedPhotosHydrationOnNextEnable() const { return m_library.skipCachedPhotosHydrationOnNextEnable(); }
    // The pointer turns null by itself when the state machine is destroyed, and that clearing
    // raises no signal of its own. Callers should test it before each use rather than rely on an
    // earlier check.
    QPointer<processing::ScreenshotStateMachine> stateMachine() const { return m_library.stateMachine(); }
    bool isLoadingMorePhotos() const { return m_library.isLoadingMorePhotos(); }
    // Empty when the library reports no active mode, so the value must be tested before it is
    // compared or dereferenced.
    std::optional<sources::PhotosPaginationMode> activePhotosPaginationMode() const {
        return m_library.activePhotosPaginationMode();
    }
    // Asked of the library separately from hasLoadedAllPhotos; neither is derived from the other
    // here, so do not replace one with the negation of the other.
    bool canLoadMorePhotos() const { return m_library.canLoadMorePhotos(); }
    bool hasLoadedAllPhotos() const { return m_library.hasLoadedAllPhotos(); }
    bool isInitialPhotosLoad() const { return m_library.isInitialPhotosLoad(); }
    bool hasCompletedFirstPhotosLoad() const { return m_library.hasCompletedFirstPhotosLoad(); }
    bool isStartupPhotosFetchActive() const { return m_library.isStartupPhotosFetchActive(); }
    bool hasReceivedStartupPhotosBatch() const { return m_library.hasReceivedStartupPhotosBatch(); }

Q_SIGNALS:
    // None of these signals carries a value. A slot that combines several properties has to
    // connect to the signal of each one, since a change of one property is announced only under
    // its own name.
    void startupFolderContentVersionChanged();
    void assetsChanged();
    void isPhotosLibraryEnabledChanged();
    void isPhotosLibraryFolderUnavailableChanged();
    void photosAuthorizationStatusChanged();
    void photosLibraryCountChanged();
    void photosLoadedDaysChanged();
    void photosLoadedSinceChanged();
    void lastLoadedPhotosCountChanged();
    void currentAssetFingerprintChanged();
    void knownPhotosAssetIdsChanged();
    void skipCachedPhotosHydrationOnNextEnableChanged();
    void stateMachineChanged();
    void isLoadingMorePhotosChanged();
    void activePhotosPaginationModeChanged();
    void canLoadMorePhotosChanged();
    void hasLoadedAllPhotosChanged();
    void isInitialPhotosLoadChanged();
    void hasCompletedFirstPhotosLoadChanged();
    void isStartupPhotosFetchActiveChanged();
    void hasReceivedStartupPhotosBatchChanged();

private:
    // A reference member cannot be rebound, so one view model stays with one library for its whole
    // life.
    sources::ScreenshotLibrary& m_library;
};

} // namespace glimmerdeck::ui
