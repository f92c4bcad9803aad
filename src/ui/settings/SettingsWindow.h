#pragma once

#include "ui/settings/SettingsView.h"

#include <QWidget>

namespace glimmerdeck::ui {

// The Settings window: a top-level window around the settings view that takes the size of the
// selected tab and cannot be resized otherwise. Closing it only hides it, so one window serves every
// opening. Alerts are window-modal on it unless the dependencies bring their own presenter. Main thread.
class SettingsWindow final : public QWidget {
    Q_OBJECT

public:
    explicit SettingsWindow(SettingsView::Dependencies dependencies, QWidget* parent = nullptr);
    ~SettingsWindow() override;

    SettingsView& view() const { return *m_view; }
    // Shows the window, or brings it to the front when it is open already.
    void present();

private:
    SettingsView* m_view = nullptr;
};

} // namespace glimmerdeck::ui
