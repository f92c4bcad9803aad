#pragma once

#include "support/BridgeChild.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace glimmerdeck::test {

class AppHome;
class AppProcess;

class AssistantSessionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An assistant client of the app in an AppHome, talking through the real bridge program as an
// assistant would: JSON-RPC lines over the bridge's standard input and output, the bridge finding the
// app's endpoint under the home through the password database. No test framework: a request that
// fails, times out or is answered with an error throws AssistantSessionError.
class AssistantSession {
public:
    // Starts the bridge once `app` has published its endpoint (an endpoint file written since it started;
    // waiting up to `endpointTimeout`), as an assistant connects to a running app. A bridge started
    // earlier, or on the file a killed app left, would first spend its discovery's timeout looking for an
    // advertisement that this machine has no daemon for.
    // `command` starts the bridge as the assistant's configuration names it (the launcher the app wrote,
    // say); the bridge program itself when empty.
    AssistantSession(const AppHome& home, const AppProcess& app, std::chrono::milliseconds endpointTimeout,
                     std::vector<std::string> command = {});

    // "initialize" as the home's trusted client, then "notifications/initialized"; the server's result.
    nlohmann::json initialize(std::chrono::milliseconds timeout);
    // "tools/call": the tool's structured content. A call refused by the server's rate limit is made again
    // after the wait it names, while `timeout` allows; any other result flagged as an error throws.
    nlohmann::json callTool(const std::string& name, const nlohmann::json& arguments, std::chrono::milliseconds timeout);

    // What the bridge logged (for failure messages).
    std::string bridgeLog() const { return m_bridge->errorLog(); }

private:
    nlohmann::json request(const std::string& method, const nlohmann::json& params, std::chrono::milliseconds timeout);

    std::optional<bridge::test::BridgeChild> m_bridge;
    int m_nextID = 1;
};

// What the server's rate limit sustains for one connection (a call every two seconds), with a margin.
inline constexpr std::chrono::milliseconds statusPollInterval{2500};

// Polls "glimmerdeck_status", every statusPollInterval, until at least `screenshotCount` screenshots are
// loaded and every loaded one is processed or given up on (a file that is no image); the last status either way (none when no call was answered).
// Idle when isIdleStatus() holds for it.
std::optional<nlohmann::json> pollStatusUntilIdle(AssistantSession& session, long long screenshotCount,
                                                  std::chrono::milliseconds timeout);
bool isIdleStatus(const nlohmann::json& status, long long screenshotCount);

} // namespace glimmerdeck::test
