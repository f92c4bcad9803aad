/*
 * Fills the shared switch row with the desktop symbol and its texts; the switch's behaviour comes
 * from the base class.
 */
#include "ui/sidebar/SidebarDesktopSourceRowView.h"

namespace glimmerdeck::ui {

SidebarDesktopSourceRowView::SidebarDesktopSourceRowView(QWidget* parent)
    : SidebarSwitchRowView(SystemSymbol::desktopComputer, tr("Desktop"),
                           tr("Include Desktop screenshots and move loose screenshots into Desktop/Screenshots when "
                              "enabled."),
                           parent) {
    // Read aloud, "Desktop" alone would not say what is switched.
    setAccessibleName(tr("Use and organize Desktop screenshots"));
}

} // namespace glimmerdeck::ui
