/*
 * Binds the support actions to the shared services. Sending and drafting forward to the report
 * service's coroutines, exporting runs on a thread pool, and revealing goes straight to the
 * desktop workspace in the caller's thread.
 */
#include "logging/SupportActions.h"

#include "core/AsyncKit.h"
#include "logging/DesktopWorkspace.h"
#include "logging/LogExportService.h"

#include <QDir>
#include <QStandardPaths>

namespace glimmerdeck {

namespace {

// Takes the report by value, so the coroutine owns it after the caller's copy is gone.
QCoro::Task<> sendShared(SupportReport report) { co_await SupportReportService::shared().send(std::move(report)); }
QCoro::Task<> draftShared(SupportReport report) { co_await SupportReportService::shared().openDraft(std::move(report)); }

QCoro::Task<QString> exportToDownloads() {
    // The export blocks for the zip run, so it stays off the caller's thread.
    const Executor pool = Executor::pool();
    auto work = [] {
        QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        // Falls back to the home folder when the platform names no Downloads location; mkpath then
        // creates a missing folder.
        if (downloads.isEmpty()) downloads = QDir::homePath();
        QDir().mkpath(downloads);
        return LogExportService::shared().exportDiagnosticsArchive(downloads);
    };
    co_return co_await runOn(pool, std::move(work));
}

} // namespace

SupportActions SupportActions::live() {
    auto workspace = DesktopWorkspace::live();
    return SupportActions{
        .sendReport = sendShared,
        .openDraft = draftShared,
        .exportLogs = exportToDownloads,
        .revealLogs = [workspace](QString path) { workspace->revealInFileManager(path); },
    };
}

} // namespace glimmerdeck
