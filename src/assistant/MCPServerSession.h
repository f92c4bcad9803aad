#pragma once

#include "assistant/MCPTransport.h"
#include "engines/mcp/JsonValue.h"

#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace glimmerdeck::assistant {

// The "clientInfo" of a client's initialize request.
struct MCPClientInfo {
    QString name;
    QString version;

    friend bool operator==(const MCPClientInfo&, const MCPClientInfo&) = default;
};

// How the server announces itself in its initialize answer.
struct MCPServerInfo {
    QString name;
    QString version;
};

// The MCP protocol on one connection: the initialize exchange, ping, the registered methods and
// notifications, over a transport. A connection's manager creates one per connection through an
// MCPServerSessionFactory, registers its handlers, starts it and stops it. Main thread only.
class MCPServerSession {
public:
    // Decides on the initialize request; throwing fails it (the manager throws
    // MCPTransportError::connectionClosed for a denied client).
    using InitializeHook = std::function<QCoro::Task<>(MCPClientInfo client)>;
    // Answers a request with its result, or throws mcp::JsonRpcError to fail it.
    using MethodHandler = std::function<QCoro::Task<mcp::JsonValue>(std::optional<mcp::JsonValue> params)>;
    using NotificationHandler = std::function<QCoro::Task<>(std::optional<mcp::JsonValue> params)>;

    virtual ~MCPServerSession() = default;

    virtual void registerMethodHandler(std::string method, MethodHandler handler) = 0;
    virtual void registerNotificationHandler(std::string method, NotificationHandler handler) = 0;

    // Connects the transport and begins reading; returns once the session runs, or throws the
    // transport's connect error.
    virtual QCoro::Task<> start(std::shared_ptr<MCPTransport> transport, InitializeHook hook) = 0;
    // Returns once the session has ended: its inbound stream ended (after answering what it read) or
    // it was stopped.
    virtual QCoro::Task<> waitUntilCompleted() = 0;
    // Ends the session; safe more than once. It may be called from inside the session's own hook or
    // handlers (a denied client is removed while its initialize is still being decided), so it must
    // not wait for them; sends they make afterwards fail with MCPTransportError and are dropped.
    virtual QCoro::Task<> stop() = 0;
    // Sends "notifications/tools/list_changed"; throws when it cannot be sent.
    virtual QCoro::Task<> notifyToolListChanged() = 0;
};

using MCPServerSessionFactory = std::function<std::unique_ptr<MCPServerSession>(const MCPServerInfo& info)>;

} // namespace glimmerdeck::assistant
