/*
 * Fills the shared switch row with the clipboard symbol and its texts; the switch's behaviour
 * comes from the base class.
 */
#include "ui/sidebar/SidebarClipboardCaptureRowView.h"

namespace glimmerdeck::ui {

SidebarClipboardCaptureRowView::SidebarClipboardCaptureRowView(QWidget* parent)
    : SidebarSwitchRowView(SystemSymbol::documentOnClipboard, tr("Clipboard"),
                           tr("Save future clipboard images locally. Existing clipboard history is not imported."),
                           parent) {
    // Read aloud, the visible title "Clipboard" would not say what the switch does.
    setAccessibleName(tr("Save clipboard images"));
    setAccessibleDescription(tr("Saves new image copies only. Existing clipboard history is not imported."));
}

} // namespace glimmerdeck::ui
