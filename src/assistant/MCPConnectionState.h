#pragma once

#include <QString>

#include <optional>

namespace glimmerdeck::assistant {

// The phase of one connection; the names are the phases' texts in log lines.
enum class MCPConnectionPhase { awaitingInitialize, awaitingApproval, active, closed };

QString phaseName(MCPConnectionPhase phase);

// Where one connection stands: accepted, initialize received (approval pending), approved, or being
// removed. The client name of `closed` is kept only when the connection had been active.
struct ConnectionState {
    MCPConnectionPhase phase = MCPConnectionPhase::awaitingInitialize;
    std::optional<QString> clientName;

    static ConnectionState awaitingInitialize() { return {MCPConnectionPhase::awaitingInitialize, std::nullopt}; }
    static ConnectionState awaitingApproval(QString name) { return {MCPConnectionPhase::awaitingApproval, std::move(name)}; }
    static ConnectionState active(QString name) { return {MCPConnectionPhase::active, std::move(name)}; }
    static ConnectionState closed(std::optional<QString> name) { return {MCPConnectionPhase::closed, std::move(name)}; }

    // The name a connected-clients report counts: that of an active connection, or of a closed one that had been active.
    std::optional<QString> reportedClientName() const;
    // The state a removal leaves: closed, keeping the reported name.
    ConnectionState closing() const { return closed(reportedClientName()); }

    friend bool operator==(const ConnectionState&, const ConnectionState&) = default;
};

} // namespace glimmerdeck::assistant
