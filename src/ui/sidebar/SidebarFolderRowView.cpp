/*
 * Translates a folder's content into the look of the shared row button, once on construction and
 * again whenever the content differs.
 */
#include "ui/sidebar/SidebarFolderRowView.h"

namespace glimmerdeck::ui {

// apply() runs here because setContent() with a default content returns early and would leave the
// row without its look.
SidebarFolderRowView::SidebarFolderRowView(QWidget* parent) : SidebarRowButton(insets, parent) { apply(); }

void SidebarFolderRowView::setContent(const Content& content) {
    if (content == m_content) return;
    m_content = content;
    apply();
}

void SidebarFolderRowView::apply() {
    Look look;
    look.hasSymbolSlot = true;
    look.symbol = SystemSymbol::folder;
    look.title = m_content.folderName;
    look.titleElision = Qt::ElideMiddle;
    look.count = m_content.count;
    look.isSelected = m_content.isSelected;
    look.spacerMinimum = 0;
    look.paddingTakesClicks = false;
    look.isUnavailable = m_content.isUnavailable;
    look.toolTip = m_content.toolTip;
    setLook(std::move(look));
    setAccessibleName(tr("Open folder %1").arg(m_content.folderName));
}

} // namespace glimmerdeck::ui
