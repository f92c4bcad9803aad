/*
 * Fills a folder's menu with naming entries whose handlers call the scene model and its renamer
 * later, so both must still exist when the user picks an entry.
 */
#include "ui/naming/ScreenshotFolderNamingMenu.h"

#include "naming/ScreenshotNamingScope.h"
#include "naming/ScreenshotRenamer.h"
#include "ui/models/MainWindowSceneModel.h"

#include <QAction>
#include <QMenu>

namespace glimmerdeck::ui {

void ScreenshotFolderNamingMenu::addEntries(QMenu& menu, const QUrl& folder, MainWindowSceneModel* scene,
                                            ScreenshotNamingAvailability availability) {
    naming::ScreenshotRenamer* renamer = scene ? scene->renamer() : nullptr;
    if (!renamer) return;

    QAction* rename = menu.addAction(QMenu::tr("Rename Screenshots"));
    rename->setEnabled(!renamer->isApplying());
    // With the action as context object, the connection ends when the menu deletes the action, so
    // the captured pointer is not used after that.
    QObject::connect(renamer, &naming::ScreenshotRenamer::isApplyingChanged, rename,
                     [rename, renamer] { rename->setEnabled(!renamer->isApplying()); });
    QObject::connect(rename, &QAction::triggered, rename, [scene, folder] {
        scene->startScreenshotRenaming(naming::ScreenshotNamingScope::Folder{folder, std::nullopt});
    });

    QAction* automatic = menu.addAction(QMenu::tr("Automatically Name New Screenshots"));
    automatic->setCheckable(true);
    // Set before `toggled` is connected; otherwise showing the stored value would write it back
    // with a new start time.
    automatic->setChecked(renamer->isAutomaticNamingEnabled(folder));
    QObject::connect(automatic, &QAction::toggled, automatic, [scene, renamer, folder](bool enabled) {
        // The time is read at the click, not when the menu was built.
        renamer->setAutomaticNaming(enabled, folder, scene->clock().wallNow());
    });

    ScreenshotNamingAvailabilityView::addMenuRows(menu, availability);
    menu.addSeparator();
}

} // namespace glimmerdeck::ui
