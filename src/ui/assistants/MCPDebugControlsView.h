#pragma once

#include "assistant/ServerController.h"
#include "core/Clock.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QMessageBox;

namespace glimmerdeck::ui {

class ControlButton;
class MCPDebugCard;
class MCPDebugStatusDot;

// The overview tab of the assistant connection sheet: whether the server runs and how many
// connections it holds, the connected clients, and the commands to restart the server or, after a
// confirmation, stop it. It never touches "assistantServerEnabled": a stop lasts until the next start.
// Main thread only.
class MCPDebugControlsView final : public QWidget {
    Q_OBJECT

public:
    // What the view reads of the server and does to it.
    struct Dependencies {
        std::function<assistant::ServerController::Status()> status;
        // One client name per connection: only the count is shown.
        std::function<QStringList()> rawConnectedClients;
        // One label per distinct client, in the server's order.
        std::function<QStringList()> connectedClientLabels;
        // Calls `changed` on the main thread after any of the three above changed, for as long as
        // `context` lives.
        std::function<void(QObject* context, std::function<void()> changed)> observeChanges;
        // Stops the server and records it as stopped.
        std::function<QCoro::Task<>()> stop;
        // Waits for the server's initial configuration, starts it and records what really happened:
        // running, or stopped when it refused.
        std::function<QCoro::Task<>()> start;
        std::shared_ptr<Clock> clock;
    };

    // Between a restart's stop and its start.
    static constexpr Nanoseconds restartPause = std::chrono::milliseconds(500);

    explicit MCPDebugControlsView(Dependencies dependencies, QWidget* parent = nullptr);
    ~MCPDebugControlsView() override;

    // The stop confirmation while it is open.
    QMessageBox* stopConfirmation() const { return m_stopConfirmation; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void applyColours();
    void confirmStop();

    Dependencies m_dependencies;
    ControlButton* m_restart = nullptr;
    ControlButton* m_stop = nullptr;
    MCPDebugStatusDot* m_statusDot = nullptr;
    QLabel* m_statusText = nullptr;
    QLabel* m_connections = nullptr;
    QWidget* m_connectedSection = nullptr;
    MCPDebugCard* m_connectedCard = nullptr;
    QStringList m_shownLabels;
    // Drawn in the secondary colour of the palette the view is in.
    std::vector<QLabel*> m_secondaryLabels;
    QPointer<QMessageBox> m_stopConfirmation;
};

} // namespace glimmerdeck::ui
