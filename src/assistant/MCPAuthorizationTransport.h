#pragma once

#include "assistant/MCPTransport.h"
#include "core/TaskHandle.h"

#include <QByteArrayView>

#include <functional>
#include <memory>
#include <optional>

namespace glimmerdeck::assistant {

// The transport a connection's session runs on: forwards to the inbound transport and, until the
// connection is active, answers every message but the opening handshake itself and never lets it
// reach the session. Outbound messages pass unchanged. The check is made for every message, so a
// connection that leaves the active state is held back again from its next message. A message is
// read only once the session has taken the one before, so the session's pace reaches the inbound
// transport. Main thread only.
class MCPAuthorizationTransport final : public MCPTransport {
public:
    static constexpr std::string_view kUnauthorizedMessage = "Connection is not initialized and approved.";

    // `isAuthorized` answers whether the connection is active now; it is asked for every message.
    MCPAuthorizationTransport(std::shared_ptr<MCPTransport> base, std::function<bool()> isAuthorized);
    ~MCPAuthorizationTransport() override;

    QCoro::Task<> connect() override;
    QCoro::Task<> disconnect() override;
    QCoro::Task<> send(QByteArray message) override;
    std::shared_ptr<MCPMessageStream> receive() override;

    // The reply that holds one inbound message back, or nothing when it passes. Everything passes
    // while authorised. Before that only these pass: an "initialize" or "ping" request whose id is a
    // string or a number, a notification (a "method" and no "id"), a response (no "method"), and bytes
    // that are no JSON object (the session answers those as malformed). Every other request, an
    // "id" of null and a batch (an array) get -32600 with the request's id, or null when it has none
    // that a response can carry.
    static std::optional<QByteArray> unauthorizedResponse(QByteArrayView message, bool authorized);

private:
    struct Shared;
    static QCoro::Task<> forwardMessages(std::shared_ptr<Shared> shared, CancellationToken token);

    std::shared_ptr<Shared> m_shared;
    std::shared_ptr<TaskHandle> m_forwarding;
};

} // namespace glimmerdeck::assistant
