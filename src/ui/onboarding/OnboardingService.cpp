/*
 * Keeps the first run's step and choices, saves the choices to the settings and starts what has to
 * wait for the end of set-up. Steps move along a list that depends on whether an assistant client
 * was found, and moving past the last one completes set-up. Completion stamps the pending naming
 * choices with one instant, stores them, lifts the scripting guard and posts a notification; the
 * run that names existing screenshots does nothing before that. Selected folders and their
 * bookmarks are two lists matched by index.
 */
#include "ui/onboarding/OnboardingService.h"

#include "core/Clock.h"
#include "core/NotificationCenter.h"
#include "core/Settings.h"
#include "core/TaskHandle.h"
#include "library/AppNotifications.h"
#include "library/CanonicalFileURL.h"
#include "logging/AppLogger.h"
#include "naming/ScreenshotRenamer.h"
#include "platform/folderwatch/FolderBookmark.h"
#include "platform/folderwatch/SecurityScopedAccess.h"
#include "sources/BookmarkHelper.h"
#include "sources/RenamedScreenshotHandling.h"

#include <QPointer>
#include <QTimeZone>
#include <QVariantMap>

#include <algorithm>

namespace glimmerdeck::ui {

namespace {

// The key of a folder in the naming choices, the same for every spelling of it (trailing "/", a
// link to it) and the same as the renamer's.
QString canonicalFolderKey(const QUrl& folder) { return library::canonicalFilePath(folder.toLocalFile()); }

// A choice made during set-up: pending until the completion stamps it.
const QDateTime& pendingChoiceDate() {
    // Built on the first call and shared afterwards. The date only marks a choice as pending:
    // completeOnboarding() overwrites it with the real instant.
    static const QDateTime distantFuture(QDate(4001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return distantFuture;
}

// The stored choices; nothing when any value is no date.
std::optional<QMap<QString, QDateTime>> storedNamingFolders(const Settings& defaults) {
    const std::optional<QVariantMap> stored = defaults.variantMapValue(OnboardingService::existingNamingKey);
    if (!stored) return std::nullopt;
    QMap<QString, QDateTime> folders;
    for (auto it = stored->cbegin(); it != stored->cend(); ++it) {
        // The type is checked because toDateTime() would also convert a string. One wrong value
        // rejects the whole map: with two folders, one of them holding text, the caller gets
        // nothing and reloadFromDefaults() starts with no choices.
        if (it->typeId() != QMetaType::QDateTime) return std::nullopt;
        folders.insert(it.key(), it->toDateTime());
    }
    return folders;
}

// The key must already be canonical; only the folders of the list are converted here.
bool containsFolder(const QList<QUrl>& folders, const QString& key) {
    return std::any_of(folders.cbegin(), folders.cend(),
                       [&key](const QUrl& folder) { return canonicalFolderKey(folder) == key; });
}

void logInfo(const QString& message) { AppLogger::info(message, AppLogger::Category::appLifecycle); }

} // namespace

OnboardingService::OnboardingService(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_dependencies(std::move(dependencies)) {
    // Comes first, because the choice between guarding scripting and starting it below depends on
    // the completed flag read here.
    reloadFromDefaults();
    if (m_dependencies.detectAssistantClient) {
        TaskHandle::start([self = QPointer<OnboardingService>(this)](CancellationToken) -> QCoro::Task<> {
            if (!self) co_return;
            auto detection = self->refreshAvailableSteps();
            co_await std::move(detection);
        });
    }
    if (!m_isOnboardingCompleted) {
        if (m_dependencies.setScriptingGuardActive) m_dependencies.setScriptingGuardActive(true);
        logInfo(QStringLiteral(u"🎯 Onboarding not completed - keeping AppleScript disabled"));
        return;
    }
    // The guard is lifted before the startup task is created, the same order as in
    // completeOnboarding().
    if (m_dependencies.setScriptingGuardActive) m_dependencies.setScriptingGuardActive(false);
    restartScriptingStartup();
    logInfo(QStringLiteral(u"🎯 Onboarding already completed - enabling AppleScript functionality"));
}

OnboardingService::~OnboardingService() = default;

void OnboardingService::setCurrentStep(OnboardingStep step) {
    if (m_currentStep == step) return;
    m_currentStep = step;
    Q_EMIT currentStepChanged(step);
}

void OnboardingService::setCaptureCopiedImages(bool capture) {
    // Written even when the value is unchanged, so a deliberate "off" is stored and not merely
    // absent.
    m_dependencies.userDefaults->setBool(captureCopiedImagesKey, capture);
    if (m_captureCopiedImages == capture) return;
    m_captureCopiedImages = capture;
    Q_EMIT captureCopiedImagesChanged(capture);
}

void OnboardingService::reloadFromDefaults() {
    const Settings& defaults = *m_dependencies.userDefaults;
    setOnboardingCompleted(defaults.boolValue(onboardingCompletedKey).value_or(false));
    setExistingNamingFolders(storedNamingFolders(defaults).value_or(QMap<QString, QDateTime>{}));
    // Assigned by hand and not through setCaptureCopiedImages(), which would write the fallback
    // value into the settings while they are only being read.
    const bool capture = defaults.boolValue(captureCopiedImagesKey).value_or(false);
    if (m_captureCopiedImages != capture) {
        m_captureCopiedImages = capture;
        Q_EMIT captureCopiedImagesChanged(capture);
    }
}

QList<OnboardingStep> OnboardingService::availableSteps() const {
    QList<OnboardingStep> steps{OnboardingStep::welcomeOverview, OnboardingStep::screenshotSources};
    // The optional step sits between the sources and the ready step, so the list has three or four
    // entries and the positions after the sources shift with it. Callers look a step up by value
    // each time and keep no index.
    if (m_hasAssistantClient) steps.append(OnboardingStep::assistants);
    steps.append(OnboardingStep::ready);
    return steps;
}

QCoro::Task<> OnboardingService::refreshAvailableSteps() {
    if (!m_dependencies.detectAssistantClient) co_return;
    // Numbers each lookup so that only the latest may answer. If a first call takes 1 and a second
    // takes 2 while the first still waits, the first finds 2 on its return and drops its result.
    const quint64 generation = ++m_detectionGeneration;
    const QPointer<OnboardingService> self(this);
    // The frame keeps its own copy: a capturing coroutine lambda must outlive its run, the service may not.
    const std::function<QCoro::Task<bool>()> detect = m_dependencies.detectAssistantClient;
    bool found = false;
    try {
        auto detection = detect();
        found = co_await std::move(detection);
    } catch (const std::exception& error) {
        // A lookup that could not tell keeps the last answer: the step is neither added nor pulled from
        // under the person on it.
        AppLogger::warning(QStringLiteral("Assistant client detection failed: ") + QString::fromUtf8(error.what()),
                           AppLogger::Category::appLifecycle);
        co_return;
    }
    // The service may have been destroyed during the lookup, so the weak pointer is tested before
    // the counter is read through it.
    if (!self || generation != self->m_detectionGeneration) co_return;
    self->setHasAssistantClient(found);
}

void OnboardingService::advanceStep() {
    const QList<OnboardingStep> steps = availableSteps();
    const qsizetype index = steps.indexOf(m_currentStep);
    // With three steps, the sources step at index 1 moves on to index 2, and the ready step at
    // index 2 is the last and completes set-up. A current step that is not in the list completes
    // it as well.
    if (index < 0 || index == steps.size() - 1) {
        completeOnboarding();
        return;
    }
    setCurrentStep(steps.at(index + 1));
}

void OnboardingService::previousStep() {
    const QList<OnboardingStep> steps = availableSteps();
    const qsizetype index = steps.indexOf(m_currentStep);
    // Covers both the first step, at index 0, and a step missing from the list, at -1; neither has
    // a step to go back to.
    if (index <= 0) return;
    setCurrentStep(steps.at(index - 1));
}

void OnboardingService::completeOnboarding() {
    // Makes a second call harmless to the stamps: the first completion instant stays, and the
    // notification is not posted again.
    if (m_isOnboardingCompleted) return;
    const QDateTime completion = m_dependencies.clock->wallNow();
    for (const QUrl& folder : m_selectedScreenshotFolders) {
        // The same instant as the run's cut-off: no screenshot is left to neither, none named by both.
        if (isExistingNamingEnabled(folder) && m_dependencies.renamer->isAutomaticNamingEnabled(folder))
            m_dependencies.renamer->setAutomaticNaming(true, folder, completion);
    }
    // Stamped on a copy, because setExistingNamingFolders() compares with the member; dates
    // changed in place would look equal there and no signal would go out.
    QMap<QString, QDateTime> stamped = m_existingNamingFolders;
    for (QDateTime& date : stamped) date = completion;
    setExistingNamingFolders(std::move(stamped));
    storeExistingNamingFolders();
    m_dependencies.userDefaults->setBool(namingIntroductionKey, true);
    setOnboardingCompleted(true);
    // Stored after the stamped choices, so the settings are not told that set-up is complete while
    // the pending dates are still in them.
    m_dependencies.userDefaults->setBool(onboardingCompletedKey, true);
    logInfo(QStringLiteral(u"🎯 Onboarding completed - enabling AppleScript functionality"));
    if (m_dependencies.setScriptingGuardActive) m_dependencies.setScriptingGuardActive(false);
    restartScriptingStartup();
    // Posted last, so an observer finds the flag set, the choices stored and the guard lifted.
    m_dependencies.notifications->post(library::AppNotification::onboardingCompleted);
}

bool OnboardingService::isExistingNamingEnabled(const QUrl& folder) const {
    return m_existingNamingFolders.contains(canonicalFolderKey(folder));
}

void OnboardingService::setExistingNaming(bool enabled, const QUrl& folder) {
    QMap<QString, QDateTime> folders = m_existingNamingFolders;
    if (enabled) {
        // Replaces any date already held for the folder, so enabling it again makes the choice
        // pending once more.
        folders.insert(canonicalFolderKey(folder), pendingChoiceDate());
    } else {
        folders.remove(canonicalFolderKey(folder));
    }
    setExistingNamingFolders(std::move(folders));
    storeExistingNamingFolders();
}

// Needs completed set-up, at least one choice and no other run in progress; otherwise it returns
// at once. The library is taken by reference and used after each wait, so it has to outlive the
// whole run. Folders are worked through one after another, and each finished one is struck off the
// stored choices.
QCoro::Task<> OnboardingService::runExistingScreenshotNaming(std::function<QList<QUrl>()> folders,
                                                             sources::RenamedScreenshotHandling& library,
                                                             CancellationToken token) {
    if (!m_isOnboardingCompleted || m_existingNamingFolders.isEmpty() || m_isRunningExistingNaming) co_return;
    const QPointer<OnboardingService> self(this);
    const std::shared_ptr<Clock> clock = m_dependencies.clock;
    naming::ScreenshotRenamer* renamer = m_dependencies.renamer;
    setRunningExistingNaming(true);
    // Fixes the folders this run goes through. The filter below calls the function again, so
    // ownership of a file follows the watched folders as they are at that moment.
    const QList<QUrl> watched = folders();
    for (const QUrl& folder : watched) {
        const QString key = canonicalFolderKey(folder);
        if (!m_existingNamingFolders.contains(key)) continue;
        // Waits while the renamer is still applying other work, looking again after each poll
        // interval.
        while (renamer->isApplying() && !token.isCancelled()) {
            try {
                auto waiting = clock->sleep(naming::ScreenshotRenamer::kApplyingPollInterval, token);
                co_await std::move(waiting);
            } catch (const CancellationError&) {
                break;
            }
            if (!self) co_return;
        }
        if (token.isCancelled() || !m_isOnboardingCompleted) {
            setRunningExistingNaming(false);
            co_return;
        }
        // A choice removed during a wait is no longer wanted.
        if (!m_existingNamingFolders.contains(key)) continue;
        // Each call reads the choices and the watched folders anew, so a choice withdrawn in the
        // middle of a run turns the remaining files away. Once the service is gone the answer is
        // no.
        const naming::ScreenshotRenamer::Filter admits = [self, folder, folders](const QUrl& file) {
            return self && self->shouldNameExistingScreenshot(file, folder, folders);
        };
        const naming::ScreenshotRenamer::AfterRename handOver = [&library](QUrl original, QUrl renamed) {
            return library.handleScreenshotRenamed(std::move(original), std::move(renamed));
        };
        // The scope carries the date stored for the folder, which completeOnboarding() set to the
        // same instant it gave the renamer for automatic naming.
        auto naming = renamer->renameScreenshots(
            naming::ScreenshotNamingScope(
                naming::ScreenshotNamingScope::Folder{folder, m_existingNamingFolders.value(key)}),
            admits, handOver, token);
        co_await std::move(naming);
        // The service may have gone during the renaming, and the lines below use its members.
        if (!self) co_return;
        // A stop asked of the renamer ends the whole run: the next call would clear it.
        if (token.isCancelled() || renamer->stopRequested()) {
            setRunningExistingNaming(false);
            co_return;
        }
        // Struck off and stored folder by folder, so a run that ends early resumes with the
        // folders still to do and does not repeat this one.
        setExistingNaming(false, folder);
    }
    // Choices can be left over for folders that were not in the watched list; they are dropped
    // here. The key is removed too, as striking off the last folder leaves an empty map stored
    // under it.
    setExistingNamingFolders({});
    m_dependencies.userDefaults->remove(existingNamingKey);
    setRunningExistingNaming(false);
}

bool OnboardingService::shouldNameExistingScreenshot(const QUrl& file, const QUrl& folder,
                                                     const std::function<QList<QUrl>()>& folders) const {
    const QString filePath = library::canonicalFilePath(file.toLocalFile());
    QString owner;
    for (const QUrl& watched : folders()) {
        const QString path = canonicalFolderKey(watched);
        // The closing slash limits the match to whole path parts: /a/b holds /a/b/x.png but not
        // /a/bc/x.png. A root path ends in a slash already and gets no second one.
        const QString prefix = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
        const bool holdsFile = filePath == path || filePath.startsWith(prefix);
        // The deepest watched folder holding the file owns it; the earlier one of equal length wins.
        if (holdsFile && path.size() > owner.size()) owner = path;
    }
    // With /a and /a/b both watched, /a/b/x.png belongs to /a/b, so the answer is no when asked
    // for /a and yes for /a/b if that folder was chosen. A file outside every watched folder has
    // an empty owner and is refused.
    return isExistingNamingEnabled(folder) && !owner.isEmpty() && owner == canonicalFolderKey(folder);
}

void OnboardingService::reloadSelectedFolders() {
    const Settings& defaults = *m_dependencies.userDefaults;
    QList<QByteArray> bookmarks = defaults.dataListValue(savedFolderBookmarksKey).value_or(QList<QByteArray>{});
    // The separately stored desktop folder goes in front, so it leads the list and wins over a
    // later bookmark of the same folder.
    if (const std::optional<QByteArray> desktop = defaults.dataValue(desktopFolderBookmarkKey)) bookmarks.prepend(*desktop);
    QList<QUrl> folders;
    QList<QByteArray> kept;
    for (const QByteArray& bookmark : bookmarks) {
        QUrl folder;
        try {
            folder = sources::BookmarkHelper::resolve(bookmark).folder;
        } catch (const platform::FolderBookmarkError&) {
            continue;
        }
        if (containsFolder(folders, canonicalFolderKey(folder))) continue;
        folders.append(folder);
        // Appended together with the folder, so both lists keep the same indexes: of three
        // bookmarks with an unresolvable second, two folders and two bookmarks remain. The
        // settings are not changed here.
        kept.append(bookmark);
    }
    setSelectedFolders(std::move(folders), std::move(kept));
}

bool OnboardingService::addFolders(const QList<QUrl>& folders) {
    // Starts from the stored list, because saveFolderBookmarks() below overwrites it as a whole.
    reloadSelectedFolders();
    QList<QUrl> selected = m_selectedScreenshotFolders;
    QList<QByteArray> bookmarks = m_selectedFolderBookmarks;
    for (const QUrl& folder : folders) {
        if (containsFolder(selected, canonicalFolderKey(folder))) continue;
        QByteArray bookmark;
        try {
            // Access is held to the end of the try block, so it covers the making of the bookmark.
            const platform::SecurityScopedAccess::Held access(folder.toLocalFile());
            bookmark = sources::BookmarkHelper::folderBookmarkData(folder);
        } catch (const platform::FolderBookmarkError&) {
            // Nothing from this call has been taken over yet, so one failing folder means that
            // none of the batch is added. A folder already selected is no failure; it is skipped.
            return false;
        }
        selected.append(folder);
        bookmarks.append(bookmark);
    }
    setSelectedFolders(std::move(selected), std::move(bookmarks));
    saveFolderBookmarks();
    return true;
}

void OnboardingService::removeFolder(const QUrl& folder) {
    const QString key = canonicalFolderKey(folder);
    const auto found = std::find_if(m_selectedScreenshotFolders.cbegin(), m_selectedScreenshotFolders.cend(),
                                    [&key](const QUrl& selected) { return canonicalFolderKey(selected) == key; });
    if (found == m_selectedScreenshotFolders.cend()) return;
    const qsizetype index = found - m_selectedScreenshotFolders.cbegin();
    // Both kinds of naming are switched off for the folder before it leaves the selection, so
    // adding it again later does not bring an old choice back.
    setExistingNaming(false, folder);
    m_dependencies.renamer->setAutomaticNaming(false, folder, m_dependencies.clock->wallNow());
    QList<QUrl> folders = m_selectedScreenshotFolders;
    QList<QByteArray> bookmarks = m_selectedFolderBookmarks;
    folders.removeAt(index);
    if (index < bookmarks.size()) bookmarks.removeAt(index);
    setSelectedFolders(std::move(folders), std::move(bookmarks));
    saveFolderBookmarks();
}

void OnboardingService::saveFolderBookmarks() {
    Settings& defaults = *m_dependencies.userDefaults;
    defaults.setDataList(savedFolderBookmarksKey, m_selectedFolderBookmarks);
    // reloadSelectedFolders() puts this single entry in front of the list. The list just written
    // already contains the desktop folder if it is still selected; left in place, the entry would
    // bring a removed one back at the next reload.
    defaults.remove(desktopFolderBookmarkKey);
    defaults.remove(desktopFolderPathKey);
}

QCoro::Task<> OnboardingService::prepareForCompleteReset() {
    // Only the stored values go; the members keep theirs until reloadFromDefaults() reads the
    // settings again.
    m_dependencies.userDefaults->remove(existingNamingKey);
    m_dependencies.userDefaults->remove(captureCopiedImagesKey);
    // Cancelled before the guard goes up, so a startup that has not run yet does not enable
    // scripting behind it.
    if (m_appleScriptStartupTask) m_appleScriptStartupTask->cancel();
    m_appleScriptStartupTask.reset();
    if (m_dependencies.setScriptingGuardActive) m_dependencies.setScriptingGuardActive(true);
    // Screen and window access here is not granted per app, so nothing is left to reset.
    logInfo(QStringLiteral(u"🔄 No app permissions to reset on this system"));
    co_return;
}

void OnboardingService::setOnboardingCompleted(bool completed) {
    if (m_isOnboardingCompleted == completed) return;
    m_isOnboardingCompleted = completed;
    Q_EMIT isOnboardingCompletedChanged(completed);
}

// Changes memory only. reloadFromDefaults() relies on that, and whoever makes a new choice calls
// storeExistingNamingFolders() afterwards.
void OnboardingService::setExistingNamingFolders(QMap<QString, QDateTime> folders) {
    if (m_existingNamingFolders == folders) return;
    m_existingNamingFolders = std::move(folders);
    Q_EMIT existingNamingFoldersChanged();
}

void OnboardingService::storeExistingNamingFolders() {
    QVariantMap stored;
    for (auto it = m_existingNamingFolders.cbegin(); it != m_existingNamingFolders.cend(); ++it)
        stored.insert(it.key(), it.value());
    m_dependencies.userDefaults->setVariantMap(existingNamingKey, stored);
}

void OnboardingService::setRunningExistingNaming(bool running) {
    if (m_isRunningExistingNaming == running) return;
    m_isRunningExistingNaming = running;
    Q_EMIT isRunningExistingNamingChanged(running);
}

void OnboardingService::setSelectedFolders(QList<QUrl> folders, QList<QByteArray> bookmarks) {
    // Both lists are compared, so a renewed bookmark for the same folder is taken over and
    // signalled too.
    if (m_selectedScreenshotFolders == folders && m_selectedFolderBookmarks == bookmarks) return;
    m_selectedScreenshotFolders = std::move(folders);
    m_selectedFolderBookmarks = std::move(bookmarks);
    Q_EMIT selectedScreenshotFoldersChanged();
}

void OnboardingService::setHasAssistantClient(bool found) {
    if (m_hasAssistantClient == found) return;
    m_hasAssistantClient = found;
    // The list is computed from the flag on demand, so the flag has to be set before listeners ask
    // for it.
    Q_EMIT availableStepsChanged();
}

void OnboardingService::restartScriptingStartup() {
    // An earlier startup still waiting finds its token cancelled and enables nothing, so a restart
    // does not enable scripting twice.
    if (m_appleScriptStartupTask) m_appleScriptStartupTask->cancel();
    // Held weakly: a service gone before the next turn enables nothing.
    m_appleScriptStartupTask =
        TaskHandle::start([self = QPointer<OnboardingService>(this)](CancellationToken token) -> QCoro::Task<> {
            if (!self || token.isCancelled()) co_return;
            if (self->m_dependencies.enableScriptingAfterOnboarding) self->m_dependencies.enableScriptingAfterOnboarding();
            self->m_appleScriptStartupTask.reset();
            co_return;
        });
}

} // namespace glimmerdeck::ui
