#pragma once

#include "ui/assistants/ClientInstallStateView.h"

namespace glimmerdeck::ui {

// Whether this app's server is set up in Claude Desktop.
using ClaudeDesktopInstallStateView = ClientInstallStateViewFor<ClaudeDesktopInstallState>;

} // namespace glimmerdeck::ui
