/*
 * Answers the two tool methods of a client's session from the shared registry. Both handlers hold
 * the manager weakly and look up the connection's phase at each request, so they can be registered
 * before approval and still refuse until the connection is active. A tool call passes the
 * parameter checks, then goes to the registry together with the call gate, and its result returns
 * as JSON.
 */
#include "assistant/ServerNetworkManager.h"

#include "engines/mcp/JsonRpcError.h"

namespace glimmerdeck::assistant {

namespace {

const std::string kNotAuthorized = "Connection is not authorized";

} // namespace

void ServerNetworkManager::registerHandlers(MCPServerSession& session, const QUuid& connectionID) {
    const std::weak_ptr<ServerNetworkManager> weakSelf = weak_from_this();
    session.registerMethodHandler(
        "tools/list", [weakSelf, connectionID](std::optional<mcp::JsonValue>) -> QCoro::Task<mcp::JsonValue> {
            mcp::JsonValue tools = mcp::JsonValue::array();
            const auto self = weakSelf.lock();
            // If the manager is gone, the reply is an empty list and not an error.
            if (self) {
                if (!self->isConnectionActive(connectionID)) throw mcp::JsonRpcError::invalidRequest(kNotAuthorized);
                for (const mcp::ToolDescription& tool : self->m_toolRegistry.listTools(self->m_enabled))
                    tools.push_back(tool.toJson());
            }
            mcp::JsonValue result = mcp::JsonValue::object();
            result["tools"] = std::move(tools);
            co_return result;
        });
    session.registerMethodHandler(
        "tools/call", [weakSelf, connectionID](std::optional<mcp::JsonValue> params) -> QCoro::Task<mcp::JsonValue> {
            const auto self = weakSelf.lock();
            if (!self) co_return MCPToolRegistry::makeErrorResult(QStringLiteral("Glimmerdeck is unavailable.")).toJson();
            if (!self->isConnectionActive(connectionID)) throw mcp::JsonRpcError::invalidRequest(kNotAuthorized);
            if (!params || !params->is_object()) throw mcp::JsonRpcError::invalidParams("Missing tool name");
            const auto name = params->find("name");
            if (name == params->end() || !name->is_string()) throw mcp::JsonRpcError::invalidParams("Missing tool name");
            std::optional<MCPToolArguments> arguments;
            // A null counts as no arguments: {"name": "x", "arguments": null} leaves the optional
            // empty, while an array in that place is refused.
            if (const auto given = params->find("arguments"); given != params->end() && !given->is_null()) {
                if (!given->is_object()) throw mcp::JsonRpcError::invalidParams("Arguments must be an object");
                arguments = given->get<MCPToolArguments>();
            }
            // The registry as it is now: a change of the enabled tools does not reach a call under way.
            const MCPToolRegistry registry = self->m_toolRegistry;
            // The strong self and the local registry live in the coroutine frame, so the gate,
            // which belongs to the manager, and the copied registry both outlast the suspended
            // call.
            auto calling = registry.callTool(name->get<std::string>(), std::move(arguments), self->m_enabled,
                                             self->m_toolCallGate, connectionID);
            const mcp::ToolCallResult result = co_await std::move(calling);
            co_return result.toJson();
        });
}

} // namespace glimmerdeck::assistant
