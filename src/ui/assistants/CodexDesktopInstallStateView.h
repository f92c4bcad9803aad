#pragma once

#include "ui/assistants/ClientInstallStateView.h"

namespace glimmerdeck::ui {

// Whether this app's server is set up in Codex.
using CodexDesktopInstallStateView = ClientInstallStateViewFor<CodexDesktopInstallState>;

} // namespace glimmerdeck::ui
