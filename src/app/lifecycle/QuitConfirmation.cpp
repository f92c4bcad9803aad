#include "app/lifecycle/QuitConfirmation.h"

#include <QMessageBox>
#include <QPushButton>

namespace glimmerdeck::app {

namespace {

class MessageBoxQuitConfirmation final : public QuitConfirmation {
public:
    bool confirmQuitWithPendingWork() override {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Screenshots are still being processed"),
                        QStringLiteral("Quitting now pauses processing until Glimmerdeck opens again."));
        QPushButton* keep = box.addButton(QStringLiteral("Keep Processing"), QMessageBox::RejectRole);
        QPushButton* quit = box.addButton(QStringLiteral("Quit Anyway"), QMessageBox::DestructiveRole);
        box.setDefaultButton(keep);
        box.setEscapeButton(keep);
        box.exec();
        return box.clickedButton() == quit;
    }
};

} // namespace

std::shared_ptr<QuitConfirmation> QuitConfirmation::messageBox() {
    return std::make_shared<MessageBoxQuitConfirmation>();
}

} // namespace glimmerdeck::app
