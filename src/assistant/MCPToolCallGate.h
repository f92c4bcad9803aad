#pragma once

#include "assistant/MCPToolCallGateError.h"
#include "assistant/MCPToolCallPermit.h"
#include "core/Clock.h"

#include <QUuid>

#include <cstdint>
#include <memory>
#include <optional>

namespace glimmerdeck::assistant {

struct MCPToolCallGateState;

// Admits or refuses each tool call before it runs: a token bucket per connection (bursts of 10, then
// one call every 2 s), at most 2 calls running per connection and 4 over the whole server. Time is
// the clock's uptime, so a wall clock set back changes nothing. Thread-safe: each operation is one
// step under the gate's lock; the tools run outside it.
class MCPToolCallGate {
public:
    struct Policy {
        double bucketCapacity = 10.0;
        double refillTokensPerSecond = 0.5;
        std::int64_t maximumConnectionConcurrency = 2;
        std::int64_t maximumGlobalConcurrency = 4;
    };

    struct ConnectionState {
        double availableTokens = 0;
        double lastRefillTime = 0; // uptime seconds
        std::int64_t inFlightCount = 0;

        friend bool operator==(const ConnectionState&, const ConnectionState&) = default;
    };

    explicit MCPToolCallGate(std::shared_ptr<const Clock> clock);
    ~MCPToolCallGate();
    MCPToolCallGate(const MCPToolCallGate&) = delete;
    MCPToolCallGate& operator=(const MCPToolCallGate&) = delete;

    const Policy& policy() const noexcept;

    // Admits one call of the connection or throws MCPToolCallGateError: concurrency is checked before
    // the bucket, so a concurrency refusal touches no token and a rate refusal takes none. The permit
    // may outlive the gate.
    MCPToolCallPermit acquire(const QUuid& connectionID);

    // Drops the connection's bucket and in-flight count, once the server removes the connection.
    // Its calls still running keep their global slots until their permits end.
    void forgetConnection(const QUuid& connectionID);

    // The connection's state brought up to `now` (uptime seconds) without storing it; a connection
    // without state starts with a full bucket. A reading earlier than the stored one refills nothing.
    ConnectionState refilledState(const QUuid& connectionID, double now) const;

    // The stored state, as the last operation left it; nothing for an unknown connection.
    std::optional<ConnectionState> connectionState(const QUuid& connectionID) const;
    std::int64_t globalInFlightCount() const;

private:
    double now() const;

    std::shared_ptr<const Clock> m_clock;
    std::shared_ptr<MCPToolCallGateState> m_state;
};

} // namespace glimmerdeck::assistant
