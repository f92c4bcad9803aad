#pragma once

#include "core/CancellationToken.h"
#include "core/Clock.h"
#include "core/Settings.h"
#include "library/ScreenshotFileRevision.h"
#include "library/ScreenshotSourceSet.h"
#include "naming/ScreenshotNamingScope.h"
#include "naming/ScreenshotTitle.h"
#include "sources/LibraryHooks.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace glimmerdeck::sources {
class RenamedScreenshotHandling;
}

namespace glimmerdeck::naming {

// The one long-lived object of screenshot naming. It keeps the folders where new screenshots are
// named automatically (with the date from which on), the file revisions already taken up for naming,
// and the state the user interface shows; it names new screenshots of those folders and, on request,
// every screenshot of a scope. Renames never overlap: whoever renames sets isApplying first.
//
// Main thread only. Each observable field has a change signal, emitted only when a different value
// is stored. Coroutines give up the main thread only at their awaits (titles, 100 ms waits on the
// clock, the library's rename handling) and do nothing more once the renamer is gone.
class ScreenshotRenamer : public QObject {
    Q_OBJECT

public:
    // The title of a file; the empty text is no title. May run on any thread and for several files at once.
    using Suggestion = std::function<QCoro::Task<QString>(QUrl file, CancellationToken token)>;
    // Whether a run on request still wants a file named.
    using Filter = std::function<bool(const QUrl& file)>;
    // Told of every completed rename of a run on request; throws when it could not take it in.
    using AfterRename = std::function<QCoro::Task<>(QUrl original, QUrl renamed)>;
    using AttemptedRevisions = QHash<library::ScreenshotFileIdentity, library::ScreenshotFileRevision>;

    static constexpr auto kFoldersKey = "ScreenshotNamingFolders";
    static constexpr auto kRetiredHistoryKey = "ScreenshotRenameHistory";
    static constexpr std::chrono::milliseconds kApplyingPollInterval{100};

    // Reads the folders from `defaults` (all of them dropped when any value is no date) and removes
    // the retired history key; `launched` is the clock's wall time now.
    ScreenshotRenamer(std::shared_ptr<Settings> defaults, Suggestion suggestion, std::shared_ptr<Clock> clock,
                      QObject* parent = nullptr);

    // Title generation over the services, with the model requests available when asked.
    static Suggestion defaultSuggestion(ScreenshotTitleServices services);

    QDateTime launched() const { return m_launched; }
    // Folder key (canonical path, no trailing "/") to the date from which on its new screenshots are named.
    QMap<QString, QDateTime> automaticSince() const { return m_automaticSince; }
    // For each file taken up for naming, its revision then. In memory only.
    AttemptedRevisions attempted() const { return m_attempted; }
    bool isApplying() const { return m_isApplying; }
    bool stopRequested() const { return m_stopRequested; }
    // The user interface asks a running request for a stop here.
    void setStopRequested(bool requested);
    std::optional<QString> notice() const { return m_notice; }
    // The user interface clears the notice it has shown.
    void setNotice(std::optional<QString> notice);

    // Any spelling of the folder (trailing "/", a link to it) gives the same answer.
    bool isAutomaticNamingEnabled(const QUrl& folder) const;
    // On: from `start` (replacing an earlier date); off: `start` is ignored. The whole map is stored every time.
    void setAutomaticNaming(bool enabled, const QUrl& folder, const QDateTime& start);
    // Forgets every folder and every attempted revision, and removes the stored folders.
    void resetAutomaticNaming();
    // The library's naming hooks over this renamer; once it is gone they name nothing.
    sources::LibraryHooks libraryHooks();

    // Names, one at a time, the new screenshots among `sources` of a folder where automatic naming is
    // on: files in the folder's tree created at or after both the folder's start date and `launched`,
    // that `shouldName` admits, that are screenshots and whose current revision was not taken up
    // before. Each completed rename is handed to `library`; when it refuses, the file is renamed back.
    // Ends silently once `isCurrent` fails, the folder's naming changed or `token` is cancelled.
    // Never throws; failures set the notice.
    QCoro::Task<> nameNewScreenshots(library::ScreenshotSourceSet sources, QUrl folder, std::function<bool()> isCurrent,
                                     std::function<bool(const library::ScreenshotSource&)> shouldName,
                                     sources::RenamedScreenshotHandling& library, CancellationToken token = {});

    // Titles and renames every file of the scope, one at a time, handing each completed rename to
    // `library`. Returns the number of files renamed (0 at once while a rename is being applied);
    // files that could not be renamed are summed up in the notice. Stops between files when
    // stopRequested is set or `token` is cancelled. Never throws.
    QCoro::Task<int> renameScreenshots(ScreenshotNamingScope scope, sources::RenamedScreenshotHandling& library,
                                       CancellationToken token = {});
    // The same, for the files `filter` admits (asked before and after each title), with `afterRename`
    // in place of the library.
    QCoro::Task<int> renameScreenshots(ScreenshotNamingScope scope, Filter filter, AfterRename afterRename,
                                       CancellationToken token = {});

Q_SIGNALS:
    void automaticSinceChanged();
    void attemptedChanged();
    void isApplyingChanged();
    void stopRequestedChanged();
    void noticeChanged();

private:
    void setIsApplying(bool applying);
    void setAutomaticSince(QMap<QString, QDateTime> folders);
    void setAttempted(AttemptedRevisions attempted);
    void storeAttempted(const library::ScreenshotFileRevision& revision);
    void storeFolders();
    // Renames a file the library refused back to its old name. When that is refused too (another
    // file took the old name), the file keeps its new name for the folder's next scan, with a warning.
    void undoRename(const QUrl& renamed, const QUrl& original, const library::ScreenshotFileIdentity& identity);
    // The title, or no title when the source fails.
    QCoro::Task<QString> titleFor(QUrl file, CancellationToken token);

    std::shared_ptr<Settings> m_defaults;
    Suggestion m_suggestion;
    std::shared_ptr<Clock> m_clock;
    QDateTime m_launched;
    QMap<QString, QDateTime> m_automaticSince;
    AttemptedRevisions m_attempted;
    bool m_isApplying = false;
    bool m_stopRequested = false;
    std::optional<QString> m_notice;
};

} // namespace glimmerdeck::naming
