#pragma once

#include "ui/actions/ConfirmationPresenter.h"

#include <QPointer>
#include <QWidget>

class QMessageBox;

namespace glimmerdeck::ui {

// Each alert as a window-modal warning message box on the window of `owner` (read when the alert is
// shown), the title in bold with the informative text below it. An alert asked for once the owner has
// gone is never answered. The presenter outlives its boxes (they answer through it). Main thread.
class MessageBoxConfirmationPresenter final : public ConfirmationPresenter {
public:
    explicit MessageBoxConfirmationPresenter(QWidget* owner);

    void present(Alert alert, Answer answered) override;

    // The box on screen, until it is answered.
    QMessageBox* currentBox() const { return m_current; }

private:
    QPointer<QWidget> m_owner;
    QPointer<QMessageBox> m_current;
};

} // namespace glimmerdeck::ui
