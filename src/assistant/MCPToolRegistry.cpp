/*
 * Carries a tool call from its name to its result and lists the tools on offer. callTool() makes
 * the cheap refusals first, takes a permit from the gate and passes the call to the coroutine
 * runAdmitted(), which awaits the tool, redacts its value and has makeCallResult() shape it. A
 * failure after admission is logged in detail, while the assistant gets the shorter text of
 * userMessage(). Entries start disabled, so applyServiceStates() must run before a tool can be
 * listed or called.
 */
#include "assistant/MCPToolRegistry.h"

#include "assistant/ErrorTypeAndCode.h"
#include "assistant/MCPToolCallGate.h"
#include "assistant/MCPToolOutputError.h"
#include "assistant/MCPToolSchemaValidator.h"
#include "assistant/ScreenshotError.h"
#include "assistant/ScreenshotToolHandlers.h"
#include "assistant/SensitiveStringRedaction.h"
#include "engines/mcp/JsonDecoder.h"
#include "engines/mcp/JsonEncoder.h"
#include "engines/mcp/JsonRpcError.h"
#include "logging/AppLogger.h"

#include <algorithm>
#include <set>

namespace glimmerdeck::assistant {

namespace {

const QString genericFailureText = QStringLiteral("The tool could not complete. Retry or check Glimmerdeck status.");

// A schema as the protocol carries it: through the encoder, so a value JSON cannot hold fails here.
mcp::JsonValue schemaJson(const mcp::JsonSchema& schema) { return mcp::decodeJson(mcp::encodeJson(schema.toJson())); }

// callTool() is a plain function rather than a coroutine, so a result that is ready at once needs
// this wrapper to become a task.
QCoro::Task<mcp::ToolCallResult> answered(mcp::ToolCallResult result) { co_return result; }

// Outcomes of ordinary use (a date phrase that names no range, an unknown id, an undated screenshot,
// a bad filter) are warnings without a crash report; everything else is an error worth reporting.
void logFailure(const std::string& toolName, const std::exception_ptr& error) {
    const QString message = QStringLiteral("MCP tool execution failed (tool=%1, %2)")
                                .arg(QString::fromStdString(toolName), errorTypeAndCodeDescription(error));
    try {
        std::rethrow_exception(error);
    } catch (const ScreenshotError& screenshotError) {
        switch (screenshotError.code()) {
        case ScreenshotError::Code::invalidDateQuery:
        case ScreenshotError::Code::notFound:
        case ScreenshotError::Code::captureDateUnavailable:
        case ScreenshotError::Code::invalidSearchFilter:
            AppLogger::warning(message, AppLogger::Category::mcp);
            return;
        default:
            break;
        }
    } catch (...) {
    }
    // Reached by the remaining ScreenshotError codes and by every other exception type; the empty
    // handler above only keeps the rethrown error from leaving this function.
    AppLogger::log(AppLogger::LogLevel::error, message, AppLogger::Category::mcp, true);
}

// The tool's run from admission on; `permit` ends when the result is made, on every path.
QCoro::Task<mcp::ToolCallResult> runAdmitted(MCPTool tool, MCPToolArguments arguments, MCPToolCallPermit permit) {
    std::exception_ptr failure;
    try {
        auto running = tool.implementation(std::move(arguments));
        mcp::JsonValue value = co_await std::move(running);
        // Redaction comes before the result is shaped, so the text and the structured content are
        // both made from the redacted value.
        mcp::ToolCallResult result = MCPToolRegistry::makeCallResult(tool, redactSensitiveStrings(std::move(value)));
        // As a parameter, the permit would otherwise last as long as the coroutine's frame, which
        // can outlive the finished result and keep the slots taken.
        permit.release();
        co_return result;
    } catch (...) {
        failure = std::current_exception();
    }
    // A failure in the tool, the redaction or the output check arrives here with the permit still
    // held. It ends before the logging, so the slots do not wait for that.
    permit.release();
    logFailure(tool.name, failure);
    co_return MCPToolRegistry::makeErrorResult(MCPToolRegistry::userMessage(failure));
}

} // namespace

MCPToolRegistry::ServiceTools MCPToolRegistry::ServiceTools::of(ScreenshotService& service) {
    const QString qualified = qualifiedTypeName(typeid(service));
    // Keeps what follows the last "::": for A::B the separator is at 1, so the id starts at 3 and
    // is "B". applyServiceStates() looks states up by this id.
    return {qualified.mid(qualified.lastIndexOf(QLatin1String("::")) + 2),
            ScreenshotToolHandlers::makeToolDefinitions(service)};
}

MCPToolRegistry::MCPToolRegistry(std::vector<ServiceTools> services) {
    std::set<std::string> duplicates;
    for (ServiceTools& service : services) {
        for (MCPTool& tool : service.tools) {
            // A copy, because the tool that owns the name is moved into the entry in the same
            // statement that uses the name as key.
            std::string name = tool.name;
            // The set gathers a name once however often it is repeated and hands the names over
            // sorted.
            if (m_toolsByName.contains(name)) {
                duplicates.insert(std::move(name));
                continue;
            }
            m_toolsByName.emplace(std::move(name), MCPRegisteredTool{service.serviceID, std::move(tool), false});
        }
    }
    m_duplicateNames.assign(duplicates.begin(), duplicates.end());
}

void MCPToolRegistry::applyServiceStates(const QHash<QString, bool>& states) {
    for (auto& [name, entry] : m_toolsByName) entry.isEnabled = states.value(entry.serviceID, false);
}

std::vector<mcp::ToolDescription> MCPToolRegistry::listTools(bool toolsEnabled) const {
    if (!toolsEnabled) return {};
    std::vector<mcp::ToolDescription> descriptions;
    // The map keeps the names in byte order.
    for (const auto& [name, entry] : m_toolsByName) {
        if (!entry.isEnabled) continue;
        const MCPTool& tool = entry.tool;
        // Only the output schema is optional; the input schema is dereferenced for every enabled
        // tool here and in callTool(), so a registered tool must have one.
        std::optional<mcp::JsonValue> outputSchema;
        if (tool.outputSchema) outputSchema = schemaJson(*tool.outputSchema);
        descriptions.push_back(
            {tool.name, tool.description, schemaJson(*tool.inputSchema), std::move(outputSchema), tool.annotations});
    }
    AppLogger::info(QStringLiteral("Returning %1 available MCP tools").arg(descriptions.size()),
                    AppLogger::Category::mcp);
    return descriptions;
}

// The checks run inside the call itself, so an unknown name throws to the caller at once instead
// of through the returned task. The order also decides what a refusal costs: the gate comes last,
// so a disabled tool or bad arguments use up no token.
QCoro::Task<mcp::ToolCallResult> MCPToolRegistry::callTool(const std::string& name,
                                                           std::optional<MCPToolArguments> arguments, bool toolsEnabled,
                                                           MCPToolCallGate& gate, QUuid connectionID) const {
    const auto found = m_toolsByName.find(name);
    if (found == m_toolsByName.end()) throw mcp::JsonRpcError::invalidParams("Unknown tool");
    const MCPRegisteredTool& entry = found->second;
    if (!toolsEnabled || !entry.isEnabled) {
        return answered(makeErrorResult(QStringLiteral("This Glimmerdeck tool is currently disabled.")));
    }

    MCPToolArguments argumentObject = arguments ? std::move(*arguments) : MCPToolArguments{};
    try {
        // Checked as sent: no default filled in, no member removed.
        MCPToolSchemaValidator::validate(mcp::JsonValue(argumentObject), *entry.tool.inputSchema, "$");
    } catch (const MCPToolSchemaValidationError& violation) {
        return answered(makeErrorResult(
            QStringLiteral("Invalid tool arguments at %1: %2")
                .arg(QString::fromStdString(violation.path()), QString::fromStdString(violation.reason()))));
    }

    // Declared outside the try so the permit survives it; the handler covers the gate's refusal
    // alone. If anything throws before the hand-over, the permit's destructor frees the slots.
    std::optional<MCPToolCallPermit> permit;
    try {
        permit.emplace(gate.acquire(connectionID));
    } catch (const MCPToolCallGateError& refusal) {
        return answered(makeErrorResult(refusal.userMessage()));
    }
    return runAdmitted(entry.tool, std::move(argumentObject), std::move(*permit));
}

mcp::ToolCallResult MCPToolRegistry::makeCallResult(const MCPTool& tool, mcp::JsonValue value) {
    // An image travels as bytes with its media type and skips the structured content and the
    // output schema. Binary data of another or no media type goes on to the JSON encoder below.
    if (value.is_binary()) {
        const mcp::BinaryData& data = value.get_binary();
        if (data.mimeType && data.mimeType->starts_with("image/")) {
            return {{mcp::ImageContent{std::vector<std::uint8_t>(data.begin(), data.end()), *data.mimeType}},
                    std::nullopt,
                    false};
        }
    }
    std::string text = mcp::encodeJson(value);
    // The value is not needed once its text is written: the builder takes it over.
    std::optional<mcp::JsonValue> structuredContent = tool.structuredContentBuilder(std::move(value));
    // With an output schema, missing or non-matching structured content throws, and runAdmitted()
    // turns that into an error result although the tool has already run. Without one, the content
    // passes as built and may be absent.
    if (tool.outputSchema) {
        if (!structuredContent) throw MCPToolOutputError::expectedObject();
        MCPToolSchemaValidator::validate(*structuredContent, *tool.outputSchema, "$");
    }
    return {{mcp::TextContent{std::move(text)}}, std::move(structuredContent), false};
}

mcp::ToolCallResult MCPToolRegistry::makeErrorResult(const QString& message) {
    return {{mcp::TextContent{message.toStdString()}}, std::nullopt, true};
}

QString MCPToolRegistry::userMessage(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ScreenshotError& screenshotError) {
        // The cases are the numeric values of ScreenshotError's codes, whereas logFailure() uses
        // their names. Renumbering that enum would pair failures with the wrong texts without a
        // compile error.
        switch (int(screenshotError.code())) {
        case 1:
            return QStringLiteral("The tool arguments are invalid.");
        case 2:
            // Only a date phrase that names no range raises this code: say what would have.
            return QStringLiteral("The date query names no date range. Use today, yesterday, recent, past_week, "
                                  "past_month, last week, this month, last N days, 3 days ago, last Tuesday, last "
                                  "year, a day (YYYY-MM-DD, March 5 2024, 3/5/2024), a range (YYYY-MM-DD,YYYY-MM-DD, "
                                  "March 1 to March 5 or since March 2026), a week (week 46 of 2025), a month (June "
                                  "2025 or 2025-06), a quarter (Q1 2026) or a year (2025).");
        case 3:
            return QStringLiteral("Screenshot not found.");
        case 4:
            return QStringLiteral("Glimmerdeck could not verify a screenshot capture date. Refresh the library or "
                                  "check Glimmerdeck status.");
        case 5:
            return QStringLiteral("Search date filters must be valid ISO 8601 timestamps, and createdAfter must not "
                                  "be later than createdBefore.");
        default:
            return genericFailureText;
        }
    } catch (...) {
        // Other exceptions, such as MCPToolOutputError or a failed output check, get the generic
        // text; their type and code appear only in the log.
        return genericFailureText;
    }
}

} // namespace glimmerdeck::assistant
