#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace glimmerdeck::assistant {

// The alerts and file panels of a client configuration flow, all attached to one window. Each call
// returns when the user has answered; the flow waits on the main thread meanwhile. The live form is
// ui::ConfigurationPromptDialogs; tests script the answers.
class ConfigurationPrompts {
public:
    enum class AlertStyle { warning, critical };

    struct Alert {
        QString message;
        QString informativeText;
        AlertStyle style = AlertStyle::warning;
        // In order, the first being the default; empty for the single "OK".
        QStringList buttons;
    };

    struct FilePanel {
        QString message;
        // The accepting button's text.
        QString prompt;
        // The only files offered, as a name filter ("JSON (*.json)").
        QString nameFilter;
        QString startFolder;
        // The proposed name (save panels).
        QString fileName;
        bool canCreateFolders = false;
        bool showsHiddenFiles = false;
    };

    virtual ~ConfigurationPrompts() = default;

    // Brings the app and the window to the front before a question.
    virtual void bringToFront() = 0;
    // The index of the chosen button in `buttons` (0 for the single "OK"); -1 when it was dismissed
    // without a button.
    virtual QCoro::Task<int> showAlert(Alert alert) = 0;
    // The path the user chose to save to; none when cancelled.
    virtual QCoro::Task<std::optional<QString>> chooseSaveLocation(FilePanel panel) = 0;
    // The existing file the user chose; none when cancelled.
    virtual QCoro::Task<std::optional<QString>> chooseExistingFile(FilePanel panel) = 0;
};

} // namespace glimmerdeck::assistant
