#pragma once

namespace glimmerdeck::ui {

// Where the set-up of the Claude Desktop client stands, as the sidebar shows it.
struct ClaudeDesktopInstallState {
    enum class Kind {
        // The client's configuration holds this app's server entry.
        configured,
        // The client is not found.
        claudeNotInstalled,
        // No configuration, or no entry for this app.
        notConfigured,
    };
    Kind kind = Kind::notConfigured;
    // With `configured`: the entry starts the launcher this app expects, and that file is executable.
    bool binaryPathMatches = false;

    friend bool operator==(const ClaudeDesktopInstallState&, const ClaudeDesktopInstallState&) = default;
};

// Where the set-up of the Codex client stands; Codex has no not-installed state.
struct CodexDesktopInstallState {
    enum class Kind { configured, notConfigured };
    Kind kind = Kind::notConfigured;
    bool binaryPathMatches = false;

    friend bool operator==(const CodexDesktopInstallState&, const CodexDesktopInstallState&) = default;
};

} // namespace glimmerdeck::ui
