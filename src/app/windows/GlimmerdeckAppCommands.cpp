#include "app/windows/GlimmerdeckAppCommands.h"

#include "app/desktop/UpdateService.h"
#include "logging/AppLogger.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>

namespace glimmerdeck::app {

GlimmerdeckAppCommands* GlimmerdeckAppCommands::install(QMenuBar& menuBar, Dependencies dependencies) {
    return new GlimmerdeckAppCommands(menuBar, std::move(dependencies));
}

GlimmerdeckAppCommands::GlimmerdeckAppCommands(QMenuBar& menuBar, Dependencies dependencies)
    : QObject(&menuBar), m_dependencies(std::move(dependencies)) {
    UpdateService& updates = *m_dependencies.updateService;
    QMenu* app = menuBar.addMenu(tr("&Glimmerdeck"));
    app->setObjectName(QStringLiteral("appMenu"));

    QAction* about = app->addAction(tr("About Glimmerdeck"));
    connect(about, &QAction::triggered, this, [this, &menuBar] {
        QMessageBox::about(menuBar.window(), tr("About Glimmerdeck"),
                           tr("Glimmerdeck") + QStringLiteral("\n") + tr("Version %1").arg(m_dependencies.version));
    });
    QAction* whatsNew = app->addAction(QStringLiteral("What\u2019s New"));
    connect(whatsNew, &QAction::triggered, this, [this] {
        if (!m_dependencies.releaseNotesURL.isValid() || m_dependencies.releaseNotesURL.isEmpty()) {
            AppLogger::info(QStringLiteral("No release notes address is set"), AppLogger::Category::appLifecycle);
            return;
        }
        m_dependencies.openURL(m_dependencies.releaseNotesURL);
    });
    QAction* check = app->addAction(tr("Check for Updates"));
    check->setEnabled(updates.canCheckForUpdates());
    connect(&updates, &UpdateService::canCheckForUpdatesChanged, check,
            [check, &updates] { check->setEnabled(updates.canCheckForUpdates()); });
    connect(check, &QAction::triggered, &updates, &UpdateService::checkForUpdates);
    QAction* automatic = app->addAction(tr("Automatically Check for Updates"));
    automatic->setCheckable(true);
    // Without an updater there is nothing to check automatically (Settings says why).
    const bool hasUpdater = !updates.unavailableReason().has_value();
    automatic->setEnabled(hasUpdater);
    automatic->setChecked(hasUpdater && updates.automaticallyChecksForUpdates());
    connect(&updates, &UpdateService::automaticallyChecksForUpdatesChanged, automatic, [automatic, &updates] {
        automatic->setChecked(!updates.unavailableReason() && updates.automaticallyChecksForUpdates());
    });
    connect(automatic, &QAction::toggled, &updates, &UpdateService::setAutomaticallyChecksForUpdates);

    if (m_dependencies.openSettings) {
        app->addSeparator();
        QAction* settings = app->addAction(QStringLiteral("Settings\u2026"));
        settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
        connect(settings, &QAction::triggered, this, [this] {
            if (m_dependencies.isOnboardingCompleted()) m_dependencies.openSettings();
        });
        // Offered from the moment set-up completes, without a restart.
        const auto follow = [this, settings] { settings->setVisible(m_dependencies.isOnboardingCompleted()); };
        connect(app, &QMenu::aboutToShow, settings, follow);
        // A hidden action's shortcut is off too: Ctrl+, works from the moment set-up completes.
        if (m_dependencies.observeOnboardingCompleted) m_dependencies.observeOnboardingCompleted(settings, follow);
        follow();
    }

    app->addSeparator();
    QAction* quit = app->addAction(tr("Quit Glimmerdeck"));
    // The keys themselves, not the platform theme's standard ones: a theme with a Windows-like key scheme
    // (qt6ct's default) has no Quit key at all.
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // The window may be hidden or another one in front: the key works wherever the app has focus.
    quit->setShortcutContext(Qt::ApplicationShortcut);
    connect(quit, &QAction::triggered, this, [this] { m_dependencies.quit(); });

    QMenu* file = menuBar.addMenu(tr("&File"));
    file->setObjectName(QStringLiteral("fileMenu"));
    QAction* open = file->addAction(tr("Open Glimmerdeck"));
    open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    connect(open, &QAction::triggered, this, [this] { m_dependencies.showMainWindow(); });
}

} // namespace glimmerdeck::app
