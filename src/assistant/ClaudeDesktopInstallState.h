#pragma once

namespace glimmerdeck::assistant {

// Where the set-up of the Claude Desktop client stands.
struct ClaudeDesktopInstallState {
    enum class Kind {
        // The configuration has a "Glimmerdeck" entry with a non-empty command.
        configured,
        // Claude Desktop is not found on this machine.
        claudeNotInstalled,
        // Claude Desktop is present, but no readable configuration holds the entry.
        notConfigured,
    };
    Kind kind = Kind::notConfigured;
    // With `configured`: the command is the expected launcher and an executable file is there.
    bool binaryPathMatches = false;

    static ClaudeDesktopInstallState configured(bool binaryPathMatches) { return {Kind::configured, binaryPathMatches}; }
    static ClaudeDesktopInstallState claudeNotInstalled() { return {Kind::claudeNotInstalled, false}; }
    static ClaudeDesktopInstallState notConfigured() { return {Kind::notConfigured, false}; }

    friend bool operator==(const ClaudeDesktopInstallState&, const ClaudeDesktopInstallState&) = default;
};

} // namespace glimmerdeck::assistant
