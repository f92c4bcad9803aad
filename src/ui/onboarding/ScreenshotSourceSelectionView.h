#pragma once

#include "core/Clock.h"
#include "core/SystemClock.h"
#include "platform/photos/PhotoLibraryFolder.h"
#include "sources/DesktopSourceAccess.h"
#include "ui/naming/ScreenshotNamingAvailabilityView.h"
#include "ui/onboarding/OnboardingViewDependencies.h"

#include <QCoroTask>
#include <QDir>
#include <QFileDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace glimmerdeck::ui {

class ActivitySpinner;
class OnboardingList;
class OnboardingService;
class OnboardingSwitch;
class ScreenshotPlaceholderPulse;

// The first run's sources step: four rows (the Photos library, the Desktop, folders of the user's
// choice, copied images), each folder with its two naming choices, then the availability note of
// on-device naming and the lines of the last folder and Photos errors. Every choice takes effect at
// once: folders are stored as bookmarks through the onboarding service when added or removed, the
// naming and copied-images choices go straight to the defaults, and Photos goes through the
// controller. The owner follows the two values it reports.
//
// Main thread, except the Desktop's access check, which lists the folder off it. Each request flag
// keeps its switch disabled and its handler from running again; a request that ends after the step
// has gone still stores what it got (the folder, the Photos choice). The folder panel is Qt's own
// dialog, shown window-modally, its result applied when it finishes.
class ScreenshotSourceSelectionView final : public QWidget {
    Q_OBJECT

public:
    struct Dependencies {
        OnboardingService* onboarding = nullptr; // required, outlives the view
        PhotosAuthorizationController photos;
        // The user's Desktop folder; none: no folder counts as the Desktop.
        std::function<std::optional<QUrl>()> desktopFolder = &sources::DesktopSourceAccess::desktopDirectoryURL;
        // Lists the Desktop off the main thread and gives it; throws when there is none or it cannot
        // be listed.
        std::function<QCoro::Task<QUrl>()> verifyDesktopAccess = &sources::DesktopSourceAccess::verifyDesktopAccess;
        // Where the folder panel starts.
        QString panelStartFolder = QDir::homePath();
        // The start of automatic naming for a folder ticked now.
        std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
        ScreenshotNamingAvailability namingAvailability = ScreenshotNamingAvailability::deviceNotEligible;
        // Frames of the two spinners; none: they stand still.
        ScreenshotPlaceholderPulse* pulse = nullptr;
        // The folder the photo library is read from, named on its row by its own name and place.
        platform::PhotoLibraryFolder photosFolder{platform::PhotoLibraryFolder::defaultPath()};
        // Told of a Photos grant that arrives once the step has gone, so that its owner's choice
        // follows what was stored; empty: nothing to tell.
        std::function<void()> photosGrantedAfterLeaving = {};
    };

    static constexpr int folderListMaximumHeight = 100;
    static constexpr int maximumContentWidth = 520;

    ScreenshotSourceSelectionView(Dependencies dependencies, bool isPhotosLibraryEnabled, QWidget* parent = nullptr);
    ~ScreenshotSourceSelectionView() override;

    bool hasSelectedFolder() const { return m_hasSelectedFolder; }
    bool isPhotosLibraryEnabled() const { return m_isPhotosLibraryEnabled; }
    // Empty when none is shown.
    const QString& folderSelectionError() const { return m_folderSelectionError; }
    const QString& photosAuthStatus() const { return m_photosAuthStatus; }
    bool isRequestingPhotosAccess() const { return m_isRequestingPhotosAccess; }
    bool isRequestingDesktopAccess() const { return m_isRequestingDesktopAccess; }

    // The first selected folder that is the Desktop, and the others in selection order.
    std::optional<QUrl> selectedDesktopFolder() const;
    QList<QUrl> listedFolders() const;

    // What the controls do, as the user's clicks run them.
    void requestPhotosLibrary(bool enabled);
    void requestDesktop(bool enabled);
    void chooseFolders();
    void removeFolder(const QUrl& folder);
    void setCaptureCopiedImages(bool capture);

    OnboardingSwitch* photosSwitch() const { return m_photosSwitch; }
    OnboardingSwitch* desktopSwitch() const { return m_desktopSwitch; }
    OnboardingSwitch* copiedImagesSwitch() const { return m_copiedImagesSwitch; }
    QPushButton* chooseFoldersButton() const { return m_chooseFolders; }
    QScrollArea* folderList() const { return m_folderList; }
    ScreenshotNamingAvailabilityView* availabilityNote() const { return m_availability; }
    QLabel* folderErrorLine() const { return m_folderError; }
    QWidget* photosErrorLine() const { return m_photosError; }
    // The panel on show; none when it is not.
    QFileDialog* folderPanel() const { return m_panel; }

Q_SIGNALS:
    void hasSelectedFolderChanged(bool selected);
    void isPhotosLibraryEnabledChanged(bool enabled);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    class NamingChoices;

    void setHasSelectedFolder(bool selected);
    void setPhotosLibraryEnabled(bool enabled);
    void setFolderSelectionError(QString error);
    void setPhotosAuthStatus(QString status);
    void setRequestingPhotosAccess(bool requesting);
    void setRequestingDesktopAccess(bool requesting);
    void updateHasSelectedFolder();
    void applyPhotosStatus(platform::PhotoAuthorizationStatus status);
    void applyDesktopAccess(std::optional<QUrl> desktop);
    void applyPanelResult(int result, const QList<QUrl>& folders);
    void showFolders();
    void showNamingChoices();
    void applyLook();

    Dependencies m_dependencies;
    bool m_hasSelectedFolder = false;
    bool m_isPhotosLibraryEnabled = false;
    QString m_folderSelectionError;
    QString m_photosAuthStatus;
    bool m_isRequestingPhotosAccess = false;
    bool m_isRequestingDesktopAccess = false;
    bool m_photosSwitchRestoresFocus = false;
    bool m_desktopSwitchRestoresFocus = false;

    OnboardingList* m_list = nullptr;
    ActivitySpinner* m_photosSpinner = nullptr;
    OnboardingSwitch* m_photosSwitch = nullptr;
    ActivitySpinner* m_desktopSpinner = nullptr;
    OnboardingSwitch* m_desktopSwitch = nullptr;
    QVBoxLayout* m_desktopExtra = nullptr;
    NamingChoices* m_desktopChoices = nullptr;
    QPushButton* m_chooseFolders = nullptr;
    QScrollArea* m_folderList = nullptr;
    QVBoxLayout* m_folderEntries = nullptr;
    QList<NamingChoices*> m_folderChoices;
    OnboardingSwitch* m_copiedImagesSwitch = nullptr;
    ScreenshotNamingAvailabilityView* m_availability = nullptr;
    QLabel* m_folderError = nullptr;
    QWidget* m_photosError = nullptr;
    QLabel* m_photosErrorSymbol = nullptr;
    QLabel* m_photosErrorText = nullptr;
    QPointer<QFileDialog> m_panel;
};

} // namespace glimmerdeck::ui
