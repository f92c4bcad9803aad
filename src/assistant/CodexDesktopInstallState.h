#pragma once

namespace glimmerdeck::assistant {

// Where the registration of this app's server in Codex's configuration stands.
struct CodexDesktopInstallState {
    enum class Kind {
        // The configuration's server table has a command.
        configured,
        // No readable configuration, no server table, or no command in it.
        notConfigured,
    };
    Kind kind = Kind::notConfigured;
    // With `configured`: the command is the expected launcher and an executable file is there.
    bool binaryPathMatches = false;

    static CodexDesktopInstallState configured(bool binaryPathMatches) { return {Kind::configured, binaryPathMatches}; }
    static CodexDesktopInstallState notConfigured() { return {Kind::notConfigured, false}; }

    friend bool operator==(const CodexDesktopInstallState&, const CodexDesktopInstallState&) = default;
};

} // namespace glimmerdeck::assistant
