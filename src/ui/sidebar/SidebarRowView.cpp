/*
 * Turns a row's content into the look its base class draws and the name assistive technology
 * reads; apply() rebuilds both whole, at construction and whenever setContent() gets something
 * different.
 */
#include "ui/sidebar/SidebarRowView.h"

namespace glimmerdeck::ui {

SidebarRowView::SidebarRowView(QWidget* parent) : SidebarRowButton(insets, parent) { apply(); }

void SidebarRowView::setContent(const Content& content) {
    if (content == m_content) return;
    m_content = content;
    apply();
}

void SidebarRowView::apply() {
    Look look;
    look.hasSymbolSlot = m_content.icon.has_value();
    // A name without a symbol still keeps its slot, because hasSymbolSlot looks only at whether an
    // icon was asked for.
    look.symbol = m_content.icon ? systemSymbolNamed(*m_content.icon) : std::nullopt;
    look.title = m_content.title;
    look.count = m_content.count;
    look.isSelected = m_content.isSelected;
    look.spinner = m_content.isLoading ? SpinnerPlace::trailing : SpinnerPlace::none;
    look.toolTip = m_content.toolTip;
    look.isUnavailable = m_content.isUnavailable;
    setLook(std::move(look));
    setAccessibleName(m_content.count
                          ? tr("%1, %2").arg(m_content.title, sidebarRowStyle::countText(*m_content.count))
                          : m_content.title);
}

} // namespace glimmerdeck::ui
