/*
 * Opens each alert as a message box without blocking and hands the pressed button's index to the
 * caller's callback once the box finishes. The box is released from m_current before that callback
 * runs, so the callback can itself present another alert.
 */
#include "ui/actions/MessageBoxConfirmationPresenter.h"

#include "ui/actions/AlertMessageBox.h"

namespace glimmerdeck::ui {

MessageBoxConfirmationPresenter::MessageBoxConfirmationPresenter(QWidget* owner) : m_owner(owner) {}

void MessageBoxConfirmationPresenter::present(Alert alert, Answer answered) {
    if (!m_owner) return;
    const AlertMessageBox alertBox(m_owner->window(), {.title = alert.title,
                                                       .informativeText = alert.informativeText,
                                                       .buttons = alert.buttons,
                                                       .defaultButton = alert.defaultButton,
                                                       .cancelButton = alert.cancelButton});
    QMessageBox* box = alertBox.box();
    m_current = box;
    QObject::connect(box, &QDialog::finished, box, [this, alertBox, answered = std::move(answered)] {
        QMessageBox* box = alertBox.box();
        const int chosen = alertBox.chosenButton();
        // A second alert presented while this box was open has taken over m_current, and clearing
        // it then would lose the newer box.
        if (m_current == box) m_current = nullptr;
        box->deleteLater();
        if (answered) answered(chosen);
    });
    box->open();
}

} // namespace glimmerdeck::ui
