#pragma once

namespace glimmerdeck::bridge {

// Where a proxy stands. `connecting` and `established` hold the connection (the proxy's socket);
// `hasEstablishedSession` says, for `connecting` and `stopped`, whether a session had been established.
struct MCPStdioProxyState {
    enum class Case { connecting, established, stopped, idle };

    Case state = Case::idle;
    bool hasEstablishedSession = false;

    bool holdsConnection() const { return state == Case::connecting || state == Case::established; }
    bool sessionWasEstablished() const { return state == Case::established || hasEstablishedSession; }
};

} // namespace glimmerdeck::bridge
