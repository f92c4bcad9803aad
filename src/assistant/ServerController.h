#pragma once

#include "assistant/ConnectionApprovalWindowController.h"
#include "assistant/MCPConnectionApprovalQueue.h"
#include "assistant/ServerNetworkManager.h"
#include "core/SharedResult.h"
#include "core/TaskHandle.h"

#include <QObject>
#include <QSet>
#include <QStringList>

#include <memory>
#include <optional>

namespace glimmerdeck {
class Settings;
namespace platform {
class NotificationPoster;
}
} // namespace glimmerdeck

namespace glimmerdeck::assistant {


// The main-thread model of the assistant server: decides at launch whether it runs, publishes its
// status and the connected clients, answers every connection's approval from the trusted clients at
// once or through the approval window (one prompt at a time, strangers waiting in a bounded list),
// remembers trust for the run or for good, and tells the user about auto-approved clients. Main thread only; the network manager's callbacks hold
// it weakly and only schedule work here.
class ServerController final : public QObject {
    Q_OBJECT
public:
    enum class Status { starting, running, stopped, disabled };
    static QString rawValue(Status status);
    static std::optional<Status> statusFromRawValue(const QString& rawValue);

    // Strangers waiting for an answer, the one on screen included. A stranger beyond them declines the
    // oldest behind the prompt. Fewer than a user's connections, so a full list leaves trusted clients room.
    static constexpr std::size_t kMaximumWaitingApprovals = 8;
    static_assert(kMaximumWaitingApprovals >= 2 &&
                  kMaximumWaitingApprovals < ServerNetworkManager::kMaximumConnectionsPerUser);

    struct Dependencies {
        // The settings store: "assistantServerEnabled", "screenshotEnabled" and "trustedClients".
        std::shared_ptr<Settings> userDefaults;
        std::shared_ptr<platform::NotificationPoster> notifications;
        ServerNetworkManager::Dependencies network;
    };

    // The services' tools are offered under their ids; starts the configuration task.
    ServerController(std::vector<MCPToolRegistry::ServiceTools> services, Dependencies dependencies);
    ~ServerController() override;

    Status status() const noexcept { return m_status; }
    const QStringList& rawConnectedClients() const noexcept { return m_rawConnectedClients; }
    const QSet<QString>& sessionTrustedClients() const noexcept { return m_sessionTrustedClients; }
    const MCPConnectionApprovalQueue& approvalQueue() const noexcept { return m_approvalQueue; }
    ConnectionApprovalWindowController& approvalWindowController() noexcept { return m_approvalWindowController; }
    const std::shared_ptr<TaskHandle>& configurationTask() const noexcept { return m_configurationTask; }
    const std::shared_ptr<ServerNetworkManager>& networkManager() const noexcept { return m_networkManager; }

    QStringList connectedClients() const;
    QStringList connectedClientLabels() const;
    bool isClaudeDesktopConnected() const;
    bool isCodexConnected() const;

    void updateStatus(Status status);
    // Waits for the configuration task, then starts the server: "Running" when it started, else "Stopped".
    QCoro::Task<> startServer();
    QCoro::Task<> stopServer();
    QString debugStatusReport() const;

    // Approval and trust.
    void enqueueApproval(const QUuid& connectionID, const MCPClientInfo& client,
                         std::shared_ptr<SharedResult<bool>> answer);
    void processApprovalQueue();
    void respondToApproval(const QUuid& connectionID, bool alwaysTrust, bool approved);
    void cancelApproval(const QUuid& connectionID);
    bool isClientTrusted(const QString& trustIdentity) const;
    void approveClientForSession(const QString& trustIdentity);
    void addTrustedClient(const QString& trustIdentity);
    QSet<QString> loadTrustedClients() const;
    void saveTrustedClients(const QSet<QString>& clients);

    // Client notifications.
    QCoro::Task<> requestNotificationAuthorization();
    void sendClientConnectedNotification(const QString& displayName);
    bool isRequestingNotificationAuthorization() const noexcept { return m_isRequestingNotificationAuthorization; }

Q_SIGNALS:
    void statusChanged();
    void rawConnectedClientsChanged();
    void sessionTrustedClientsChanged();
    void approvalQueueChanged();

private:
    QCoro::Task<> configureServer(bool enabled);
    QHash<QString, bool> serviceEnabledStates() const;
    void setRawConnectedClients(QStringList names);
    void setSessionTrustedClients(QSet<QString> clients);
    QSet<QString> derivedSessionTrustedClients() const;

    Status m_status = Status::starting;
    QStringList m_rawConnectedClients;
    QSet<QString> m_sessionTrustedClients;
    MCPConnectionApprovalQueue m_approvalQueue;
    ConnectionApprovalWindowController m_approvalWindowController;
    bool m_isRequestingNotificationAuthorization = false;
    std::vector<QString> m_serviceIDs;
    Dependencies m_dependencies;
    std::shared_ptr<ServerNetworkManager> m_networkManager;
    std::shared_ptr<TaskHandle> m_configurationTask;
};

} // namespace glimmerdeck::assistant
