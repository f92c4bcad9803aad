#include "core/AppPaths.h"
#include "sources/ClipboardWorker.h"

#include <QApplication>
#include <QLabel>

#include <cstdio>

int main(int argc, char** argv) {
    // A clipboard worker started by the app runs nothing else of it.
    if (glimmerdeck::sources::runClipboardWorkerIfRequested(argc, argv)) return 0;
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("qvx"));
    QApplication::setApplicationName(QStringLiteral("Glimmerdeck"));

    const auto paths = glimmerdeck::AppPaths::fromEnvironment();
    // The library, search and assistant services are not wired into this window yet; it says so.
    QLabel window(QStringLiteral("Glimmerdeck\n\nThe screenshot library is not available in this build yet.\n"
                                 "Data folder: %1")
                      .arg(paths.dataDir()));
    window.setAlignment(Qt::AlignCenter);
    window.setMinimumSize(480, 240);
    window.setWindowTitle(QStringLiteral("Glimmerdeck"));
    window.show();
    return app.exec();
}
