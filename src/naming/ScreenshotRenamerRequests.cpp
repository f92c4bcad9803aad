/*
 * Renames the files of a requested scope and returns how many the receiver accepted. The library
 * overload wraps its handler as an AfterRename and passes an empty filter to the general overload,
 * which does the work. That one resolves the files, then for each checks its identity, awaits a
 * title, renames and hands over, undoing the rename if the handover throws. It holds m_isApplying
 * for the whole run, title making included, so automatic naming waits until the end.
 */
#include "naming/ScreenshotRenamer.h"

#include "core/Assert.h"
#include "core/Executor.h"
#include "naming/ScreenshotFileRename.h"
#include "naming/ScreenshotRenameError.h"
#include "sources/RenamedScreenshotHandling.h"

#include <QPointer>

namespace glimmerdeck::naming {

namespace {

QString runFailureNotice(int failed) {
    const QString count = failed == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(failed);
    return QStringLiteral("Couldn\u2019t rename ") + count +
           QStringLiteral(". Check that the files are available and the folder allows changes.");
}

} // namespace

QCoro::Task<int> ScreenshotRenamer::renameScreenshots(ScreenshotNamingScope scope, sources::RenamedScreenshotHandling& library,
                                                      CancellationToken token) {
    // Captures the library by reference, so the library must outlive the awaited run.
    AfterRename handOver = [&library](QUrl original, QUrl renamed) {
        return library.handleScreenshotRenamed(std::move(original), std::move(renamed));
    };
    auto run = renameScreenshots(std::move(scope), Filter{}, std::move(handOver), std::move(token));
    co_return co_await std::move(run);
}

QCoro::Task<int> ScreenshotRenamer::renameScreenshots(ScreenshotNamingScope scope, Filter filter,
                                                      AfterRename afterRename, CancellationToken token) {
    GLIMMERDECK_ASSERT(Executor::mainThread().isCurrent());
    // A second request during a run does nothing and returns 0. Check and set have no await
    // between them, so two runs on the main thread cannot both start.
    if (m_isApplying) co_return 0;
    setIsApplying(true);
    // A stop left over from before must not end this run at its first file.
    setStopRequested(false);
    const QPointer<ScreenshotRenamer> self(this);
    const auto admits = [&filter](const QUrl& url) { return !filter || filter(url); };

    auto resolving = scope.resolveFiles();
    const QList<ScreenshotNamingFile> files = co_await std::move(resolving);
    if (!self) co_return 0;
    int renamedCount = 0;
    int failedCount = 0;
    for (const ScreenshotNamingFile& file : files) {
        if (token.isCancelled() || m_stopRequested) break;
        if (!admits(file.url)) continue;
        const auto before = library::ScreenshotFileRevision::read(file.url.toLocalFile());
        // A different file now at the same path counts as failed rather than being renamed in its
        // place.
        if (!before || before->identity != file.identity) {
            ++failedCount;
            continue;
        }

        auto titling = titleFor(file.url, token);
        const QString title = co_await std::move(titling);
        // Only locals are touched once the object is gone.
        if (!self) co_return renamedCount;
        if (token.isCancelled() || m_stopRequested) break;
        if (!admits(file.url)) continue;
        // Neither a failure nor a rename: the file is in no count.
        if (title.isEmpty() || isSameName(title, screenshotBaseName(file.url))) continue;
        // Vanished, replaced or written while its title was made.
        if (library::ScreenshotFileRevision::read(file.url.toLocalFile()) != before) {
            ++failedCount;
            continue;
        }

        std::optional<QUrl> renamed;
        try {
            renamed = renameScreenshotFile(file.url, title, file.identity);
        } catch (const ScreenshotRenameError&) {
            ++failedCount;
            continue;
        }
        if (!renamed) continue;
        bool accepted = true;
        try {
            auto handing = afterRename(file.url, *renamed);
            co_await std::move(handing);
        } catch (...) {
            accepted = false;
        }
        if (!self) co_return renamedCount;
        if (!accepted) {
            undoRename(*renamed, file.url, file.identity);
            ++failedCount;
            continue;
        }
        // Recorded only after acceptance, so nameNewScreenshots passes over the file while its
        // revision still equals this one.
        storeAttempted(*before);
        ++renamedCount;
    }
    // Reached after a stop as well. Of five files with three renamed, one untitled and one
    // vanished, the notice says "1 file" and the call returns 3.
    if (failedCount > 0) setNotice(runFailureNotice(failedCount));
    setIsApplying(false);
    co_return renamedCount;
}

} // namespace glimmerdeck::naming
