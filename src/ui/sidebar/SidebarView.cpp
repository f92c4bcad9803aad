/*
 * Holds the state behind the sidebar's sources and pushes it down as one complete set of inputs
 * through applySources(), which runs again whenever the view mode, the configuration, the folding,
 * the capture service or the Desktop flow changes. Actions come back through the callbacks in
 * those inputs and end in a removal, a capture switch or a step of the flow. Each alert follows a
 * stored value or the flow's state, and is disconnected before code closes it, so that only an
 * answer from the user counts as one. The Desktop flow exists only once a configuration has
 * brought a folder view model.
 */
#include "ui/sidebar/SidebarView.h"

#include "core/TaskHandle.h"
#include "sources/ClipboardImageCaptureService.h"
#include "sources/DesktopSourceAccess.h"
#include "ui/models/FolderViewModel.h"
#include "ui/sidebar/DesktopOrganizationFlow.h"
#include "ui/sidebar/DesktopSetupConfirmationDialog.h"
#include "ui/sidebar/SidebarHeaderView.h"
#include "ui/sidebar/SidebarIntegrationsSection.h"
#include "ui/sidebar/SidebarSourceFolders.h"
#include "ui/sidebar/SidebarSourcesSection.h"

#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <stdexcept>

namespace glimmerdeck::ui {
namespace {

// Free functions have no tr() of their own; this one looks texts up in SidebarView's translation
// context.
QString sidebarText(const char* text) { return SidebarView::tr(text); }

// A window-modal alert that deletes itself once answered. The title is its first line too: a desktop
// that attaches such dialogs to their window shows no title bar.
QMessageBox* openSidebarAlert(QWidget* parent, const QString& title, const QString& message) {
    // Made without buttons and not yet shown: the caller adds its own buttons, connects finished
    // and then calls open().
    auto* alert = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::NoButton, parent);
    alert->setInformativeText(message);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    return alert;
}

} // namespace

SidebarView::SidebarView(Dependencies dependencies, QWidget* parent)
    : QWidget(parent), m_dependencies(std::move(dependencies)) {
    // Checked before anything is built, because applySources() at the end of the constructor
    // dereferences the service.
    if (!m_dependencies.clipboardCapture) throw std::invalid_argument("The sidebar needs the clipboard capture service");
    // Filled in once here, so that later calls need no test for an empty function. The function
    // itself may still answer with no directory.
    if (!m_dependencies.desktopDirectory) m_dependencies.desktopDirectory = &sources::DesktopSourceAccess::desktopDirectoryURL;
    setMinimumWidth(narrowestWidth);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_header = new SidebarHeaderView(m_dependencies.supportActions, m_dependencies.clock);
    layout->addWidget(m_header);

    m_sources = new SidebarSourcesSection(m_dependencies.scene, m_dependencies.clock);
    m_sources->setDesktopDirectoryProvider(m_dependencies.desktopDirectory);
    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_scroll->setWidget(m_sources);
    // QScrollArea::setWidget() turns the widget's background filling on, so it can only be turned
    // off after that call.
    m_sources->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    // The stretch gives all spare height to the scrolling sources; the header and the integrations
    // stay in place above and below.
    layout->addWidget(m_scroll, 1);

    m_integrations = new SidebarIntegrationsSection;
    connect(m_integrations, &SidebarIntegrationsSection::showMCPDebugRequested, this, [this] {
        if (m_dependencies.onDebugAction) m_dependencies.onDebugAction(DebugAction::showMCPDebug);
    });
    connect(m_integrations, &SidebarIntegrationsSection::configureCodexRequested, this, [this] {
        if (m_dependencies.onDebugAction) m_dependencies.onDebugAction(DebugAction::configureCodex);
    });
    layout->addWidget(m_integrations);

    connect(m_dependencies.clipboardCapture, &sources::ClipboardImageCaptureService::captureStateChanged, this,
            &SidebarView::applySources);
    // Gives the section its callbacks and first state before any setter of the sidebar has been
    // called.
    applySources();
}

SidebarView::~SidebarView() = default;

void SidebarView::setViewMode(const library::ViewMode& viewMode) {
    if (viewMode == m_viewMode) return;
    m_viewMode = viewMode;
    applySources();
}

void SidebarView::setSources(SidebarSourcesConfiguration sources) {
    m_sourcesConfiguration = std::move(sources);
    // Comes after the configuration is stored, since the flow takes its folder view model from
    // there, and before applySources(), which reads the flow's state.
    ensureDesktopFlow();
    applySources();
}

void SidebarView::setIntegrations(const SidebarIntegrationsConfiguration& integrations) {
    m_integrations->setState(integrations);
}

void SidebarView::setPulse(ScreenshotPlaceholderPulse* pulse) {
    m_header->setPulse(pulse);
    m_sources->setPulse(pulse);
}

const DesktopSetupState& SidebarView::desktopSetupState() const {
    // Stands in until there is a flow; static, because the method returns a reference.
    static const DesktopSetupState idle;
    return m_desktopFlow ? m_desktopFlow->state() : idle;
}

void SidebarView::ensureDesktopFlow() {
    // Callers may repeat this freely: it does nothing once the flow exists or while there is no
    // folder view model.
    if (m_desktopFlow || !m_sourcesConfiguration.folderViewModel) return;
    // The window's handlers are read when a folder is added, so a later configuration's apply.
    DesktopOrganizationFlow::Dependencies flow{
        .folders = m_sourcesConfiguration.folderViewModel,
        .clock = m_dependencies.clock,
        .onFolderAdded =
            [this](QUrl folder, library::ScreenshotSourceSet screenshots) {
                if (m_sourcesConfiguration.onFolderAdded) m_sourcesConfiguration.onFolderAdded(folder, screenshots);
            },
        .onFolderAlreadyAdded =
            [this](QUrl folder) {
                if (m_sourcesConfiguration.onFolderAlreadyAdded) m_sourcesConfiguration.onFolderAlreadyAdded(folder);
            },
    };
    m_desktopFlow = std::make_unique<DesktopOrganizationFlow>(std::move(flow));
    // The row is brought up to date first, then the dialogs are opened, updated or closed to match
    // the same state.
    connect(m_desktopFlow.get(), &DesktopOrganizationFlow::stateChanged, this, [this] {
        applySources();
        presentDesktopState();
    });
}

void SidebarView::applySources() {
    const sources::ClipboardImageCaptureService& capture = *m_dependencies.clipboardCapture;
    const auto& state = capture.captureState();
    const DesktopSetupState& desktop = desktopSetupState();
    const DesktopSetupState::Status status = desktop.status();
    // The inputs are replaced as a whole, so a field left out here would fall back to its default
    // on the next change of any kind.
    m_sources->setInputs({
        .sources = m_sourcesConfiguration,
        .viewMode = m_viewMode,
        .isExpanded = m_sourcesExpanded,
        .setExpanded =
            [this](bool expanded) {
                // The section does not fold itself: the flag is kept here and reaches it with the
                // next inputs, so it survives every later applySources().
                m_sourcesExpanded = expanded;
                applySources();
            },
        .onFolderRemoveRequested = [this](const QUrl& folder) { requestFolderRemoval(folder); },
        .isRequestingDesktopAccess = desktop.isBusy(),
        .onDesktopToggle = [this](bool wanted) { handleDesktopToggle(wanted); },
        .copiedImagesFolderURL = capture.destination(),
        .isCopiedImagesCaptureEnabled =
            state.availability.kind == sources::ClipboardImageCaptureService::Availability::Kind::enabled,
        .isChangingCopiedImagesCapture =
            state.phase == sources::ClipboardImageCaptureService::CaptureState::Phase::enabling,
        .onCopiedImagesCaptureToggle = [this](bool wanted) { setCopiedImagesCapture(wanted); },
        .desktopOrganizationStatus = status ? std::optional(status->message) : std::nullopt,
    });
}

void SidebarView::requestFolderRemoval(const QUrl& folder) {
    // One removal waits at a time; a new request takes the place of the one still unanswered.
    m_folderPendingRemoval = folder;
    presentFolderRemoval();
}

void SidebarView::presentFolderRemoval() {
    // If folder A's alert is open when B is requested, the pending folder is already B. A's
    // finished handler would reset it, and B's alert would never open.
    if (m_folderRemovalAlert) {
        // The alert for the folder that waited goes without answering for it.
        m_folderRemovalAlert->disconnect(this);
        m_folderRemovalAlert->close();
    }
    if (!m_folderPendingRemoval) return;
    const QUrl folder = *m_folderPendingRemoval;
    const std::optional<QUrl> desktop = m_dependencies.desktopDirectory();
    // Decides the wording alone; a confirmed Desktop goes through the same removal as any other
    // folder.
    const bool isDesktop = desktop && SidebarSourceFolders::isSameFolder(folder, *desktop);
    QMessageBox* alert = openSidebarAlert(
        this, isDesktop ? sidebarText("Stop Using Desktop?") : sidebarText("Remove Folder?"),
        isDesktop ? sidebarText("Glimmerdeck will stop scanning Desktop. Files already moved into Desktop/Screenshots will stay there.")
                  : sidebarText("Screenshots from this folder will be removed from Glimmerdeck. The original files on disk will not be deleted."));
    QPushButton* remove =
        alert->addButton(isDesktop ? sidebarText("Stop Using Desktop") : sidebarText("Remove"), QMessageBox::DestructiveRole);
    // Cancel is the default button, so Return keeps the folder.
    alert->setDefaultButton(alert->addButton(sidebarText("Cancel"), QMessageBox::RejectRole));
    // finished arrives for every way of closing, so the button is compared: Escape or Cancel only
    // clears the pending folder. The folder is captured by value, which ties the answer to the
    // folder this alert was opened for.
    connect(alert, &QMessageBox::finished, this, [this, alert, remove, folder] {
        if (alert->clickedButton() == remove) removeConfirmedFolder(folder);
        m_folderPendingRemoval.reset();
    });
    // The alert deletes itself on closing, and the QPointer then turns null by itself.
    m_folderRemovalAlert = alert;
    alert->open();
}

void SidebarView::removeConfirmedFolder(const QUrl& folder) {
    // Capture stops before its folder goes, so no copied image lands in a folder no longer watched.
    m_dependencies.clipboardCapture->handleWatchedFolderRemoved(folder);
    if (FolderViewModel* folders = m_sourcesConfiguration.folderViewModel) {
        // The handler is copied when the removal starts, so the callback needs neither the sidebar
        // nor the configuration of that moment to still be there. The Desktop flow's handlers
        // above look theirs up when called instead.
        folders->removeFolder(folder, [removed = m_sourcesConfiguration.onFolderRemoved](QUrl gone, library::ScreenshotSourceSet screenshots) {
            if (removed) removed(gone, screenshots);
        });
    }
}

void SidebarView::handleDesktopToggle(bool wanted) {
    ensureDesktopFlow();
    // While a setup is under way, both directions of the switch are ignored.
    if (desktopSetupState().isBusy()) return;
    if (wanted) {
        // Without a folder view model there is no flow, and switching on does nothing.
        if (m_desktopFlow) m_desktopFlow->startDesktopSetup();
        return;
    }
    const std::optional<QUrl> desktop = m_dependencies.desktopDirectory();
    if (!desktop || !m_sourcesConfiguration.folderViewModel) return;
    // A Desktop that is away is still a source, and may be given up too.
    for (const QUrl& listed : m_sourcesConfiguration.folderViewModel->listedFolders()) {
        if (SidebarSourceFolders::isSameFolder(listed, *desktop)) {
            // Switching off asks first, like any removal, and passes on the URL as the view model
            // lists it. If no listed folder is the Desktop, nothing happens.
            requestFolderRemoval(listed);
            return;
        }
    }
}

void SidebarView::setCopiedImagesCapture(bool wanted) {
    // The sidebar may be destroyed while the switch is awaited, so it is held by a QPointer and
    // tested afterwards; the service is required to outlive it.
    TaskHandle::start([self = QPointer<SidebarView>(this), capture = m_dependencies.clipboardCapture,
                       wanted](CancellationToken) -> QCoro::Task<> {
        auto switching = capture->setEnabled(wanted);
        co_await std::move(switching);
        // Switching off ends here, leaving any stored error and its alert as they were.
        if (!self || !wanted) co_return;
        // Each switch-on that ends sets the error as it finds it, so the last one to end decides.
        const auto& availability = capture->captureState().availability;
        // A successful switch-on stores no error, and the call below then closes an alert left
        // from an earlier failure.
        self->m_clipboardCaptureError =
            availability.kind == sources::ClipboardImageCaptureService::Availability::Kind::enabled ? std::nullopt
                                                                                                  : availability.error;
        self->presentClipboardCaptureError();
    });
}

void SidebarView::presentClipboardCaptureError() {
    if (m_clipboardCaptureAlert) {
        // The new error is already stored. Left connected, the old alert's finished handler would
        // clear it before it could be shown.
        m_clipboardCaptureAlert->disconnect(this);
        m_clipboardCaptureAlert->close();
    }
    if (!m_clipboardCaptureError) return;
    QMessageBox* alert = openSidebarAlert(this, sidebarText("Copied Images"), *m_clipboardCaptureError);
    alert->setDefaultButton(alert->addButton(sidebarText("OK"), QMessageBox::AcceptRole));
    connect(alert, &QMessageBox::finished, this, [this] { m_clipboardCaptureError.reset(); });
    m_clipboardCaptureAlert = alert;
    alert->open();
}

// Compares the dialogs on screen with the flow's state and can run on every change: a dialog is
// opened on entering its state, updated in place while the state lasts, and closed on leaving it.
void SidebarView::presentDesktopState() {
    const DesktopSetupState& state = desktopSetupState();
    if (const auto* confirming = state.as<DesktopSetupState::Confirming>()) {
        if (!m_desktopConfirmation) {
            auto* dialog = new DesktopSetupConfirmationDialog(this);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            dialog->setWindowModality(Qt::WindowModal);
            connect(dialog, &QDialog::accepted, this, [this] {
                if (m_desktopFlow) m_desktopFlow->confirmDesktopSetup();
            });
            connect(dialog, &QDialog::rejected, this, [this] {
                if (m_desktopFlow) m_desktopFlow->cancelDesktopSetup();
            });
            m_desktopConfirmation = dialog;
            dialog->setCandidateCount(confirming->setup.candidates.size());
            dialog->open();
        } else {
            // The open dialog is kept and only its number changes, so a new count does not
            // interrupt the user.
            m_desktopConfirmation->setCandidateCount(confirming->setup.candidates.size());
        }
    } else if (m_desktopConfirmation) {
        // Closing a visible QDialog rejects it, which would cancel a setup that has already moved
        // on from the confirmation.
        m_desktopConfirmation->disconnect(this);
        m_desktopConfirmation->close();
    }

    if (const auto* failed = state.as<DesktopSetupState::Failed>()) {
        if (!m_desktopFailureAlert) {
            QMessageBox* alert = openSidebarAlert(this, sidebarText("Desktop"), failed->message);
            alert->setDefaultButton(alert->addButton(sidebarText("OK"), QMessageBox::AcceptRole));
            connect(alert, &QMessageBox::finished, this, [this] {
                if (m_desktopFlow) m_desktopFlow->acknowledgeDesktopFailure();
            });
            m_desktopFailureAlert = alert;
            alert->open();
        } else {
            // A second failure while the alert is open replaces its text, so there is one alert
            // and one acknowledgement.
            m_desktopFailureAlert->setInformativeText(failed->message);
        }
    } else if (m_desktopFailureAlert) {
        // The flow has left the failed state by itself, so closing the alert must not acknowledge
        // anything.
        m_desktopFailureAlert->disconnect(this);
        m_desktopFailureAlert->close();
    }
}

} // namespace glimmerdeck::ui
