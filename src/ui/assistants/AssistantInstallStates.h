#pragma once

#include "assistant/ClaudeDesktopInstallState.h"
#include "assistant/CodexDesktopInstallState.h"

namespace glimmerdeck::ui {

// Where the set-up of each assistant client stands, as the install services compute it.
using ClaudeDesktopInstallState = assistant::ClaudeDesktopInstallState;
using CodexDesktopInstallState = assistant::CodexDesktopInstallState;

} // namespace glimmerdeck::ui
