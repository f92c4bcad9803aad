#pragma once

#include "app/windows/AssistantConnectionSheetPresenter.h"
#include "logging/SupportActions.h"
#include "ui/actions/ConfirmationPresenter.h"
#include "ui/settings/SettingsWindow.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace glimmerdeck::app {

class GlobalHotKeyService;
class UpdateService;

// The app's one Settings window over the long-lived services: made at the first opening, raised on
// every later one. Its shortcut row follows the hot-key service, its update rows the update
// service, its Assistants tab shows the same install panels as the connection sheet, and confirming
// the deletion hands over to the shell's complete reset. Main thread only.
class SettingsWindowPresenter final : public QObject {
    Q_OBJECT

public:
    struct Dependencies {
        // Required, outliving the presenter.
        GlobalHotKeyService* hotKeys = nullptr;
        UpdateService* updates = nullptr;
        // The shell's complete reset: stops the live services, erases the data and quits.
        std::function<void()> startCompleteReset;
        // The services and look of the two install panels.
        AssistantConnectionSheetPresenter::Dependencies assistants;
        SupportActions supportActions;
        std::function<QString()> logsDirectory;
        // None: window-modal message boxes on the Settings window.
        std::shared_ptr<ui::ConfirmationPresenter> confirmations;
        std::function<void()> beep;
    };

    explicit SettingsWindowPresenter(Dependencies dependencies, QObject* parent = nullptr);
    ~SettingsWindowPresenter() override;

    // Shows the window, or brings it to the front.
    void show();
    // The window once it was opened.
    ui::SettingsWindow* window() const { return m_window; }

    // The shortcut row's hooks over the service: recording mode, suspension and replacement.
    static ui::SettingsView::HotKeyActions hotKeyActions(GlobalHotKeyService* hotKeys);
    // Has `view` show the service's shortcut and failure line now and after every change.
    static void followHotKeys(ui::SettingsView* view, GlobalHotKeyService* hotKeys);

private:
    ui::SettingsWindow* makeWindow();

    Dependencies m_dependencies;
    QPointer<ui::SettingsWindow> m_window;
};

} // namespace glimmerdeck::app
