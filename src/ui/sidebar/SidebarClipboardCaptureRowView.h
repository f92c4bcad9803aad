#pragma once

#include "ui/sidebar/SidebarSwitchRowView.h"

namespace glimmerdeck::ui {

// The switch of the saving of copied images: "Clipboard" with the clipboard symbol. It shows whether
// copied images are being saved and is disabled while a change of that is under way;
// toggleRequested() carries the wanted value.
class SidebarClipboardCaptureRowView final : public SidebarSwitchRowView {
    Q_OBJECT

public:
    explicit SidebarClipboardCaptureRowView(QWidget* parent = nullptr);

    void setCaptureEnabled(bool enabled) { setOn(enabled); }
    void setChanging(bool changing) { setBusy(changing); }
};

} // namespace glimmerdeck::ui
