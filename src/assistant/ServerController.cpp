/*
 * Runs the assistant server's lifecycle and decides which clients may connect. Construction reads
 * the settings, builds the network manager and starts a task that installs the manager's callbacks
 * before it may start the server. An approval request travels from the network callback to the
 * main thread, through the trust check and, for a stranger, the queue and the prompt, then back
 * through a shared result that the waiting coroutine awaits. Trust lives in two sets, one stored
 * in the settings and one kept for the run, and both are compared by derived identity. Observers
 * and coroutines can run between steps, so the code takes a request out of the queue before
 * answering it and rechecks its weak pointers after an await.
 */
#include "assistant/ServerController.h"

#include "assistant/ErrorTypeAndCode.h"
#include "assistant/KnownMCPClient.h"
#include "assistant/LowerCasedText.h"
#include "assistant/MCPClientDisplayEntry.h"
#include "core/Settings.h"
#include "engines/mcp/JsonDecoder.h"
#include "engines/mcp/JsonEncoder.h"
#include "logging/AppLogger.h"
#include "platform/notifications/NotificationPoster.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace glimmerdeck::assistant {

namespace {

// Keys in the settings store: the first three hold booleans, the last holds the bytes of a JSON
// array of strings.
const QString kAssistantServerEnabled = QStringLiteral("assistantServerEnabled");
const QString kHasCompletedOnboarding = QStringLiteral("hasCompletedOnboarding");
const QString kScreenshotEnabled = QStringLiteral("screenshotEnabled");
const QString kTrustedClients = QStringLiteral("trustedClients");

void logInfo(const QString& message) { AppLogger::info(message, AppLogger::Category::mcp); }
void logDebug(const QString& message) { AppLogger::debug(message, AppLogger::Category::mcp); }
void logWarning(const QString& message) { AppLogger::warning(message, AppLogger::Category::mcp); }
void logError(const QString& message) {
    AppLogger::log(LoggingConfig::LogLevel::error, message, AppLogger::Category::mcp);
}

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// The recognised client of a stored or reported name, compared as the identity does.
std::optional<KnownMCPClient> knownClientOf(const QString& name) {
    return KnownMCPClient::matching(lowerCased(MCPClientIdentity::sanitizedClientName(name)));
}

// Different spellings that derive the same identity collapse into one entry, so the result can be
// smaller than the input.
QSet<QString> derivedTrustIdentities(const QSet<QString>& names) {
    QSet<QString> derived;
    for (const QString& name : names) derived.insert(MCPClientIdentity::trustIdentityForName(name));
    return derived;
}

// Runs `work` on the main thread's next turn, unless the controller is gone by then.
template <typename F> void onMainThread(QPointer<ServerController> controller, F work) {
    // With the controller as context, the timer fires in the controller's thread, whichever thread
    // the callback came in on.
    QTimer::singleShot(0, controller.data(), [controller, work = std::move(work)]() mutable {
        if (controller) work(*controller);
    });
}

// The approval hand-over: queues the request on the main thread and waits for its one answer. A
// controller gone before it answered answers no.
QCoro::Task<bool> askForApproval(QPointer<ServerController> controller, QUuid connectionID, MCPClientInfo client) {
    if (!controller) co_return false;
    logDebug(QStringLiteral("ServerManager: MCP approval handler called"));
    // Shared by the destroyed hook, the queued request and this coroutine, so it lives until the
    // last of them lets go.
    auto answer = std::make_shared<SharedResult<bool>>();
    // The first answer wins; SharedResult ignores any later one.
    QObject::connect(controller.data(), &QObject::destroyed, [answer] { answer->setValue(false); });
    onMainThread(controller, [connectionID, client, answer](ServerController& self) {
        self.enqueueApproval(connectionID, client, answer);
    });
    co_return co_await answer->result();
}

} // namespace

QString ServerController::rawValue(Status status) {
    switch (status) {
    case Status::starting: return QStringLiteral("Starting...");
    case Status::running: return QStringLiteral("Running");
    case Status::stopped: return QStringLiteral("Stopped");
    case Status::disabled: return QStringLiteral("Disabled");
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new status lacks its text.
    return {};
}

std::optional<ServerController::Status> ServerController::statusFromRawValue(const QString& rawValue) {
    // Compares against rawValue itself, so the two directions cannot drift apart, but a new status
    // must be added to this list. The match is exact: "Running" gives running, while "running"
    // gives nothing.
    for (Status status : {Status::starting, Status::running, Status::stopped, Status::disabled}) {
        if (ServerController::rawValue(status) == rawValue) return status;
    }
    return std::nullopt;
}

ServerController::ServerController(std::vector<MCPToolRegistry::ServiceTools> services, Dependencies dependencies)
    : m_dependencies(std::move(dependencies)) {
    // The settings store is used here and later without a null check, so it is a required
    // dependency, unlike the notification poster.
    Settings& defaults = *m_dependencies.userDefaults;
    // While the key is absent, the choice follows whether onboarding was completed, with a missing
    // answer taken as no. The result is stored, so finishing onboarding after that does not change
    // it here.
    if (!defaults.contains(kAssistantServerEnabled)) {
        defaults.setBool(kAssistantServerEnabled, defaults.boolValue(kHasCompletedOnboarding).value_or(false));
    }
    const bool enabled = defaults.boolValue(kAssistantServerEnabled).value_or(false);
    // The ids are copied before the services are moved into the network manager; afterwards the
    // vector can no longer be relied on.
    for (const auto& service : services) m_serviceIDs.push_back(service.serviceID);
    m_networkManager = ServerNetworkManager::create(std::move(services), m_dependencies.network);
    const QPointer<ServerController> self(this);
    m_configurationTask = TaskHandle::start([self, enabled](CancellationToken) -> QCoro::Task<> {
        if (!self) co_return;
        co_await self->configureServer(enabled);
    });
}

ServerController::~ServerController() {
    // Only the configuration task is cancelled. startServer, stopServer and the authorization
    // request notice the controller's end through their own weak pointers.
    if (m_configurationTask) m_configurationTask->cancel();
}

QHash<QString, bool> ServerController::serviceEnabledStates() const {
    // One setting governs all services: each id gets the same value, and a missing setting counts
    // as enabled.
    const bool screenshotEnabled = m_dependencies.userDefaults->boolValue(kScreenshotEnabled).value_or(true);
    QHash<QString, bool> states;
    for (const QString& id : m_serviceIDs) states.insert(id, screenshotEnabled);
    return states;
}

QCoro::Task<> ServerController::configureServer(bool enabled) {
    const QPointer<ServerController> self(this);
    // This copy keeps the manager alive across the awaits, even if the controller is destroyed
    // while the coroutine is suspended.
    const auto manager = m_networkManager;
    co_await manager->updateServiceStates(serviceEnabledStates());
    if (!self) co_return;
    // The handlers go in before start, so the first connection already meets the approval step.
    // They are installed even when the server stays off, because startServer installs none itself.
    manager->setConnectionApprovalHandler([self](QUuid connectionID, MCPClientInfo client) {
        return askForApproval(self, connectionID, std::move(client));
    });
    manager->setConnectionStateChangeHandler([self](int count, QStringList names) {
        onMainThread(self, [count, names = std::move(names)](ServerController& controller) {
            // Cuts the names to the reported count: a count of 1 with names A and B keeps A. A
            // count above the list's size keeps the whole list.
            controller.setRawConnectedClients(names.mid(0, count));
        });
    });
    manager->setConnectionTerminationHandler([self](QUuid connectionID) {
        onMainThread(self, [connectionID](ServerController& controller) { controller.cancelApproval(connectionID); });
    });
    if (!enabled) {
        // Being switched off in the settings is reported as stopped, and a later startServer can
        // still start the server.
        updateStatus(Status::stopped);
        co_return;
    }
    const bool started = co_await manager->start();
    if (self) updateStatus(started ? Status::running : Status::stopped);
}

void ServerController::updateStatus(Status status) {
    logInfo(QStringLiteral("Server status updated: %1").arg(rawValue(status)));
    // A repeated status is logged but emits no signal, so observers hear only of changes.
    if (m_status == status) return;
    m_status = status;
    Q_EMIT statusChanged();
}

QCoro::Task<> ServerController::startServer() {
    const QPointer<ServerController> self(this);
    // A start that overtook the configuration could accept connections before the approval handler
    // is installed. The local copy keeps the task handle alive during the wait.
    if (const auto configuration = m_configurationTask) co_await TaskHandle::finished(configuration);
    if (!self) co_return;
    const auto manager = m_networkManager;
    const bool started = co_await manager->start();
    if (self) updateStatus(started ? Status::running : Status::stopped);
}

QCoro::Task<> ServerController::stopServer() {
    const QPointer<ServerController> self(this);
    const auto manager = m_networkManager;
    // The status changes only after the manager has finished stopping, so until then observers
    // still see the earlier one.
    co_await manager->stop();
    if (self) updateStatus(Status::stopped);
}

void ServerController::setRawConnectedClients(QStringList names) {
    // The comparison includes order, so the same names in a different order count as a change and
    // emit the signal.
    if (m_rawConnectedClients == names) return;
    m_rawConnectedClients = std::move(names);
    Q_EMIT rawConnectedClientsChanged();
}

void ServerController::setSessionTrustedClients(QSet<QString> clients) {
    if (m_sessionTrustedClients == clients) return;
    m_sessionTrustedClients = std::move(clients);
    Q_EMIT sessionTrustedClientsChanged();
}

QStringList ServerController::connectedClients() const {
    QStringList names;
    for (const auto& entry : MCPClientDisplayEntry::entries(m_rawConnectedClients)) names.push_back(entry.displayName);
    return names;
}

QStringList ServerController::connectedClientLabels() const {
    QStringList labels;
    for (const auto& entry : MCPClientDisplayEntry::entries(m_rawConnectedClients)) {
        // A single connection shows the bare name and more add the count, so a client X with three
        // connections reads "X (3)".
        labels.push_back(entry.connectionCount < 2
                             ? entry.displayName
                             : QStringLiteral("%1 (%2)").arg(entry.displayName).arg(entry.connectionCount));
    }
    return labels;
}

bool ServerController::isClaudeDesktopConnected() const {
    return std::any_of(m_rawConnectedClients.begin(), m_rawConnectedClients.end(), [](const QString& name) {
        const auto known = knownClientOf(name);
        // Either of two recognised clients counts, and so does one exact name, compared after
        // cleaning and lower-casing, whether or not it is recognised.
        return (known && (*known == KnownMCPClient::claudeDesktop || *known == KnownMCPClient::claudeCode)) ||
               lowerCased(MCPClientIdentity::sanitizedClientName(name)) == QStringLiteral("local-agent-mode-glimmerdeck");
    });
}

bool ServerController::isCodexConnected() const {
    return std::any_of(m_rawConnectedClients.begin(), m_rawConnectedClients.end(), [](const QString& name) {
        const auto known = knownClientOf(name);
        return known && *known == KnownMCPClient::codex;
    });
}

QString ServerController::debugStatusReport() const {
    QStringList lines{QStringLiteral("Server Status: %1").arg(rawValue(m_status)),
                      QStringLiteral("Active Connections: %1").arg(m_rawConnectedClients.size())};
    const auto entries = MCPClientDisplayEntry::entries(m_rawConnectedClients);
    // The extra line appears only when the numbers differ, for example when three connections are
    // shown as two entries.
    if (entries.size() != m_rawConnectedClients.size()) lines.push_back(QStringLiteral("Visible Clients: %1").arg(entries.size()));
    // Lists stored trust only; clients trusted just for this run do not appear. A set has no fixed
    // order, so sorting keeps the report steady between calls.
    QStringList stored = loadTrustedClients().values();
    std::sort(stored.begin(), stored.end());
    if (stored.isEmpty()) {
        lines.push_back(QStringLiteral("Trusted Clients: none"));
    } else {
        lines.push_back(QStringLiteral("Trusted Clients:"));
        for (const QString& name : stored) {
            const QString cleaned = MCPClientIdentity::sanitizedClientName(name);
            const auto known = knownClientOf(name);
            // Falls back from the recognised client's display name to the cleaned stored name,
            // then to a fixed text when cleaning leaves nothing.
            const QString label = known ? known->displayName()
                                  : cleaned.isEmpty() ? QStringLiteral("Unnamed MCP Client")
                                                      : cleaned;
            lines.push_back(QStringLiteral(" - ") + label);
        }
    }
    if (m_approvalQueue.activeRequest && !m_approvalQueue.activeRequest->identity.displayName.isEmpty()) {
        lines.push_back(QStringLiteral("Pending Connection: ") + m_approvalQueue.activeRequest->identity.displayName);
    }
    return lines.join(QLatin1Char('\n'));
}

void ServerController::enqueueApproval(const QUuid& connectionID, const MCPClientInfo& client,
                                       std::shared_ptr<SharedResult<bool>> answer) {
    const MCPClientIdentity identity = MCPClientIdentity::forClientName(client.name);
    logInfo(QStringLiteral("MCP connection approval requested (knownClient=%1)").arg(boolText(identity.knownClient.has_value())));
    // Holds the shared answer by value, because the request's two closures outlive this call.
    auto respond = [answer](bool approved) { answer->setValue(approved); };
    // A trusted client never waits behind a stranger at the prompt.
    if (isClientTrusted(identity.trustIdentity)) {
        logInfo(QStringLiteral("Persistently trusted MCP client auto-approved"));
        respond(true);
        sendClientConnectedNotification(identity.displayName);
        return;
    }
    // With one request on screen and seven behind it, a ninth first declines the front of the
    // seven and then joins, so the count stays at 8. The header's lower bound of 2 on the limit
    // ensures that something is waiting behind the prompt when front is taken.
    if (m_approvalQueue.waitingCount() >= kMaximumWaitingApprovals) {
        // The one on screen stays, so the prompt never changes under the user's hand.
        logWarning(QStringLiteral("Too many MCP clients waiting for approval; declining the oldest (waiting=%1)")
                       .arg(m_approvalQueue.waitingCount()));
        // The request leaves the list before the signal and the refusal go out, so code that
        // either of them runs does not find it still queued.
        auto oldest = std::move(m_approvalQueue.pendingRequests.front());
        m_approvalQueue.pendingRequests.erase(m_approvalQueue.pendingRequests.begin());
        Q_EMIT approvalQueueChanged();
        oldest.deny();
    }
    m_approvalQueue.pendingRequests.push_back(
        {connectionID, identity, [respond] { respond(true); }, [respond] { respond(false); }});
    Q_EMIT approvalQueueChanged();
    processApprovalQueue();
}

void ServerController::processApprovalQueue() {
    // This check is what keeps it to one prompt. respondToApproval and cancelApproval call here
    // again once the active request is gone.
    if (m_approvalQueue.activeRequest) return;
    for (;;) {
        if (m_approvalQueue.pendingRequests.empty()) return;
        m_approvalQueue.activeRequest = std::move(m_approvalQueue.pendingRequests.front());
        m_approvalQueue.pendingRequests.erase(m_approvalQueue.pendingRequests.begin());
        const QUuid connectionID = m_approvalQueue.activeRequest->connectionID;
        Q_EMIT approvalQueueChanged();
        // An observer may have answered the request already; the queue then moved on without us.
        if (!m_approvalQueue.activeRequest || m_approvalQueue.activeRequest->connectionID != connectionID) return;
        // Trust may have been granted since the request was queued, for example through
        // addTrustedClient. Such a request is approved without a prompt and the loop tries the
        // next one.
        if (!isClientTrusted(m_approvalQueue.activeRequest->identity.trustIdentity)) break;
        logInfo(QStringLiteral("Persistently trusted MCP client auto-approved"));
        // Taking the request out empties the active slot, which the next turn of the loop fills
        // again.
        auto request = m_approvalQueue.takeActiveRequest(m_approvalQueue.activeRequest->connectionID);
        Q_EMIT approvalQueueChanged();
        request->approve();
        sendClientConnectedNotification(request->identity.displayName);
    }
    const MCPConnectionApprovalRequest& request = *m_approvalQueue.activeRequest;
    const QUuid connectionID = request.connectionID;
    const QPointer<ServerController> self(this);
    // The callbacks carry the connection's id, not the request. A click that arrives after the
    // prompt has moved on therefore matches nothing in respondToApproval, instead of answering for
    // another client.
    m_approvalWindowController.show(
        request.identity.displayName, request.identity.knownClient.has_value(),
        [self, connectionID](bool alwaysTrust) {
            if (self) self->respondToApproval(connectionID, alwaysTrust, true);
        },
        [self, connectionID] {
            if (self) self->respondToApproval(connectionID, false, false);
        });
}

void ServerController::respondToApproval(const QUuid& connectionID, bool alwaysTrust, bool approved) {
    // Taking the request out first makes the answer single-use: a second call with the same id
    // finds nothing and ends with a warning.
    auto request = m_approvalQueue.takeActiveRequest(connectionID);
    if (!request) {
        logWarning(QStringLiteral("Ignoring a response for an inactive connection approval"));
        return;
    }
    // Every waiting request of the same client shares this one answer, so a client that connects
    // many times at once raises one prompt.
    auto sharing = m_approvalQueue.takePendingRequests(request->identity.trustIdentity);
    Q_EMIT approvalQueueChanged();
    if (approved) {
        // Trust is recorded before the answers go out, so whatever they set off already finds the
        // client trusted.
        if (alwaysTrust) {
            addTrustedClient(request->identity.trustIdentity);
            // The flag keeps authorization requests from overlapping;
            // requestNotificationAuthorization clears it at its end.
            if (!m_isRequestingNotificationAuthorization) {
                m_isRequestingNotificationAuthorization = true;
                const QPointer<ServerController> self(this);
                TaskHandle::start([self](CancellationToken) -> QCoro::Task<> {
                    if (self) co_await self->requestNotificationAuthorization();
                });
            }
        } else {
            approveClientForSession(request->identity.trustIdentity);
        }
        request->approve();
        for (auto& other : sharing) other.approve();
    } else {
        // A refusal is not remembered, so the same client is prompted for again when it next
        // connects.
        request->deny();
        for (auto& other : sharing) other.deny();
    }
    // Comes last, after the sharing requests have their answers, to bring up the next waiting
    // client.
    processApprovalQueue();
}

void ServerController::cancelApproval(const QUuid& connectionID) {
    auto removed = m_approvalQueue.removeRequest(connectionID);
    // A connection whose request was already answered has nothing left in the queue, so its
    // closing normally ends here.
    if (!removed) return;
    Q_EMIT approvalQueueChanged();
    logInfo(QStringLiteral("Cancelling approval because the requesting connection closed"));
    // Only the active request owns the window, so only its removal dismisses the prompt and moves
    // the queue on. The refusal releases the coroutine that still awaits an answer. Unlike a
    // user's answer, this leaves other requests of the same client in place.
    if (removed->wasActive) {
        m_approvalWindowController.dismiss();
        removed->request.deny();
        processApprovalQueue();
    } else {
        removed->request.deny();
    }
}

QSet<QString> ServerController::derivedSessionTrustedClients() const { return derivedTrustIdentities(m_sessionTrustedClients); }

bool ServerController::isClientTrusted(const QString& trustIdentity) const {
    // Stored names pass through the derivation at each check, so a plain name in the settings
    // matches as well as an identity. This relies on trustIdentityForName leaving its own results
    // unchanged, since saved identities pass through it again. Callers must pass an identity, not
    // a reported client name.
    const bool trusted = derivedTrustIdentities(loadTrustedClients()).contains(trustIdentity) ||
                         derivedSessionTrustedClients().contains(trustIdentity);
    logDebug(QStringLiteral("Checked MCP client trust (trusted=%1)").arg(boolText(trusted)));
    return trusted;
}

void ServerController::approveClientForSession(const QString& trustIdentity) {
    QSet<QString> session = derivedSessionTrustedClients();
    session.insert(trustIdentity);
    setSessionTrustedClients(std::move(session));
    logInfo(QStringLiteral("Approved MCP client for this app session"));
}

void ServerController::addTrustedClient(const QString& trustIdentity) {
    // Reads the whole stored set, extends it and writes it back, which also turns stored names
    // into identities. The session set gets the client too, so trust holds for this run even if
    // encoding fails.
    QSet<QString> stored = derivedTrustIdentities(loadTrustedClients());
    stored.insert(trustIdentity);
    saveTrustedClients(stored);
    QSet<QString> session = derivedSessionTrustedClients();
    session.insert(trustIdentity);
    setSessionTrustedClients(std::move(session));
    logInfo(QStringLiteral("Added trusted MCP client"));
}

QSet<QString> ServerController::loadTrustedClients() const {
    const auto data = m_dependencies.userDefaults->dataValue(kTrustedClients);
    // Nothing stored yet is the normal first state and gives an empty set without a warning.
    if (!data) return {};
    try {
        const mcp::JsonValue value = mcp::decodeJson(std::string_view(data->constData(), data->size()));
        if (!value.is_array()) throw mcp::JsonDecodingError("trusted clients are not an array");
        QSet<QString> clients;
        for (const auto& element : value) {
            // One wrong element rejects the whole list: ["a", 5] gives an empty set, not a set
            // holding "a".
            if (!element.is_string()) throw mcp::JsonDecodingError("a trusted client is not a string");
            clients.insert(QString::fromStdString(element.get<std::string>()));
        }
        return clients;
    } catch (const std::exception& error) {
        logWarning(QStringLiteral("Failed to decode trusted clients; falling back to empty set (%1)")
                       .arg(errorTypeAndCodeDescription(error)));
        // Unreadable data counts as no stored trust, so clients without session trust are prompted
        // for. The next addTrustedClient replaces the data.
        return {};
    }
}

void ServerController::saveTrustedClients(const QSet<QString>& clients) {
    mcp::JsonValue array = mcp::JsonValue::array();
    // Sorting gives the same bytes for the same set, whatever order the set iterates in.
    QStringList sorted = clients.values();
    std::sort(sorted.begin(), sorted.end());
    for (const QString& client : sorted) array.push_back(client.toStdString());
    try {
        // If encoding throws, setData is not reached and the earlier stored value stays.
        const std::string bytes = mcp::encodeJson(array);
        m_dependencies.userDefaults->setData(kTrustedClients, QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
        logDebug(QStringLiteral("Saved trusted MCP clients (count=%1)").arg(clients.size()));
    } catch (const std::exception&) {
        logError(QStringLiteral("Failed to encode trusted clients"));
    }
}

QCoro::Task<> ServerController::requestNotificationAuthorization() {
    const QPointer<ServerController> self(this);
    const auto poster = m_dependencies.notifications;
    // A desktop that runs a notification server shows what is posted; there is no prompt to answer.
    bool granted = false;
    if (poster) {
        try {
            auto asking = poster->serverInformation();
            // The reply's content is not used: any reply counts as granted, and an exception
            // leaves the value false.
            co_await std::move(asking);
            granted = true;
        } catch (const std::exception&) {
        }
    }
    logInfo(QStringLiteral("Notification permissions granted: %1").arg(boolText(granted)));
    // Reached with no poster and after a failed call as well, so a later lasting approval can ask
    // again.
    if (self) self->m_isRequestingNotificationAuthorization = false;
}

void ServerController::sendClientConnectedNotification(const QString& displayName) {
    const auto poster = m_dependencies.notifications;
    // Notifications are optional; without a poster the client is still connected, just not
    // announced.
    if (!poster) return;
    platform::DesktopNotification notification{QStringLiteral("Client Connected"),
                                               displayName + QStringLiteral(" connected to Glimmerdeck"), true};
    // The task holds its own copies of the poster and the text, so it needs nothing from the
    // controller. Both callers have already approved the client by now, so a failed post is only
    // logged.
    TaskHandle::start([poster, notification](CancellationToken) -> QCoro::Task<> {
        try {
            auto posting = poster->post(notification);
            co_await std::move(posting);
            logInfo(QStringLiteral("Sent MCP client connection notification"));
        } catch (const std::exception& error) {
            logError(QStringLiteral("Failed to send MCP notification (%1)").arg(errorTypeAndCodeDescription(error)));
        }
    });
}

} // namespace glimmerdeck::assistant
