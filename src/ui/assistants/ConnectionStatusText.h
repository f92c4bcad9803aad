#pragma once

#include "ui/assistants/AssistantInstallStates.h"

#include <QString>

#include <optional>

namespace glimmerdeck::ui {

// "<client> is connected right now.", followed by a space and `detail` when there is one.
QString connectionStatusText(const QString& clientName, const std::optional<QString>& detail = std::nullopt);

// The sentence an install panel shows under its status: when the client connects, or that it is
// connected now and what of its set-up is still missing. None while Claude Desktop is not installed.
std::optional<QString> claudeConnectionStatusText(const ClaudeDesktopInstallState& state, bool isConnected);
QString codexConnectionStatusText(const CodexDesktopInstallState& state, bool isConnected);

} // namespace glimmerdeck::ui
