/*
 * Speaks JSON-RPC to the app through a bridge child, one message a line. The constructor waits for
 * the app's endpoint file before it starts the bridge; initialize() comes next, then callTool().
 * Both go through request(), which writes one message and reads lines until the answer with its id
 * arrives. callTool() adds the retries after a rate limit, and pollStatusUntilIdle() repeats a
 * status call on top of it. Requests run one at a time, each blocking its caller.
 */
#include "support/AssistantSession.h"

#include "support/AppHome.h"
#include "support/AppProcess.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

namespace glimmerdeck::test {

namespace {

using Clock = std::chrono::steady_clock;

// The wait a "rate limit exceeded" error result asks for.
std::optional<std::chrono::seconds> rateLimitRetryDelay(const nlohmann::json& result) {
    // The wait is taken from the message's text: "rate limit exceeded. Retry after 7 seconds"
    // gives 7 s. Any other error text gives none, which callTool() treats as final.
    static const QRegularExpression advice(QStringLiteral("rate limit exceeded\\. Retry after (\\d+) seconds"));
    for (const nlohmann::json& content : result.value("content", nlohmann::json::array())) {
        const QRegularExpressionMatch match = advice.match(QString::fromStdString(content.value("text", "")));
        if (match.hasMatch()) return std::chrono::seconds(match.captured(1).toInt());
    }
    return std::nullopt;
}

} // namespace

AssistantSession::AssistantSession(const AppHome& home, const AppProcess& app, std::chrono::milliseconds endpointTimeout,
                                   std::vector<std::string> command) {
    const auto end = Clock::now() + endpointTimeout;
    const auto published = [&] {
        const QFileInfo endpoint(home.endpointFile());
        // A file left by an earlier run in this home is older than the app's start and does not
        // count.
        return endpoint.exists() && endpoint.lastModified() >= app.startedAt();
    };
    while (!published()) {
        if (Clock::now() >= end) throw AssistantSessionError("the app published no endpoint within " +
                                                             std::to_string(endpointTimeout.count()) + " ms");
        QThread::msleep(50); // another process's file: nothing to wait on but time
    }
    // The bridge is made only here, which is why m_bridge is an optional; an endpoint that never
    // appears throws before any child exists.
    m_bridge.emplace(home.home().toStdString(), home.folder().toStdString(), std::move(command));
}

nlohmann::json AssistantSession::request(const std::string& method, const nlohmann::json& params,
                                         std::chrono::milliseconds timeout) {
    // A fresh id for each request keeps a late answer apart: if request 3 timed out and its answer
    // comes while 4 waits, it is skipped.
    const int id = m_nextID++;
    m_bridge->write(nlohmann::json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}}.dump() + "\n");
    // Fixed once, so lines that are skipped do not lengthen the wait.
    const auto end = Clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        // Time left below zero is raised to 0; a line the bridge child has already buffered is
        // still returned then.
        const std::optional<std::string> line = m_bridge->readLine(std::max(left, std::chrono::milliseconds(0)));
        if (!line) throw AssistantSessionError("no answer to " + method + " within " + std::to_string(timeout.count()) + " ms");
        // With exceptions off, bad JSON comes back as a discarded value, and the error can quote
        // the line.
        const nlohmann::json message = nlohmann::json::parse(*line, nullptr, false);
        if (message.is_discarded()) throw AssistantSessionError("the bridge wrote a line that is not JSON: " + *line);
        if (!message.contains("id") || message["id"] != id) continue; // a notification or another request
        if (message.contains("error")) throw AssistantSessionError(method + " failed: " + message["error"].dump());
        return message.value("result", nlohmann::json::object());
    }
}

nlohmann::json AssistantSession::initialize(std::chrono::milliseconds timeout) {
    const nlohmann::json result =
        request("initialize",
                {{"protocolVersion", "2025-06-18"},
                 {"capabilities", nlohmann::json::object()},
                 {"clientInfo", {{"name", AppHome::trustedClientName.toStdString()}, {"version", "1.0"}}}},
                timeout);
    // A notification carries no id and gets no answer, so it is written directly instead of
    // through request(), which would wait for one.
    m_bridge->write(nlohmann::json{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}.dump() + "\n");
    return result;
}

nlohmann::json AssistantSession::callTool(const std::string& name, const nlohmann::json& arguments,
                                          std::chrono::milliseconds timeout) {
    // One deadline covers the first call, the waits and the repeated calls.
    const auto end = Clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        const nlohmann::json result = request("tools/call", {{"name", name}, {"arguments", arguments}}, left);
        // A tool's failure arrives as a normal result with isError set; a JSON-RPC error has
        // already thrown in request().
        if (!result.value("isError", false)) {
            if (!result.contains("structuredContent"))
                throw AssistantSessionError(name + " answered no structured content: " + result.dump());
            return result["structuredContent"];
        }
        // The server admits a burst of calls, then one every few seconds; a polite client waits as told.
        const std::optional<std::chrono::seconds> retryAfter = rateLimitRetryDelay(result);
        // A wait that would reach the deadline is not begun: with 5 s left and 7 s asked for, the
        // error is thrown at once.
        if (!retryAfter || Clock::now() + *retryAfter >= end) throw AssistantSessionError(name + " answered an error: " + result.dump());
        QThread::sleep(static_cast<unsigned long>(retryAfter->count()));
    }
}

// The first condition keeps an app that has loaded nothing yet (0 of 0 done) from passing as idle
// when screenshots are expected. For 36 expected, 36 loaded with 35 processed and 1 failed is
// idle; 10 loaded and 10 processed is not.
bool isIdleStatus(const nlohmann::json& status, long long screenshotCount) {
    const long long loaded = status.value("totalLoadedCount", 0LL);
    return loaded >= screenshotCount &&
           status.value("processedLoadedCount", 0LL) + status.value("failedLoadedCount", 0LL) == loaded;
}

std::optional<nlohmann::json> pollStatusUntilIdle(AssistantSession& session, long long screenshotCount,
                                                  std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    std::optional<nlohmann::json> last;
    // The deadline is checked between calls, and a call has its own 30 s, so the last one may end
    // after `timeout`. A call that fails throws out of the loop.
    while (Clock::now() < end) {
        last = session.callTool("glimmerdeck_status", nlohmann::json::object(), std::chrono::seconds(30));
        if (isIdleStatus(*last, screenshotCount)) break;
        QThread::msleep(statusPollInterval.count()); // another process's progress: nothing to wait on but time
    }
    return last;
}

} // namespace glimmerdeck::test
