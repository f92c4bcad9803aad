/*
 * Gives new screenshots in a watched folder a title as their file name, one file at a time on the
 * main thread. Each source is filtered by creation time and earlier attempts, its title is awaited
 * from titleFor, and the renamed file is handed to the library, whose failure undoes the rename.
 * The m_isApplying flag is shared with renameScreenshots, which keeps the two from renaming at
 * once. An await can outlast the object, the watch or the caller's interest, so these are checked
 * again before work goes on.
 */
#include "naming/ScreenshotRenamer.h"

#include "core/Assert.h"
#include "core/Executor.h"
#include "library/CanonicalFileURL.h"
#include "naming/ScreenshotFileRename.h"
#include "naming/ScreenshotRenameError.h"
#include "sources/DesktopScreenshotOrganizer.h"
#include "sources/DesktopScreenshotScanner.h"
#include "sources/RenamedScreenshotHandling.h"

#include <QPointer>

namespace glimmerdeck::naming {

namespace {

const QString& automaticFailureNotice() {
    static const QString notice =
        QStringLiteral("Couldn\u2019t rename a new screenshot. Check the folder\u2019s write access.");
    return notice;
}

} // namespace

QCoro::Task<> ScreenshotRenamer::nameNewScreenshots(library::ScreenshotSourceSet sources, QUrl folder,
                                                    std::function<bool()> isCurrent,
                                                    std::function<bool(const library::ScreenshotSource&)> shouldName,
                                                    sources::RenamedScreenshotHandling& library, CancellationToken token) {
    GLIMMERDECK_ASSERT(Executor::mainThread().isCurrent());
    const QString key = library::canonicalFilePath(folder.toLocalFile());
    const auto entry = m_automaticSince.constFind(key);
    if (entry == m_automaticSince.cend()) co_return;
    // Copied out because m_automaticSince may change during an await; watchHolds compares the
    // current entry with this value, so a watch restarted with another time ends the run.
    const QDateTime start = *entry;
    // The later of the two times counts: with a start of 09:00 and m_launched at 10:00, a file
    // created at 09:30 is skipped and one created at 10:00 is taken.
    const QDateTime cutoff = std::max(start, m_launched);
    const QPointer<ScreenshotRenamer> self(this);
    // Asked after each await that could have let the folder's watch, its naming or the caller move on.
    const auto watchHolds = [&] {
        if (!self || !isCurrent()) return false;
        const auto now = m_automaticSince.constFind(key);
        return now != m_automaticSince.cend() && *now == start && !token.isCancelled();
    };

    for (const library::ScreenshotSource& source : sources) {
        const std::optional<QDateTime> created = source.creationDate();
        if (!created || *created < cutoff) continue;
        if (!watchHolds()) co_return;
        if (!shouldName(source)) continue;
        const library::CustomAsset* asset = source.customAsset();
        if (!asset) continue;
        const QUrl url = asset->url;
        if (!sources::DesktopScreenshotScanner::isURLWithinFolder(url, folder)) continue;
        const auto revision = library::ScreenshotFileRevision::read(url.toLocalFile());
        if (!revision) continue;
        if (const auto taken = m_attempted.constFind(revision->identity);
            taken != m_attempted.cend() && *taken == *revision) {
            continue;
        }
        if (!sources::DesktopScreenshotOrganizer::isScreenshotFile(url)) continue;
        // Taken up before the title is awaited, so that a call for the same unchanged file meanwhile skips it.
        storeAttempted(*revision);

        auto titling = titleFor(url, token);
        const QString title = co_await std::move(titling);
        if (!watchHolds()) co_return;
        // Another run holds the flag from its first file to its last, so the finished title waits
        // here until that run ends or the token is cancelled.
        while (m_isApplying) {
            if (token.isCancelled()) co_return;
            try {
                // A cancelled sleep throws; the exception is swallowed and the token check at the
                // top of the loop ends the run.
                auto waiting = m_clock->sleep(kApplyingPollInterval, token);
                co_await std::move(waiting);
            } catch (const CancellationError&) {
            }
            if (!self) co_return;
        }
        if (!watchHolds()) co_return;
        // The answer may have changed during the awaits. A refusal now withdraws the recorded
        // attempt, so a later call can take the file up again, but only if the record still holds
        // this revision.
        if (!shouldName(source)) {
            if (const auto taken = m_attempted.constFind(revision->identity);
                taken != m_attempted.cend() && *taken == *revision) {
                AttemptedRevisions attempted = m_attempted;
                attempted.remove(revision->identity);
                setAttempted(std::move(attempted));
            }
            continue;
        }
        // A file written, replaced or removed while its title was made is taken up again when it next changes.
        if (library::ScreenshotFileRevision::read(url.toLocalFile()) != revision) continue;
        // The attempt stays recorded here, so an unchanged file without a usable title is not
        // titled again.
        if (title.isEmpty() || isSameName(title, screenshotBaseName(url))) continue;

        // No await lies between the loop's last look at the flag and this line, so no other run
        // can claim it in between.
        setIsApplying(true);
        std::optional<QUrl> renamed;
        try {
            renamed = renameScreenshotFile(url, title, revision->identity);
        } catch (const ScreenshotRenameError&) {
            // Cleared before moving on, or the next file in this same loop would wait on its own
            // flag.
            setIsApplying(false);
            setNotice(automaticFailureNotice());
            continue;
        }
        if (!renamed) {
            setIsApplying(false);
            continue;
        }
        // Failure is only noted in the handler, because self has to be checked before undoRename
        // touches the object.
        bool accepted = true;
        try {
            auto handling = library.handleScreenshotRenamed(url, *renamed);
            co_await std::move(handling);
        } catch (...) {
            accepted = false;
        }
        if (!self) co_return;
        if (!accepted) undoRename(*renamed, url, revision->identity);
        setIsApplying(false);
        if (!accepted) setNotice(automaticFailureNotice());
    }
}

} // namespace glimmerdeck::naming
