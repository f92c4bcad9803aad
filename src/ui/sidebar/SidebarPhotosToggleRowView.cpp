/*
 * Builds the row's whole Look from three stored fields. Each setter returns early when nothing
 * changed, which setLook() expects of its caller, and otherwise stores the value and runs apply().
 */
#include "ui/sidebar/SidebarPhotosToggleRowView.h"

namespace glimmerdeck::ui {

SidebarPhotosToggleRowView::SidebarPhotosToggleRowView(QWidget* parent) : SidebarRowButton(insets, parent) { apply(); }

void SidebarPhotosToggleRowView::setFolder(const QString& name, const QString& place) {
    if (name == m_folderName && place == m_folderPlace) return;
    m_folderName = name;
    m_folderPlace = place;
    apply();
}

void SidebarPhotosToggleRowView::setRequesting(bool requesting) {
    if (requesting == m_requesting) return;
    m_requesting = requesting;
    apply();
}

void SidebarPhotosToggleRowView::apply() {
    Look look;
    look.hasSymbolSlot = true;
    look.symbol = SystemSymbol::plusCircle;
    look.title = tr("Use %1 Folder").arg(m_folderName);
    // Has to come before setLook(), which moves the title out of `look`.
    setAccessibleName(look.title);
    look.mediumTitle = true;
    look.toolTip = m_folderPlace;
    look.spinner = m_requesting ? SpinnerPlace::leading : SpinnerPlace::none;
    setLook(std::move(look));
    setEnabled(!m_requesting);
}

} // namespace glimmerdeck::ui
