/*
 * Builds a message box and keeps its buttons in the given order, so the pressed one can be turned
 * back into an index. It neither opens nor deletes the box; that is left to the user of the class.
 */
#include "ui/actions/AlertMessageBox.h"

#include <QPushButton>

namespace glimmerdeck::ui {

AlertMessageBox::AlertMessageBox(QWidget* parent, const Content& content) : m_box(new QMessageBox(parent)) {
    m_box->setWindowModality(Qt::WindowModal);
    m_box->setIcon(content.icon);
    // Also the title, for desktops that attach dialogs without a title bar.
    m_box->setWindowTitle(content.title);
    m_box->setTextFormat(Qt::RichText);
    m_box->setText(QStringLiteral("<b>%1</b>").arg(content.title.toHtmlEscaped()));
    m_box->setInformativeText(content.informativeText);
    const QStringList names = content.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : content.buttons;
    for (qsizetype i = 0; i < names.size(); ++i) {
        // With the buttons "Delete" and "Cancel" and cancelButton 1, "Delete" accepts while
        // "Cancel" rejects and takes Escape. With -1 no index matches.
        const bool cancels = i == content.cancelButton;
        QPushButton* button = m_box->addButton(
            names[i], i == 0 ? QMessageBox::AcceptRole : (cancels ? QMessageBox::RejectRole : QMessageBox::ActionRole));
        button->setAccessibleName(names[i]);
        if (cancels) m_box->setEscapeButton(button);
        m_buttons.append(button);
    }
    m_box->setDefaultButton(static_cast<QPushButton*>(m_buttons.value(content.defaultButton, m_buttons.first())));
}

// Reads the box itself, so it must be called before the box is deleted.
int AlertMessageBox::chosenButton() const { return int(m_buttons.indexOf(m_box->clickedButton())); }

} // namespace glimmerdeck::ui
