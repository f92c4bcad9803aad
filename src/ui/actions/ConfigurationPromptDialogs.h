#pragma once

#include "assistant/ConfigurationPrompts.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QDialog;

namespace glimmerdeck::ui {

// The prompts of a client configuration flow as window-modal dialogs on one window: alerts are
// message boxes, panels are the file dialog with the panel's single name filter. A prompt asked after
// the window has gone answers at once as dismissed. Main thread.
class ConfigurationPromptDialogs final : public assistant::ConfigurationPrompts {
public:
    explicit ConfigurationPromptDialogs(QWidget* window);
    ~ConfigurationPromptDialogs() override;

    // The prompts on the application's active window, else on `mainWindow`; none when that window is
    // missing or not visible.
    static std::unique_ptr<assistant::ConfigurationPrompts> forKeyOrMainWindow(QWidget* mainWindow);

    void bringToFront() override;
    QCoro::Task<int> showAlert(Alert alert) override;
    QCoro::Task<std::optional<QString>> chooseSaveLocation(FilePanel panel) override;
    QCoro::Task<std::optional<QString>> chooseExistingFile(FilePanel panel) override;

    // The dialog on screen while a prompt waits.
    QDialog* currentDialog() const { return m_current; }

private:
    QCoro::Task<std::optional<QString>> chooseFile(FilePanel panel, bool saving);

    QPointer<QWidget> m_window;
    QPointer<QDialog> m_current;
};

} // namespace glimmerdeck::ui
