/*
 * Shows an alert as a window-modal box and reports the pressed button by index through a callback.
 * The call returns once the box is open; the answer arrives later, when the box finishes. Without
 * an owner nothing is shown and the callback is not called.
 */
#include "ui/MessageBoxConfirmationPresenter.h"

#include <QMessageBox>
#include <QPushButton>

namespace glimmerdeck::ui {

MessageBoxConfirmationPresenter::MessageBoxConfirmationPresenter(QWidget* owner) : m_owner(owner) {}

void MessageBoxConfirmationPresenter::present(Alert alert, Answer answered) {
    if (!m_owner) return;
    auto* box = new QMessageBox(m_owner->window());
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    // Also the title, for desktops that attach dialogs without a title bar.
    box->setWindowTitle(alert.title);
    box->setTextFormat(Qt::RichText);
    // The text is rich text, so the title is escaped; a title containing "<b>" would otherwise be
    // read as markup.
    box->setText(QStringLiteral("<b>%1</b>").arg(alert.title.toHtmlEscaped()));
    box->setInformativeText(alert.informativeText);
    const QStringList names = alert.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : alert.buttons;
    QList<QAbstractButton*> buttons;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const bool cancels = i == alert.cancelButton;
        QPushButton* button = box->addButton(names[i], i == 0 ? QMessageBox::AcceptRole
                                                              : (cancels ? QMessageBox::RejectRole : QMessageBox::ActionRole));
        button->setAccessibleName(names[i]);
        if (cancels) box->setEscapeButton(button);
        buttons.append(button);
    }
    // An index outside the list falls back to the first button, which exists because an empty list
    // became "OK".
    box->setDefaultButton(static_cast<QPushButton*>(buttons.value(alert.defaultButton, buttons.first())));
    m_current = box;
    QObject::connect(box, &QDialog::finished, box, [this, box, buttons, answered = std::move(answered)] {
        const int chosen = int(buttons.indexOf(box->clickedButton()));
        // Cleared before the callback runs, so the callback may present another alert, and only if
        // no later box has taken the place.
        if (m_current == box) m_current = nullptr;
        box->deleteLater();
        if (answered) answered(chosen);
    });
    box->open();
}

} // namespace glimmerdeck::ui
