#include "app/AppNavigationCoordinator.h"
#include "app/AppShell.h"
#include "app/MainWindowCoordinator.h"
#include "app/StatusIcon.h"
#include "app/UpdateService.h"
#include "logging/AppLogger.h"

namespace glimmerdeck::app {

void AppShell::installStatusItem() {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        AppLogger::info(QStringLiteral("No system tray — the app has no status item"), AppLogger::Category::appLifecycle);
        return;
    }
    m_statusItem = std::make_unique<QSystemTrayIcon>(statusIcon());
    m_statusItem->setToolTip(QStringLiteral("Show or hide Glimmerdeck"));
    // The tray shows the menu on a context click, after aboutToShow has rebuilt it.
    m_statusItem->setContextMenu(&m_statusMenu);
    connect(m_statusItem.get(), &QSystemTrayIcon::activated, this, &AppShell::handleStatusItemInteraction);
    m_statusItem->show();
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
    m_statusMenu.addAction(QStringLiteral("Open Glimmerdeck"), this, &AppShell::openMainWindowFromStatusMenu);
    m_statusMenu.addSeparator();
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
