#pragma once

#include "logging/SupportReportService.h"

#include <QCoroTask>
#include <QString>

#include <functional>

namespace glimmerdeck {
struct SupportActions;
}

namespace glimmerdeck::ui {

// The support operations the sidebar's support form calls. Each may be called from any thread; the
// three asynchronous ones throw an error whose description is a sentence for the user.
struct SidebarSupportActions {
    // Succeeds when the support service took the report.
    std::function<QCoro::Task<>(SupportReport)> sendReport;
    // Succeeds when the default mail client took a pre-filled draft of the report.
    std::function<QCoro::Task<>(SupportReport)> openDraft;
    // Writes the diagnostics archive and answers its path.
    std::function<QCoro::Task<QString>()> exportLogs;
    // Main thread: shows the exported archive selected in the file manager.
    std::function<void(QString)> revealExportedLogs;

    // Each operation forwarding to the app's action of the same role, results and failures passed through.
    static SidebarSupportActions forwardingTo(const SupportActions& actions);
};

} // namespace glimmerdeck::ui
