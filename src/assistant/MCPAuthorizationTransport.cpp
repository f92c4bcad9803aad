#include "assistant/MCPAuthorizationTransport.h"

#include "engines/mcp/JsonDecoder.h"
#include "engines/mcp/JsonEncoder.h"
#include "engines/mcp/JsonRpcMessage.h"

namespace glimmerdeck::assistant {

// What the forwarding task needs; shared so that the task never touches a transport already gone.
struct MCPAuthorizationTransport::Shared {
    std::shared_ptr<MCPTransport> base;
    std::function<bool()> isAuthorized;
    std::shared_ptr<MCPMessageStream> messages = std::make_shared<MCPMessageStream>();
    bool stopping = false;
};

MCPAuthorizationTransport::MCPAuthorizationTransport(std::shared_ptr<MCPTransport> base,
                                                     std::function<bool()> isAuthorized)
    : m_shared(std::make_shared<Shared>()) {
    m_shared->base = std::move(base);
    m_shared->isAuthorized = std::move(isAuthorized);
}

MCPAuthorizationTransport::~MCPAuthorizationTransport() {
    if (m_forwarding) m_forwarding->cancel();
}

std::shared_ptr<MCPMessageStream> MCPAuthorizationTransport::receive() { return m_shared->messages; }

QCoro::Task<> MCPAuthorizationTransport::connect() {
    const auto shared = m_shared;
    co_await shared->base->connect();
    if (m_forwarding) m_forwarding->cancel();
    m_forwarding = TaskHandle::start(
        [shared](CancellationToken token) -> QCoro::Task<> {
            auto forwarding = forwardMessages(shared, token);
            co_await std::move(forwarding);
        });
}

QCoro::Task<> MCPAuthorizationTransport::disconnect() {
    if (m_shared->stopping) co_return;
    m_shared->stopping = true;
    if (m_forwarding) m_forwarding->cancel();
    m_shared->messages->finish();
    const auto base = m_shared->base;
    co_await base->disconnect();
}

QCoro::Task<> MCPAuthorizationTransport::send(QByteArray message) {
    const auto base = m_shared->base;
    auto sending = base->send(std::move(message));
    co_await std::move(sending);
}

QCoro::Task<> MCPAuthorizationTransport::forwardMessages(std::shared_ptr<Shared> shared, CancellationToken token) {
    const auto input = shared->base->receive();
    try {
        while (true) {
            std::optional<QByteArray> message = co_await input->next();
            if (token.isCancelled()) co_return;
            if (!message) {
                shared->messages->finish();
                co_return;
            }
            std::optional<QByteArray> reply = unauthorizedResponse(*message, shared->isAuthorized());
            if (!reply) {
                shared->messages->yield(std::move(*message));
                // Read no further ahead than the session takes, so that its back-pressure reaches the socket.
                co_await shared->messages->untilTaken(token);
                continue;
            }
            // The reply goes out before the next message is read, so answers keep the input's order.
            auto sending = shared->base->send(std::move(*reply));
            co_await std::move(sending);
        }
    } catch (const CancellationError&) {
    } catch (...) {
        if (!shared->stopping) shared->messages->finish(std::current_exception());
    }
}

std::optional<QByteArray> MCPAuthorizationTransport::unauthorizedResponse(QByteArrayView message, bool authorized) {
    if (authorized) return std::nullopt;
    mcp::JsonValue value;
    try {
        value = mcp::decodeJson(std::string_view(message.data(), static_cast<std::size_t>(message.size())));
    } catch (const mcp::JsonDecodingError&) {
        return std::nullopt;
    }
    std::optional<mcp::JsonRpcId> id;
    if (value.is_object()) {
        const auto method = value.find("method");
        if (method == value.end()) return std::nullopt;
        const auto idMember = value.find("id");
        if (idMember == value.end()) return std::nullopt;
        id = mcp::JsonRpcId::from(*idMember);
        const bool handshake = method->is_string() && (method->get_ref<const std::string&>() == "initialize" ||
                                                       method->get_ref<const std::string&>() == "ping");
        if (handshake && id) return std::nullopt;
    } else if (!value.is_array()) {
        return std::nullopt;
    }
    const auto reply = mcp::JsonRpcResponse::failure(
        id, mcp::JsonRpcError(mcp::JsonRpcErrorCode::invalidRequest, std::string(kUnauthorizedMessage)));
    const std::string bytes = mcp::encodeJson(reply.toJson());
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

} // namespace glimmerdeck::assistant
