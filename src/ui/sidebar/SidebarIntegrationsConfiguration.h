#pragma once

#include "ui/sidebar/SidebarIntegrationsSection.h"

namespace glimmerdeck::ui {

// What the sidebar's Assistants panel shows, as the window reads it from the assistant server and
// the two clients' installers: the panel takes it unchanged.
using SidebarIntegrationsConfiguration = SidebarIntegrationsSection::State;

} // namespace glimmerdeck::ui
