#include "app/desktop/UpdateService.h"
#include "app/shell/AppShell.h"
#include "app/shell/ModelDownloadStatus.h"
#include "app/shell/StatusIcon.h"
#include "app/windows/AppNavigationCoordinator.h"
#include "app/windows/MainWindowCoordinator.h"
#include "logging/AppLogger.h"

namespace glimmerdeck::app {

void AppShell::installStatusItem() {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        AppLogger::info(QStringLiteral("No system tray — the app has no status item"), AppLogger::Category::appLifecycle);
        return;
    }
    m_statusItem = std::make_unique<QSystemTrayIcon>(statusIcon());
    m_statusItem->setToolTip(statusToolTip());
    // The tray shows the menu on a context click, after aboutToShow has rebuilt it.
    m_statusItem->setContextMenu(&m_statusMenu);
    connect(m_statusItem.get(), &QSystemTrayIcon::activated, this, &AppShell::handleStatusItemInteraction);
    m_statusItem->show();
}

QString AppShell::statusToolTip() const {
    const auto& downloads = m_services.modelDownloads;
    return (downloads ? downloads->view().tooltip() : std::nullopt).value_or(QStringLiteral("Show or hide Glimmerdeck"));
}

void AppShell::showModelDownloadView() {
    if (m_statusItem) m_statusItem->setToolTip(statusToolTip());
    // A new percent is written into the entry in place, so that an open menu keeps its place; an
    // entry that comes or goes refills the menu.
    const ModelDownloadView& view = m_services.modelDownloads->view();
    if (view.progress && m_modelProgressEntry) m_modelProgressEntry->setText(*view.progress);
    else rebuildStatusMenu();
}

void AppShell::handleStatusItemInteraction(QSystemTrayIcon::ActivationReason reason) {
    // A context click opens the menu (the tray does that); a plain click toggles the window. A double
    // click reaches here as its first click and then as DoubleClick, which must not toggle back.
    if (reason == QSystemTrayIcon::Trigger) m_services.mainWindowCoordinator->toggleMainWindow();
}

void AppShell::rebuildStatusMenu() {
    // clear() leaves the submenus it did not create as actions; they go with the rest.
    qDeleteAll(m_statusMenu.findChildren<QMenu*>(Qt::FindDirectChildrenOnly));
    m_statusMenu.clear();
    ModelDownloadStatus* downloads = m_services.modelDownloads.get();
    const ModelDownloadView view = downloads ? downloads->view() : ModelDownloadView{};
    if (view.progress) {
        m_modelProgressEntry = m_statusMenu.addAction(*view.progress);
        m_modelProgressEntry->setEnabled(false);
        if (view.stoppable) m_statusMenu.addAction(ModelDownloadView::stopLabel, downloads, &ModelDownloadStatus::stopDownload);
        m_statusMenu.addSeparator();
    }
    m_statusMenu.addAction(QStringLiteral("Open Glimmerdeck"), this, &AppShell::openMainWindowFromStatusMenu);
    m_statusMenu.addSeparator();
    if (view.downloadEntry) m_statusMenu.addAction(*view.downloadEntry, downloads, &ModelDownloadStatus::startDownload);
    if (m_services.isOnboardingCompleted()) {
        QAction* settings = m_statusMenu.addAction(QStringLiteral(u"Settings…"), this, &AppShell::openSettingsFromStatusMenu);
        settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    }
    QAction* updates =
        m_statusMenu.addAction(QStringLiteral("Check for Updates"), this, &AppShell::checkForUpdatesFromStatusMenu);
    updates->setEnabled(m_services.updateService->canCheckForUpdates());
    QMenu* showIn = m_statusMenu.addMenu(QStringLiteral("Show in System Tray"));
    QAction* always = showIn->addAction(QStringLiteral("Always"));
    always->setCheckable(true);
    always->setChecked(true);
    always->setEnabled(false);
    QAction* quit = m_statusMenu.addAction(QStringLiteral("Quit"), this, &AppShell::quitFromStatusMenu);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
}

void AppShell::openMainWindowFromStatusMenu() { m_services.mainWindowCoordinator->showMainWindow(); }

void AppShell::openSettingsFromStatusMenu() { m_services.navigationCoordinator->openSettings(); }

void AppShell::checkForUpdatesFromStatusMenu() { m_services.updateService->checkForUpdates(); }

void AppShell::quitFromStatusMenu() { m_services.requestTermination(); }

} // namespace glimmerdeck::app
