#pragma once

#include "assistant/KnownMCPClient.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace glimmerdeck::assistant {

// Who a client is, from the "name" of the "clientInfo" of its initialize request: the key its trust
// is stored under, the name shown to the user, and whether it is one of the known clients.
struct MCPClientIdentity {
    QString trustIdentity;
    QString displayName;
    std::optional<KnownMCPClient> knownClient;

    // Known client (recognised by its sanitised, lower-cased name): its raw value and display name.
    // Otherwise the sanitised name with its case kept as both, or "Unnamed MCP Client" when that is
    // empty. Never fails.
    static MCPClientIdentity forClientName(QStringView clientName);

    // Words split at controls (Cc, Cf), characters unassigned in Unicode 3.2 or non-characters,
    // line breaks and white space (Zs, tab), joined by one space; above 64 user-perceived characters
    // cut to 63 and "…".
    static QString sanitizedClientName(QStringView clientName);

    // The trust identity an identity built from `clientName` carries, so that any alias of a known
    // client stored as trusted compares equal to that client.
    static QString trustIdentityForName(QStringView clientName);

    friend bool operator==(const MCPClientIdentity&, const MCPClientIdentity&) = default;
};

} // namespace glimmerdeck::assistant
