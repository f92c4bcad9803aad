#pragma once

#include "bridge/BridgeError.h"

namespace glimmerdeck::bridge {

struct PreSessionClassification {
    int exitStatus;
    bool retry;
    friend bool operator==(const PreSessionClassification&, const PreSessionClassification&) = default;
};

// What the service loop does with an error that ended a connection or a discovery: an address in use
// backs off 5 s (status 1), other network errors, a closed connection, a set-up time-out and anything
// unknown wait 1 s (status 0), an error of the protocol layer (discovery's time-out) or a refused
// server end backs off 5 s; the end of standard input ends the bridge with 0, an ended session and an
// oversized frame with 1.
PreSessionClassification classifyPreSessionError(const BridgeError& error);

} // namespace glimmerdeck::bridge
