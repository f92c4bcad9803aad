#pragma once

#include "core/Clock.h"
#include "library/ViewMode.h"
#include "ui/sidebar/DesktopSetupConfirmationDialog.h"
#include "ui/sidebar/DesktopSetupState.h"
#include "ui/sidebar/SidebarIntegrationsConfiguration.h"
#include "ui/sidebar/SidebarSourcesConfiguration.h"
#include "ui/sidebar/SidebarSupportActions.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QScrollArea;

namespace glimmerdeck::sources {
class ClipboardImageCaptureService;
}

namespace glimmerdeck::ui {

class DesktopOrganizationFlow;
class MainWindowSceneModel;
class ScreenshotPlaceholderPulse;
class SidebarHeaderView;
class SidebarIntegrationsSection;
class SidebarSourcesSection;

// The main window's left column: the support header, the library's sources and the assistant
// integrations. It asks before a watched folder is removed or the Desktop stops being a source and
// then removes it, hands turning the Desktop on to the Desktop organisation flow and presents that
// flow's confirmation and failure, switches the saving of copied images and shows why it could not
// start, and keeps the sources' Library section folded or not. Everything else leaves through the
// window's configuration callbacks. Main thread only.
class SidebarView final : public QWidget {
    Q_OBJECT

public:
    enum class DebugAction { openCacheFolder, showMCPDebug, configureCodex };

    struct Dependencies {
        // Required, outliving the sidebar.
        sources::ClipboardImageCaptureService* clipboardCapture = nullptr;
        // Gives the folder menus their naming entries; none: they have none.
        MainWindowSceneModel* scene = nullptr;
        SidebarSupportActions supportActions;
        std::function<void(DebugAction)> onDebugAction;
        std::shared_ptr<Clock> clock = Clock::system();
        // Where the Desktop directory is; the user's Desktop when none.
        std::function<std::optional<QUrl>()> desktopDirectory;
    };

    // Not named minimumWidth: that would hide QWidget::minimumWidth().
    static constexpr int narrowestWidth = 230;

    explicit SidebarView(Dependencies dependencies, QWidget* parent = nullptr);
    ~SidebarView() override;

    void setViewMode(const library::ViewMode& viewMode);
    void setSources(SidebarSourcesConfiguration sources);
    void setIntegrations(const SidebarIntegrationsConfiguration& integrations);
    void setPulse(ScreenshotPlaceholderPulse* pulse);

    // The sources section's handlers.
    void requestFolderRemoval(const QUrl& folder);
    void handleDesktopToggle(bool wanted);
    void setCopiedImagesCapture(bool wanted);

    bool isSourcesSectionExpanded() const { return m_sourcesExpanded; }
    // The folder whose removal waits for the user's answer.
    const std::optional<QUrl>& folderPendingRemoval() const { return m_folderPendingRemoval; }
    const DesktopSetupState& desktopSetupState() const;
    const std::optional<QString>& clipboardCaptureError() const { return m_clipboardCaptureError; }

    SidebarHeaderView& header() const { return *m_header; }
    SidebarSourcesSection& sourcesSection() const { return *m_sources; }
    SidebarIntegrationsSection& integrationsSection() const { return *m_integrations; }
    // The alerts and the Desktop confirmation while they are on screen.
    QMessageBox* folderRemovalAlert() const { return m_folderRemovalAlert; }
    QMessageBox* clipboardCaptureAlert() const { return m_clipboardCaptureAlert; }
    QMessageBox* desktopFailureAlert() const { return m_desktopFailureAlert; }
    DesktopSetupConfirmationDialog* desktopConfirmation() const { return m_desktopConfirmation; }

private:
    void applySources();
    void ensureDesktopFlow();
    void presentFolderRemoval();
    void removeConfirmedFolder(const QUrl& folder);
    void presentClipboardCaptureError();
    void presentDesktopState();

    Dependencies m_dependencies;
    library::ViewMode m_viewMode;
    SidebarSourcesConfiguration m_sourcesConfiguration;
    bool m_sourcesExpanded = true;
    std::optional<QUrl> m_folderPendingRemoval;
    std::optional<QString> m_clipboardCaptureError;
    // Made with the first sources configuration, which brings the folder view model.
    std::unique_ptr<DesktopOrganizationFlow> m_desktopFlow;

    SidebarHeaderView* m_header = nullptr;
    QScrollArea* m_scroll = nullptr;
    SidebarSourcesSection* m_sources = nullptr;
    SidebarIntegrationsSection* m_integrations = nullptr;
    QPointer<QMessageBox> m_folderRemovalAlert;
    QPointer<QMessageBox> m_clipboardCaptureAlert;
    QPointer<QMessageBox> m_desktopFailureAlert;
    QPointer<DesktopSetupConfirmationDialog> m_desktopConfirmation;
};

} // namespace glimmerdeck::ui
