#pragma once

#include <QDialog>

#include <functional>

class QCheckBox;
class QPushButton;

namespace glimmerdeck::assistant {

// The content of the connection prompt: which client asks, a warning for a client the app does not
// know, what a connected client can do (the clipboard included), the "Always allow this app" checkbox
// (unchecked in every new view) and the two buttons. Return presses "Allow"; Escape and the window's
// close button reject the dialog, which its controller takes as a refusal. Main thread only.
class ConnectionApprovalView final : public QDialog {
public:
    static constexpr int kWidth = 320;

    ConnectionApprovalView(const QString& clientName, bool isKnownClient, std::function<void(bool)> onApprove,
                           std::function<void()> onDeny);

    const QString& clientName() const noexcept { return m_clientName; }
    bool isKnownClient() const noexcept { return m_isKnownClient; }
    bool alwaysTrust() const;
    QCheckBox* alwaysTrustBox() const noexcept { return m_alwaysTrust; }
    QPushButton* allowButton() const noexcept { return m_allow; }
    QPushButton* denyButton() const noexcept { return m_deny; }

private:
    QString m_clientName;
    bool m_isKnownClient;
    QCheckBox* m_alwaysTrust;
    QPushButton* m_allow;
    QPushButton* m_deny;
};

} // namespace glimmerdeck::assistant
