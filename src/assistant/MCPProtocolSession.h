#pragma once

#include "assistant/MCPServerSession.h"
#include "engines/mcp/JsonValue.h"

#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace glimmerdeck::assistant {

// The MCP protocol on one connection: the initialize exchange (the hook decides whether it succeeds;
// a failing hook's error becomes the request's JSON-RPC error), strict mode (nothing but "initialize"
// and "ping" before a successful initialize), "ping", the registered method and notification
// handlers, and the tool-list-changed notification. Requests run concurrently and are answered as
// they finish, at most kMaximumRequestsInFlight at a time: a request holds its slot until its answer
// has been handed to the system, and while every slot is held no message is read, so a peer that
// does not read its answers stops being read. Notifications are handled in arrival order, before the
// next message is read. When the
// inbound stream ends the session answers the requests it has read, then completes. A batch is
// refused with -32600 unless the agreed protocol version is the one that has batches. Main thread only.
class MCPProtocolSession final : public MCPServerSession {
public:
    // The protocol versions this server implements, oldest first; the last is our newest.
    static const std::vector<std::string>& supportedProtocolVersions();
    // The version answered to a client that asks for `requested`: that one when we implement it,
    // else our newest.
    static std::string negotiatedProtocolVersion(std::string_view requested);
    // The only version whose clients may send batches (answered by one array).
    static constexpr std::string_view batchProtocolVersion = "2025-03-26";
    // Requests (a batch counts as one) read and not yet answered.
    static constexpr int kMaximumRequestsInFlight = 8;

    // Makes sessions for the connections of the server.
    static MCPServerSessionFactory factory();

    explicit MCPProtocolSession(MCPServerInfo serverInfo);
    ~MCPProtocolSession() override;
    MCPProtocolSession(const MCPProtocolSession&) = delete;
    MCPProtocolSession& operator=(const MCPProtocolSession&) = delete;

    // Before start: a later registration for the same method replaces the earlier one.
    void registerMethodHandler(std::string method, MethodHandler handler) override;
    void registerNotificationHandler(std::string method, NotificationHandler handler) override;

    // Call once; a failed connect ends the session.
    QCoro::Task<> start(std::shared_ptr<MCPTransport> transport, InitializeHook hook) override;
    // At once when the session never started. Completion comes when the inbound stream ended and every
    // request read has been answered, or when stop() ran.
    QCoro::Task<> waitUntilCompleted() override;
    // Disconnects the transport; requests still running lose their answers. Harmless when repeated.
    QCoro::Task<> stop() override;
    QCoro::Task<> notifyToolListChanged() override;

    // The version agreed in the successful initialize exchange, nothing before it.
    std::optional<std::string> protocolVersion() const;
    bool isInitialized() const;

private:
    // Everything the session's tasks touch; they hold it, so the session may go while they finish.
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace glimmerdeck::assistant
