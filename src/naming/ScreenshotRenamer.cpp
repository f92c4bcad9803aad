/*
 * Keeps the state of screenshot naming and connects it to the settings, the library's hooks and
 * the title source. The folder map is read from the settings once, at construction; after that the
 * copy in memory leads and changes are written back whole. The setters store a value before they
 * emit its signal, so a slot reads the new one. undoRename() and titleFor() turn the failures they
 * catch into a log entry or an empty title, so their caller can go on.
 */
#include "naming/ScreenshotRenamer.h"

#include "library/CanonicalFileURL.h"
#include "logging/AppLogger.h"
#include "logging/LogPrivacyRedactor.h"
#include "naming/ScreenshotFileRename.h"
#include "naming/ScreenshotRenameError.h"

#include <QPointer>

namespace glimmerdeck::naming {

namespace {

std::optional<QMap<QString, QDateTime>> readFolders(const Settings& defaults) {
    const auto stored = defaults.variantMapValue(QLatin1String(ScreenshotRenamer::kFoldersKey));
    if (!stored) return std::nullopt;
    QMap<QString, QDateTime> folders;
    for (auto it = stored->cbegin(); it != stored->cend(); ++it) {
        // One value that is no date discards the whole map, also the entries already read; the
        // constructor then starts with no folders.
        if (it->typeId() != QMetaType::QDateTime) return std::nullopt;
        folders.insert(it.key(), it->toDateTime());
    }
    return folders;
}

} // namespace

// Members are initialised in declaration order, so m_clock and m_defaults are in place when
// m_launched and m_automaticSince read them; keep that order in the class.
ScreenshotRenamer::ScreenshotRenamer(std::shared_ptr<Settings> defaults, Suggestion suggestion,
                                     std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent),
      m_defaults(std::move(defaults)),
      m_suggestion(std::move(suggestion)),
      m_clock(std::move(clock)),
      m_launched(m_clock->wallNow()),
      m_automaticSince(readFolders(*m_defaults).value_or(QMap<QString, QDateTime>{})) {
    m_defaults->remove(QLatin1String(kRetiredHistoryKey));
}

ScreenshotRenamer::Suggestion ScreenshotRenamer::defaultSuggestion(ScreenshotTitleServices services) {
    return [services = std::move(services)](QUrl file, CancellationToken token) {
        // Asked for every file, so a model that becomes available during a run serves the later files.
        return generateScreenshotTitle(std::move(file), availableTitleRequests(), services, std::move(token));
    };
}

void ScreenshotRenamer::setStopRequested(bool requested) {
    if (m_stopRequested == requested) return;
    m_stopRequested = requested;
    Q_EMIT stopRequestedChanged();
}

void ScreenshotRenamer::setNotice(std::optional<QString> notice) {
    if (m_notice == notice) return;
    m_notice = std::move(notice);
    Q_EMIT noticeChanged();
}

void ScreenshotRenamer::setIsApplying(bool applying) {
    if (m_isApplying == applying) return;
    m_isApplying = applying;
    Q_EMIT isApplyingChanged();
}

void ScreenshotRenamer::setAutomaticSince(QMap<QString, QDateTime> folders) {
    if (m_automaticSince == folders) return;
    m_automaticSince = std::move(folders);
    Q_EMIT automaticSinceChanged();
}

void ScreenshotRenamer::setAttempted(AttemptedRevisions attempted) {
    if (m_attempted == attempted) return;
    m_attempted = std::move(attempted);
    Q_EMIT attemptedChanged();
}

void ScreenshotRenamer::storeAttempted(const library::ScreenshotFileRevision& revision) {
    // Works on a copy so that setAttempted() can see a difference and signal it. A newer revision
    // of the same file replaces the older one.
    AttemptedRevisions attempted = m_attempted;
    attempted.insert(revision.identity, revision);
    setAttempted(std::move(attempted));
}

bool ScreenshotRenamer::isAutomaticNamingEnabled(const QUrl& folder) const {
    return m_automaticSince.contains(library::canonicalFilePath(folder.toLocalFile()));
}

void ScreenshotRenamer::setAutomaticNaming(bool enabled, const QUrl& folder, const QDateTime& start) {
    QMap<QString, QDateTime> folders = m_automaticSince;
    const QString key = library::canonicalFilePath(folder.toLocalFile());
    if (enabled) {
        folders.insert(key, start);
    } else {
        folders.remove(key);
    }
    // The signal goes out before the settings are written, so a directly connected slot sees the
    // new map here but still the old one in the settings.
    setAutomaticSince(std::move(folders));
    storeFolders();
}

void ScreenshotRenamer::resetAutomaticNaming() {
    setAutomaticSince({});
    setAttempted({});
    m_defaults->remove(QLatin1String(kFoldersKey));
}

sources::LibraryHooks ScreenshotRenamer::libraryHooks() {
    // The hooks can outlive the renamer; QPointer turns null when it is destroyed, and each hook
    // tests it first.
    const QPointer<ScreenshotRenamer> self(this);
    sources::LibraryHooks hooks;
    hooks.isAutomaticNamingEnabled = [self](const QUrl& folder) { return self && self->isAutomaticNamingEnabled(folder); };
    hooks.nameNewScreenshots = [self](library::ScreenshotSourceSet sources, QUrl folder, std::function<bool()> shouldContinue,
                                      std::function<bool(const library::ScreenshotSource&)> admits,
                                      sources::RenamedScreenshotHandling& library) -> QCoro::Task<> {
        if (!self) co_return;
        // `self` lives in the lambda, not in the coroutine frame, so it is used only before the
        // await; the task is a local and stays valid meanwhile. `library` is passed by reference
        // and must live until the task ends.
        auto naming = self->nameNewScreenshots(std::move(sources), std::move(folder), std::move(shouldContinue),
                                               std::move(admits), library);
        co_await std::move(naming);
    };
    hooks.stopNaming = [self](const QUrl& folder) {
        if (self) self->setAutomaticNaming(false, folder, QDateTime());
    };
    return hooks;
}

void ScreenshotRenamer::storeFolders() {
    QVariantMap stored;
    for (auto it = m_automaticSince.cbegin(); it != m_automaticSince.cend(); ++it) stored.insert(it.key(), it.value());
    m_defaults->setVariantMap(QLatin1String(kFoldersKey), stored);
}

void ScreenshotRenamer::undoRename(const QUrl& renamed, const QUrl& original,
                                   const library::ScreenshotFileIdentity& identity) {
    try {
        // The identity check applies here too: a file that has since taken the new name is not
        // moved. If the old name is taken again, the log shows code 3 (posix) with EEXIST.
        renameExclusively(renamed, original, identity);
    } catch (const ScreenshotRenameError& error) {
        // Both file references go in through one arg() call, so a "%4" within the first is not
        // taken for a placeholder.
        AppLogger::warning(QStringLiteral("Could not undo a screenshot rename the library refused "
                                          "(code %1, errno %2): %3 keeps its new name %4 until the folder is rescanned")
                               .arg(int(error.code()))
                               .arg(error.errorNumber())
                               .arg(LogPrivacyRedactor::redactedFileReference(original),
                                    LogPrivacyRedactor::redactedFileReference(renamed)),
                           LoggingConfig::Category::library);
    }
}

QCoro::Task<QString> ScreenshotRenamer::titleFor(QUrl file, CancellationToken token) {
    try {
        // The call and the await are both inside the try, so a source that throws at once gives an
        // empty title just like one that fails later.
        auto titling = m_suggestion(std::move(file), std::move(token));
        co_return co_await std::move(titling);
    } catch (const std::exception&) {
        co_return QString();
    }
}

} // namespace glimmerdeck::naming
