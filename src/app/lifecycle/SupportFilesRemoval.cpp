/*
 * Deletes the log folder and the staged e-mail archives, combining both results into one answer.
 */
#include "app/lifecycle/SupportFilesRemoval.h"

#include "logging/AsyncLogFileWriter.h"
#include "logging/LogExportService.h"
#include "logging/LoggingConfig.h"

#include <QDir>

namespace glimmerdeck::app {

bool removeSupportFiles(LoggingConfig::Configuration& logging, LoggingConfig::AsyncLogFileWriter& writer,
                        const AppPaths& paths) {
    logging.setLogFilePath(QString());
    // Flushing comes before the removal, so that lines still queued are not written once the
    // folder is gone.
    writer.flushNowAndWait();
    bool removed = QDir(paths.logsDir()).removeRecursively();
    try {
        // The call stands left of `&&` so that it runs even when removing the logs failed.
        removed = QDir(QDir(paths.privateTempDir()).filePath(LogExportService::kEmailFolderName)).removeRecursively() &&
                  removed;
    } catch (const AppPathsError&) {
        // A temporary folder we may not use holds nothing of ours.
    }
    return removed;
}

} // namespace glimmerdeck::app
