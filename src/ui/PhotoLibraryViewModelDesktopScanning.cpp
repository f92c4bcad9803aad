#include "ui/PhotoLibraryViewModel.h"

namespace glimmerdeck::ui {

// Placeholders until the Desktop scanning lands: no Desktop screenshots.
void PhotoLibraryViewModel::fetchDesktopScreenshots() {}

void PhotoLibraryViewModel::checkForNewDesktopScreenshots() {}

library::ScreenshotSourceSet PhotoLibraryViewModel::fetchDesktopScreenshotSources() { return library::ScreenshotSourceSet(); }

} // namespace glimmerdeck::ui
