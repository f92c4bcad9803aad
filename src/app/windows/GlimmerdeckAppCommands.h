#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QMenuBar;

namespace glimmerdeck::app {

class UpdateService;

// The app's own menu commands in a window's menu bar: a "Glimmerdeck" menu with About, "What’s New",
// the update checks, "Settings…" (only once set-up is complete) and "Quit Glimmerdeck" (Ctrl+Q, from
// anywhere in the app, through the quit road), and a "File" menu with "Open Glimmerdeck" (Ctrl+N).
// Main thread.
class GlimmerdeckAppCommands final : public QObject {
    Q_OBJECT

public:
    struct Dependencies {
        std::function<void()> showMainWindow;
        std::function<void(const QUrl&)> openURL;
        // Required, outliving the commands.
        UpdateService* updateService = nullptr;
        std::function<bool()> isOnboardingCompleted;
        // None while the app has no Settings window: the item is left out.
        std::function<void()> openSettings;
        // Calls `changed` for as long as `context` lives whenever set-up completes or starts again, so
        // that "Settings…" and its shortcut follow at once; none: the item follows when the menu opens.
        std::function<void(QObject* context, std::function<void()> changed)> observeOnboardingCompleted;
        // A person's request to quit.
        std::function<void()> quit;
        // The release notes; an empty address makes "What’s New" do nothing.
        QUrl releaseNotesURL;
        // "<version> (<build>)", for About.
        QString version;
    };

    // Adds the menus to `menuBar`, whose child the commands become.
    static GlimmerdeckAppCommands* install(QMenuBar& menuBar, Dependencies dependencies);

private:
    GlimmerdeckAppCommands(QMenuBar& menuBar, Dependencies dependencies);

    Dependencies m_dependencies;
};

} // namespace glimmerdeck::app
