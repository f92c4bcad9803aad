/*
 * Maps the error type held by the variant, and for two types also its code or kind, to an exit
 * status and a retry flag.
 */
#include "bridge/ClassifyPreSessionError.h"

#include <cerrno>

namespace glimmerdeck::bridge {

// With retry true the status ends nothing: MCPService reads 1 as a 5 s wait and 0 as a 1 s wait.
PreSessionClassification classifyPreSessionError(const BridgeError& error) {
    if (const auto* network = std::get_if<NetworkError>(&error))
        return network->code == EADDRINUSE ? PreSessionClassification{1, true} : PreSessionClassification{0, true};
    if (const auto* proxy = std::get_if<StdioProxyError>(&error)) {
        switch (proxy->kind) {
        case StdioProxyError::Kind::connectionClosed:
        case StdioProxyError::Kind::networkTimeout:
            return {0, true};
        case StdioProxyError::Kind::standardInputClosed:
            return {0, false};
        case StdioProxyError::Kind::establishedSessionEnded:
        case StdioProxyError::Kind::responseFrameTooLarge:
            return {1, false};
        }
    }
    if (std::holds_alternative<MCPLibraryError>(error) || std::holds_alternative<EndpointOwnerError>(error)) return {1, true};
    return {0, true};
}

} // namespace glimmerdeck::bridge
