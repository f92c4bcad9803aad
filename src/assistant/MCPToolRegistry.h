#pragma once

#include "assistant/MCPRegisteredTool.h"
#include "assistant/MCPToolArguments.h"
#include "engines/mcp/ToolCallResult.h"
#include "engines/mcp/ToolDescription.h"

#include <QHash>
#include <QString>
#include <QUuid>

#include <QCoroTask>

#include <exception>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace glimmerdeck::assistant {

class MCPToolCallGate;
class ScreenshotService;

// The tools the server offers, by name, and the one road every tool call takes: lookup,
// availability, the argument schema, the call gate, the tool, redaction of secrets and account
// numbers, the result and its output schema. A plain value: the server's network manager owns it
// and hands each call a copy, so a call keeps the entries it started with.
class MCPToolRegistry {
public:
    // The tools of one service, filed under its id.
    struct ServiceTools {
        QString serviceID;
        std::vector<MCPTool> tools;

        // The twelve screenshot tools over `service`, which must outlive them, under "ScreenshotService".
        static ServiceTools of(ScreenshotService& service);
    };

    // Every tool starts disabled. Of tools with one name the first registered stays; the name goes to
    // duplicateNames (the server refuses to start while it is not empty).
    explicit MCPToolRegistry(std::vector<ServiceTools> services);

    // Every entry takes its service's state; a service the map lacks is disabled.
    void applyServiceStates(const QHash<QString, bool>& states);

    // The enabled tools by name, nothing while tools are switched off on the server. Throws
    // mcp::JsonEncodingError when a schema holds a value JSON cannot carry.
    std::vector<mcp::ToolDescription> listTools(bool toolsEnabled) const;

    // Runs one call. Throws mcp::JsonRpcError invalid params ("Unknown tool") for a name the registry
    // lacks, before touching anything; every other failure is an error result with a short text: a
    // disabled tool (before its arguments are looked at), arguments against the schema, a refusal of
    // the gate (which then spends nothing), a failing tool or an unusable result. An admitted call
    // holds its gate permit until its result is made. `arguments` absent is an empty object.
    QCoro::Task<mcp::ToolCallResult> callTool(const std::string& name, std::optional<MCPToolArguments> arguments,
                                              bool toolsEnabled, MCPToolCallGate& gate, QUuid connectionID) const;

    // The success result of a (redacted) tool value: an image item for binary data of an "image/"
    // media type; otherwise the value as JSON text with the tool's structured content, checked
    // against its output schema. Throws the encoder's, the builder's or the validator's error.
    static mcp::ToolCallResult makeCallResult(const MCPTool& tool, mcp::JsonValue value);
    static mcp::ToolCallResult makeErrorResult(const QString& message);
    // The text the assistant sees for a failure: ScreenshotError codes have their own, everything else
    // the generic one.
    static QString userMessage(const std::exception_ptr& error);

    const std::map<std::string, MCPRegisteredTool>& toolsByName() const { return m_toolsByName; }
    // Sorted, each once.
    const std::vector<std::string>& duplicateNames() const { return m_duplicateNames; }

private:
    std::map<std::string, MCPRegisteredTool> m_toolsByName;
    std::vector<std::string> m_duplicateNames;
};

} // namespace glimmerdeck::assistant
