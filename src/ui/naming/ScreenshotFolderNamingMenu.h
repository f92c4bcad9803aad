#pragma once

#include "ui/naming/ScreenshotNamingAvailabilityView.h"

#include <QUrl>

class QMenu;

namespace glimmerdeck::ui {

class MainWindowSceneModel;

// The naming entries of one watched folder's menu, in order: "Rename Screenshots" for the whole folder
// (off while a naming run applies, also in a menu already open), the "Automatically Name New
// Screenshots" switch as the renamer stores it when the entries are added, the naming availability
// rows and a divider. Main thread only.
class ScreenshotFolderNamingMenu {
public:
    // Appends the entries to `menu`, which owns them; nothing without a scene model that has a renamer.
    // The scene model outlives the menu.
    static void addEntries(QMenu& menu, const QUrl& folder, MainWindowSceneModel* scene,
                           ScreenshotNamingAvailability availability = ScreenshotNamingAvailability::deviceNotEligible);
};

} // namespace glimmerdeck::ui
