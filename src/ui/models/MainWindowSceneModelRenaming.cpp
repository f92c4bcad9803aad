#include "ui/models/MainWindowSceneModel.h"

#include "naming/ScreenshotNamingScope.h"
#include "naming/ScreenshotRenamer.h"
#include "processing/ScreenshotStateMachine.h"
#include "sources/LibrarySession.h"
#include "sources/ScreenshotLibrary.h"

namespace glimmerdeck::ui {

namespace {

constexpr double renamingStatusSeconds = 3;

void showRenamingStatus(const QPointer<processing::ScreenshotStateMachine>& machine, const QString& text) {
    if (machine) machine->showTransientStatus(text, renamingStatusSeconds);
}

// Started at once rather than on the next turn: the renamer takes its applying flag before the start
// call returns, so a second start (a double click) finds it taken instead of running and reporting
// "Renamed 0 screenshots" while the first run is still renaming.
QCoro::Task<> renameAndReport(QPointer<naming::ScreenshotRenamer> renamer,
                              QPointer<processing::ScreenshotStateMachine> machine, sources::ScreenshotLibrary& library,
                              naming::ScreenshotNamingScope scope) {
    showRenamingStatus(machine, MainWindowSceneModel::tr("Naming screenshots\u2026"));
    auto renaming = renamer->renameScreenshots(std::move(scope), library);
    const int renamed = co_await std::move(renaming);
    showRenamingStatus(machine, MainWindowSceneModel::renamedStatusText(renamed));
}

} // namespace

void MainWindowSceneModel::startScreenshotRenaming(const naming::ScreenshotNamingScope& scope) {
    naming::ScreenshotRenamer* renamer = m_dependencies.renamer;
    if (!renamer || renamer->isApplying()) return;
    // The library and its session outlive every window; the task holds the rest weakly.
    renameAndReport(renamer, m_session.stateMachine(), m_library, scope);
}

QString MainWindowSceneModel::renamedStatusText(int count) {
    if (count == 1) return tr("Renamed 1 screenshot");
    return tr("Renamed %1 screenshots").arg(QString::number(count));
}

} // namespace glimmerdeck::ui
