#pragma once

#include "library/ViewMode.h"

namespace glimmerdeck {
class Settings;
}

namespace glimmerdeck::ui {

// The main window's view mode as kept under "SelectedViewMode": "recent", "allScreenshots" or
// "photosLibrary"; a folder is never restored.
library::ViewMode restoreViewModeFromDefaults(const Settings& settings);
// A folder mode is written as "allScreenshots".
void saveViewModeToDefaults(const library::ViewMode& mode, Settings& settings);

} // namespace glimmerdeck::ui
