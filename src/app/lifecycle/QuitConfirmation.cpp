/*
 * Implements the quit question as a QMessageBox, hidden in an unnamed namespace so that callers
 * get it only through QuitConfirmation::messageBox().
 */
#include "app/lifecycle/QuitConfirmation.h"

#include <QMessageBox>
#include <QPushButton>

namespace glimmerdeck::app {

namespace {

class MessageBoxQuitConfirmation final : public QuitConfirmation {
public:
    static inline const QString message = QStringLiteral("Glimmerdeck is still processing screenshots");
    static inline const QString informativeText =
        QStringLiteral("Search already works, but some screenshots may not appear until processing finishes. If you "
                       "quit now, completed work will be saved and the remaining screenshots will resume "
                       "automatically the next time you open Glimmerdeck.");

    // Blocks in exec(), which runs a nested event loop: timers, signals and further quit requests
    // are still delivered before this returns.
    bool confirmQuitWithPendingWork() override {
        QMessageBox box;
        box.setIcon(QMessageBox::Warning);
        box.setWindowTitle(message);
        box.setText(message);
        box.setInformativeText(informativeText);
        QPushButton* keep = box.addButton(QStringLiteral("Keep Processing"), QMessageBox::RejectRole);
        QPushButton* quit = box.addButton(QStringLiteral("Quit Anyway"), QMessageBox::DestructiveRole);
        box.setDefaultButton(keep);
        // Pressing Escape or closing the box therefore counts as "Keep Processing".
        box.setEscapeButton(keep);
        box.exec();
        // The box owns both buttons, so the pointers are compared while it is still alive.
        // Whatever was not a click on `quit` answers false.
        return box.clickedButton() == quit;
    }
};

} // namespace

std::shared_ptr<QuitConfirmation> QuitConfirmation::messageBox() {
    return std::make_shared<MessageBoxQuitConfirmation>();
}

} // namespace glimmerdeck::app
