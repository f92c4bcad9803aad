#pragma once

#include "logging/SupportReportService.h"

#include <QCoroTask>
#include <QString>

#include <functional>

namespace glimmerdeck {

// How the views reach support: the support form, the sidebar and the settings window get one
// instance from the app and call these without knowing the services behind them.
struct SupportActions {
    std::function<QCoro::Task<>(SupportReport)> sendReport;
    std::function<QCoro::Task<>(SupportReport)> openDraft;
    // Exports the diagnostics archive into the Downloads folder and answers its path.
    std::function<QCoro::Task<QString>()> exportLogs;
    // Main thread: shows the file selected in the file manager.
    std::function<void(QString)> revealLogs;

    // Over the shared support report service, the shared export and the live desktop.
    static SupportActions live();
};

} // namespace glimmerdeck
