#pragma once

#include "assistant/ConnectionApprovalView.h"

#include <QPointer>

#include <functional>
#include <memory>

namespace glimmerdeck::assistant {

// Shows one connection prompt at a time and guarantees that exactly one of its two actions runs,
// unless the prompt is withdrawn first (then neither). Main thread only.
class ConnectionApprovalWindowController {
public:
    using ApproveAction = std::function<void(bool alwaysTrust)>;
    using DenyAction = std::function<void()>;

    ConnectionApprovalWindowController();
    ~ConnectionApprovalWindowController();
    ConnectionApprovalWindowController(const ConnectionApprovalWindowController&) = delete;
    ConnectionApprovalWindowController& operator=(const ConnectionApprovalWindowController&) = delete;

    // Shows a stay-on-top prompt for the client. A choice closes it first, then runs its action; a
    // close by Escape or the window's close button runs `deny` once.
    void show(const QString& clientName, bool isKnownClient, ApproveAction approve, DenyAction deny);
    // Withdraws the prompt: closes it and runs neither action.
    void dismiss();

    // The prompt on screen, if any.
    ConnectionApprovalView* window() const { return m_window.data(); }

private:
    void windowWillClose();

    QPointer<ConnectionApprovalView> m_window;
    DenyAction m_pendingDeny;
    // Held weakly by the actions of a prompt, which skip the clean-up once the controller is gone.
    std::shared_ptr<ConnectionApprovalWindowController*> m_self;
};

} // namespace glimmerdeck::assistant
