#include "app/AppCommandRouter.h"
#include "app/AppNavigationCoordinator.h"
#include "app/OpenURLHandling.h"
#include "app/SingleInstance.h"
#include "core/AppPaths.h"
#include "sources/ClipboardWorker.h"

#include <QApplication>
#include <QLabel>

#include <cstdio>

using namespace glimmerdeck;

int main(int argc, char** argv) {
    // A clipboard worker started by the app runs nothing else of it.
    if (sources::runClipboardWorkerIfRequested(argc, argv)) return 0;
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("qvx"));
    QApplication::setApplicationName(QStringLiteral("Glimmerdeck"));

    const auto paths = AppPaths::fromEnvironment();
    // Links given on the command line (the desktop entry passes deep links here) go to the running
    // app when there is one; this start then ends.
    const QStringList urls = QApplication::arguments().mid(1);
    app::SingleInstance instance(paths.privateTempDir());
    try {
        if (instance.claimOrForward(urls) == app::SingleInstance::Role::forwarded) return 0;
    } catch (const app::SingleInstanceError& error) {
        std::fprintf(stderr, "Glimmerdeck: %s\n", qPrintable(error.description()));
        return 1;
    }

    // The library, search and assistant services are not wired into this window yet; it says so.
    QLabel window(QStringLiteral("Glimmerdeck\n\nThe screenshot library is not available in this build yet.\n"
                                 "Data folder: %1")
                      .arg(paths.dataDir()));
    window.setAlignment(Qt::AlignCenter);
    window.setMinimumSize(480, 240);
    window.setWindowTitle(QStringLiteral("Glimmerdeck"));
    const auto showMainWindow = [&window] {
        window.showNormal();
        window.raise();
        window.activateWindow();
    };

    app::AppCommandRouter router;
    app::AppNavigationCoordinator navigation({
        .appCommandRouter = &router,
        // Onboarding and Settings are not part of this build yet.
        .isOnboardingCompleted = [] { return false; },
        .showMainWindow = showMainWindow,
        .openSettingsAction = [] { return std::function<void()>(); },
        .showSettingsWindow = [] {},
    });
    QObject::connect(&instance, &app::SingleInstance::showRequested, &window, showMainWindow);
    QObject::connect(&instance, &app::SingleInstance::openURLRequested, &window,
                     [&navigation](const QUrl& url) { app::handleOpenURL(navigation, url); });

    window.show();
    for (const QString& url : urls) app::handleOpenURL(navigation, QUrl(url));
    return app.exec();
}
