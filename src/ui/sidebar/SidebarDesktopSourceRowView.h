#pragma once

#include "ui/sidebar/SidebarSwitchRowView.h"

namespace glimmerdeck::ui {

// The switch of the Desktop source: "Desktop" with the desktop computer symbol. It shows whether the
// Desktop is a source now and is disabled while a change of the Desktop source is under way;
// toggleRequested() carries the wanted value.
class SidebarDesktopSourceRowView final : public SidebarSwitchRowView {
    Q_OBJECT

public:
    explicit SidebarDesktopSourceRowView(QWidget* parent = nullptr);

    void setDesktopEnabled(bool enabled) { setOn(enabled); }
    void setRequestingAccess(bool requesting) { setBusy(requesting); }
};

} // namespace glimmerdeck::ui
