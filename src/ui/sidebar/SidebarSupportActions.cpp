/*
 * Fills the sidebar's set of support operations one for one from the app's actions; revealLogs
 * goes in as revealExportedLogs.
 */
#include "ui/sidebar/SidebarSupportActions.h"

#include "logging/SupportActions.h"

namespace glimmerdeck::ui {

SidebarSupportActions SidebarSupportActions::forwardingTo(const SupportActions& actions) {
    return SidebarSupportActions{
        .sendReport = actions.sendReport,
        .openDraft = actions.openDraft,
        .exportLogs = actions.exportLogs,
        .revealExportedLogs = actions.revealLogs,
    };
}

} // namespace glimmerdeck::ui
