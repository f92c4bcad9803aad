/*
 * Answers a client's messages with errors in place of the app. Incoming bytes go through a framer
 * that holds back partial lines; each completed frame is parsed, and its kind decides whether an
 * error line is added and under which id.
 */
#include "bridge/AbsentAppResponder.h"

#include "bridge/EndpointText.h"
#include "engines/mcp/JsonEncoder.h"
#include "engines/mcp/JsonRpcMessage.h"

#include <optional>
#include <variant>

namespace glimmerdeck::bridge {

AbsentAppResponder::AbsentAppResponder(mcp::Ipv4Endpoint endpoint)
    : m_endpoint(endpoint),
      m_framer(kMaximumRequestBytes, mcp::MCPNewlineMessageFramer::FrameForm::messageWithoutFeed) {}

std::string AbsentAppResponder::message() const {
    return "Glimmerdeck is not answering: nothing answers at " + endpointText(m_endpoint) +
           ", the address in its endpoint file, so the app is not running or has stopped. Open Glimmerdeck and try "
           "again.";
}

AbsentAppResponder::Replies AbsentAppResponder::append(std::string_view bytes) {
    Replies replies;
    // Adds one line and one to the count together, so `count` matches the number of replies in
    // `bytes`.
    const auto reply = [&](std::optional<mcp::JsonRpcId> id) {
        const auto response = mcp::JsonRpcResponse::failure(std::move(id), mcp::JsonRpcError(kErrorCode, message()));
        replies.bytes += mcp::encodeJson(response.toJson()) + "\n";
        ++replies.count;
    };
    mcp::MCPNewlineMessageFramer::Appended appended;
    try {
        appended = m_framer.append(bytes);
    } catch (const mcp::MCPNewlineMessageFramer::FramingError&) {
        // The throw leaves `appended` empty, so this single error is all the call returns. No id
        // was parsed, hence the null one.
        reply(std::nullopt);
        return replies;
    }
    for (const std::string& frame : appended.frames) {
        const mcp::JsonRpcFrame parsed = mcp::parseJsonRpcFrame(frame);
        // Echoing the request's id lets the client pair the error with its call. Notifications and
        // responses match no branch, since JSON-RPC expects no reply to them.
        if (const auto* request = std::get_if<mcp::JsonRpcRequest>(&parsed)) reply(request->id);
        else if (const auto* invalid = std::get_if<mcp::JsonRpcInvalidMessage>(&parsed)) reply(invalid->id);
        else if (std::holds_alternative<mcp::JsonRpcBatch>(parsed)) reply(std::nullopt);
    }
    return replies;
}

} // namespace glimmerdeck::bridge
