#pragma once

#include <QObject>

class QMenuBar;

namespace glimmerdeck::ui {
class AppCommandRouter;
}

namespace glimmerdeck::app {

// The "Library" menu: its items act through the window commands of the app's router, which each
// window runs. Refresh has Ctrl+R; Escape and Delete are only shown here, since their keys belong to
// the gallery and the detail panel (a window-wide Delete would fire while a person edits the search).
// Main thread.
class GlimmerdeckLibraryCommands final : public QObject {
    Q_OBJECT

public:
    // Adds the menu to `menuBar`, whose child the commands become; `router` outlives them.
    static GlimmerdeckLibraryCommands* install(QMenuBar& menuBar, ui::AppCommandRouter& router);

private:
    GlimmerdeckLibraryCommands(QMenuBar& menuBar, ui::AppCommandRouter& router);
};

} // namespace glimmerdeck::app
