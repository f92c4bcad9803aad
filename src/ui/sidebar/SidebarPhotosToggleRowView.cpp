#include "ui/sidebar/SidebarPhotosToggleRowView.h"

namespace glimmerdeck::ui {

SidebarPhotosToggleRowView::SidebarPhotosToggleRowView(QWidget* parent) : SidebarRowButton(insets, parent) {
    setAccessibleName(tr("Use Photos Library"));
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
    look.title = tr("Use Photos Library");
    look.mediumTitle = true;
    look.spinner = m_requesting ? SpinnerPlace::leading : SpinnerPlace::none;
    setLook(std::move(look));
    setEnabled(!m_requesting);
}

} // namespace glimmerdeck::ui
