#pragma once

#include "assistant/MCPToolCallGate.h"

#include <QHash>
#include <QUuid>

#include <cstdint>
#include <mutex>

namespace glimmerdeck::assistant {

// What the gate and its permits share; every member is guarded by `mutex`. A connection's entry
// carries the generation it was created in, so a permit from before a forget never touches the
// entry of a later connection with the same id.
struct MCPToolCallGateState {
    struct Entry {
        MCPToolCallGate::ConnectionState state;
        std::uint64_t generation = 0;
    };

    std::mutex mutex;
    MCPToolCallGate::Policy policy;
    QHash<QUuid, Entry> connections;
    std::int64_t globalInFlightCount = 0;
    std::uint64_t nextGeneration = 1;

    // Ends one admitted call: its global slot always, its connection slot when the entry it was
    // admitted under still exists.
    void release(const QUuid& connectionID, std::uint64_t generation);
};

} // namespace glimmerdeck::assistant
