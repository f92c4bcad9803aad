/*
 * Builds one menu of three items; triggering an item publishes a fixed command on the router, so
 * the items do no work of their own. The object is made as a child of the menu bar and goes away
 * with it, which is why install can return a plain pointer.
 */
#include "app/windows/GlimmerdeckLibraryCommands.h"

#include "ui/models/AppCommandRouter.h"
#include "ui/models/MainWindowCommand.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace glimmerdeck::app {

GlimmerdeckLibraryCommands* GlimmerdeckLibraryCommands::install(QMenuBar& menuBar, ui::AppCommandRouter& router) {
    return new GlimmerdeckLibraryCommands(menuBar, router);
}

GlimmerdeckLibraryCommands::GlimmerdeckLibraryCommands(QMenuBar& menuBar, ui::AppCommandRouter& router)
    : QObject(&menuBar) {
    QMenu* library = menuBar.addMenu(tr("&Library"));
    library->setObjectName(QStringLiteral("libraryMenu"));
    const auto add = [library, &router](const QString& title, QKeySequence keys, ui::MainWindowCommand command,
                                        Qt::ShortcutContext context) {
        QAction* action = library->addAction(title);
        action->setShortcut(keys);
        action->setShortcutContext(context);
        // The command is copied into the lambda, but the router is held by reference. With the
        // router as the context object, Qt drops the connection when the router is destroyed, so
        // the reference is not used after that.
        QObject::connect(action, &QAction::triggered, &router, [&router, command] { router.publish(command); });
    };
    add(tr("Refresh Visible Screenshots"), QKeySequence(Qt::CTRL | Qt::Key_R),
        ui::MainWindowCommand::refreshVisibleScreenshots(), Qt::WindowShortcut);
    library->addSeparator();
    // Active only while the menu itself has the focus: the keys stay the gallery's and the panel's.
    add(tr("Deselect Screenshots or Close Panel"), QKeySequence(Qt::Key_Escape),
        ui::MainWindowCommand::cancelCurrentContext(), Qt::WidgetShortcut);
    add(tr("Delete Selection or Open Screenshot"), QKeySequence(Qt::Key_Delete),
        ui::MainWindowCommand::deleteCurrentContext(), Qt::WidgetShortcut);
}

} // namespace glimmerdeck::app
