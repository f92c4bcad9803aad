/*
 * Runs the connection prompt and routes its outcome to the caller's actions. m_pendingDeny holds
 * the refusal owed if the window closes without a choice; dismiss() clears it before closing,
 * whereas windowWillClose() takes it and runs it.
 */
#include "assistant/ConnectionApprovalWindowController.h"

#include <QGuiApplication>
#include <QScreen>

namespace glimmerdeck::assistant {

ConnectionApprovalWindowController::ConnectionApprovalWindowController()
    : m_self(std::make_shared<ConnectionApprovalWindowController*>(this)) {}

ConnectionApprovalWindowController::~ConnectionApprovalWindowController() {
    m_pendingDeny = nullptr;
    if (m_window) delete m_window.data();
}

void ConnectionApprovalWindowController::show(const QString& clientName, bool isKnownClient, ApproveAction approve,
                                              DenyAction deny) {
    m_pendingDeny = deny;
    const std::weak_ptr<ConnectionApprovalWindowController*> weakSelf = m_self;
    auto approveWrapper = [weakSelf, approve = std::move(approve)](bool alwaysTrust) {
        // Closing first empties m_pendingDeny, so the resulting finished signal cannot also run
        // the refusal. The window's deletion is deferred to the event loop, which keeps this
        // lambda and its action alive for the call below.
        if (const auto self = weakSelf.lock()) (*self)->dismiss();
        approve(alwaysTrust);
    };
    auto denyWrapper = [weakSelf, deny = std::move(deny)] {
        if (const auto self = weakSelf.lock()) (*self)->dismiss();
        deny();
    };
    auto* window = new ConnectionApprovalView(clientName, isKnownClient, std::move(approveWrapper), std::move(denyWrapper));
    window->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(window, &QDialog::finished, window, [weakSelf, window] {
        const auto self = weakSelf.lock();
        // Ignores a finished signal from a window that is no longer the current one.
        if (self && (*self)->m_window == window) (*self)->windowWillClose();
    });
    m_window = window;
    window->show();
    // Placed after show(), once the layout has set the size. On a 1920-wide area starting at 0, a
    // 320-wide window gets x = 800.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect visible = screen->availableGeometry();
        window->move(visible.x() + (visible.width() - window->width()) / 2,
                     visible.y() + (visible.height() - window->height()) / 2);
    }
    window->raise();
    window->activateWindow();
}

void ConnectionApprovalWindowController::dismiss() {
    m_pendingDeny = nullptr;
    // A local copy is used because close() reaches windowWillClose(), which clears m_window.
    if (const QPointer<ConnectionApprovalView> window = m_window) {
        window->close();
    }
    m_window.clear();
}

void ConnectionApprovalWindowController::windowWillClose() {
    // Moved out and run last, so an action that shows a new prompt does not have its state cleared
    // afterwards.
    const DenyAction pending = std::move(m_pendingDeny);
    m_pendingDeny = nullptr;
    m_window.clear();
    if (pending) pending();
}

} // namespace glimmerdeck::assistant
