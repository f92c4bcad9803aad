#include "ui/PhotoLibraryViewModel.h"

namespace glimmerdeck::ui {

// Placeholders until the folder watching lands: no capture, no automatic naming.
void PhotoLibraryViewModel::startActiveWindowCapture() {}

bool PhotoLibraryViewModel::isAutomaticNamingEnabled(const QUrl&) const { return false; }

QCoro::Task<> PhotoLibraryViewModel::nameNewScreenshots(library::ScreenshotSourceSet, QUrl, std::function<bool()>,
                                                        std::function<bool(const library::ScreenshotSource&)>) {
    co_return;
}

} // namespace glimmerdeck::ui
