// The status line, the processing indicator, and the loading and processing texts built from the
// session counters.
#include "processing/ScreenshotStateMachine.h"

#include "core/DiskFullReport.h"
#include "logging/LogPrivacyRedactor.h"
#include "processing/ProcessingLog.h"

#include <QLocale>

#include <algorithm>
#include <chrono>

namespace glimmerdeck::processing {

namespace Log = ProcessingLog;

namespace {
// Counts shown to the user: the user's locale, with grouping separators.
QString formatted(std::int64_t value) { return QLocale().toString(static_cast<qlonglong>(value)); }

// The texts for one state. The message keeps its folder name as a separate part, so that the log
// can put a token in its place.
struct Presentation {
    FolderNamedText message;
    QString detailedMessage;
    QString operation;
};

// None for the states whose texts come from the counters. `resting` is what idle shows, with
// `restingDetail` as its detailed message.
std::optional<Presentation> statusPresentation(const ScreenshotMachineState& state, const QString& resting,
                                               const QString& restingDetail) {
    using Case = ScreenshotMachineState::Case;
    switch (state.kind) {
    case Case::loadingFolder:
        // The detail holds the real folder name as plain text. It is meant for display: setStatus
        // logs the message, through loggableStatusMessage, and not the detail.
        return Presentation{FolderNamedText(QStringLiteral("Loading screenshots from "), state.text, QStringLiteral("…")),
                            QStringLiteral("Loading %1 screenshots from ").arg(state.count) + state.text,
                            QStringLiteral("Loading folder")};
    case Case::error:
        return Presentation{QStringLiteral("Error: ") + state.text, QStringLiteral("Processing error: ") + state.text,
                            QStringLiteral("Error")};
    case Case::initializing:
        return Presentation{QStringLiteral("Starting up…"), QStringLiteral("Starting up…"), QStringLiteral("Initializing")};
    case Case::idle: return Presentation{resting, restingDetail, {}};
    // For these states applyPresentation changes nothing; refreshLoadingProgress and
    // showReadyPresentation write the texts instead.
    case Case::processingInitial:
    case Case::processingBackground:
    case Case::ready: return std::nullopt;
    }
    return std::nullopt;
}
} // namespace

void ScreenshotStateMachine::setStatus(const QString& message, const std::optional<QString>& detail) {
    setStatus(FolderNamedText(message), detail);
}

// Sets message and detail together; without a detail the shown message serves as both. When
// neither text would change, it returns before touching the time or the log, so frequent progress
// refreshes with the same counts leave no trace.
void ScreenshotStateMachine::setStatus(const FolderNamedText& message, const std::optional<QString>& detail) {
    const QString shown = message.shown();
    const QString detailed = detail.value_or(shown);
    if (m_statusMessage == shown && m_detailedStatusMessage == detailed) return;
    setStatusMessage(message);
    setIfChanged(m_detailedStatusMessage, detailed, &ScreenshotStateMachine::detailedStatusMessageChanged);
    setLastUpdatedNow();
    // This must come after setStatusMessage: the logged form is rendered from m_statusText, which
    // that call has just replaced.
    Log::info(QStringLiteral("Status: ") + loggableStatusMessage());
}

// Stores the structured text next to the flat string made from it. The two must change together,
// because the screen uses m_statusMessage while the log is rendered from m_statusText.
void ScreenshotStateMachine::setStatusMessage(const FolderNamedText& message) {
    m_statusText = message;
    setIfChanged(m_statusMessage, message.shown(), &ScreenshotStateMachine::statusMessageChanged);
}

QString ScreenshotStateMachine::loggableStatusMessage() const {
    return m_statusText.rendered([this](const QString& name) { return folderLogToken(name); });
}

// Shows a text for a while and then empties the status line. It goes around setStatus, so the text
// is not logged here. An empty line counts as free for a new message: applyStatusPresentation
// replaces it when a folder starts loading.
void ScreenshotStateMachine::showTransientStatus(const QString& text, double seconds) {
    setStatusMessage(text);
    setIfChanged(m_detailedStatusMessage, text, &ScreenshotStateMachine::detailedStatusMessageChanged);
    setLastUpdatedNow();
    // Going through a floating-point duration keeps fractions of a second: 1.5 becomes
    // 1,500,000,000 ns and not one second.
    const auto wait = std::chrono::duration_cast<Nanoseconds>(std::chrono::duration<double>(seconds));
    // The task has its own copy of the clock pointer and only a guarded pointer to the machine,
    // because the wait may last longer than the machine does.
    TaskHandle::start([self = QPointer(this), clock = m_clock, text, wait](CancellationToken token) -> QCoro::Task<> {
        try {
            co_await clock->sleep(wait, token);
        } catch (const CancellationError&) {
            // Cut short: the text is still cleared if nothing replaced it.
        }
        // The text itself tells whether the line still belongs to this call. If another message
        // was set during the wait, the comparison fails and the newer message stays.
        if (!self || self->m_statusMessage != text) co_return;
        self->setStatusMessage(QString());
        self->setIfChanged(self->m_detailedStatusMessage, QString(), &ScreenshotStateMachine::detailedStatusMessageChanged);
    });
}

// Detailed progress shows only strictly between the ends: 42 turns it on, while 0 and 100 turn it
// off. Unlike setStatus, this renews the last-updated time even when no value changed.
void ScreenshotStateMachine::updateProgress(const QString& operation, double percentage) {
    setIfChanged(m_progressPercentage, percentage, &ScreenshotStateMachine::progressPercentageChanged);
    setIfChanged(m_currentOperation, operation, &ScreenshotStateMachine::currentOperationChanged);
    setIfChanged(m_showDetailedProgress, percentage > 0 && percentage < 100, &ScreenshotStateMachine::showDetailedProgressChanged);
    setLastUpdatedNow();
}

// Applies the fixed texts of a state. The resting texts are worked out first for whatever state is
// given, though only idle uses them. A state without fixed texts leaves message, operation and
// progress as they were.
void ScreenshotStateMachine::applyPresentation(const State& state) {
    const RestingStatus resting = restingStatus();
    const auto presentation = statusPresentation(state, resting.message, resting.detail);
    if (!presentation) return;
    setStatus(presentation->message, presentation->detailedMessage);
    updateProgress(presentation->operation, 0);
    setIfChanged(m_showDetailedProgress, false, &ScreenshotStateMachine::showDetailedProgressChanged);
}

// Takes the place of the resting text, in idle and in ready, while a deferred search improvement
// is pending. No percentage is known for it, so the progress stays at 0 and its detailed form
// hidden.
void ScreenshotStateMachine::showImprovingSearchStatus() {
    setStatus(improvingSearchStatus, QStringLiteral("Improving search with visual descriptions"));
    updateProgress(QStringLiteral("Improving search"), 0);
    setIfChanged(m_showDetailedProgress, false, &ScreenshotStateMachine::showDetailedProgressChanged);
}

// Decides who writes the status line for a state: the fixed texts, the session counters or the
// ready logic. The counter texts depend on m_currentState and not on the argument, so they fit the
// new state only once it has been stored.
void ScreenshotStateMachine::applyStatusPresentation(const State& state) {
    switch (state.kind) {
    case State::Case::loadingFolder:
        // An existing message stays; only the operation changes.
        if (m_statusMessage.isEmpty() || isRestingStatus(m_statusMessage)) applyPresentation(state);
        // The dereference is valid because loadingFolder has a presentation in every case. The
        // empty resting texts play no part, since only idle reads them.
        updateProgress(statusPresentation(state, {}, {})->operation, 0);
        return;
    case State::Case::processingInitial:
    case State::Case::processingBackground: {
        refreshLoadingProgress();
        const bool initial = state.kind == State::Case::processingInitial;
        // Loading comes before the kind of run: while a source is still being loaded, a first run
        // and a background run both show the loading operation.
        updateProgress(isSourceLoadingInProgress() ? QStringLiteral("Loading screenshots")
                       : initial                   ? QStringLiteral("Processing screenshots")
                                                   : QStringLiteral("Processing new screenshots"),
                       0);
        return;
    }
    case State::Case::error:
    case State::Case::initializing: applyPresentation(state); return;
    case State::Case::ready: showReadyPresentation(); return;
    case State::Case::idle:
        // Pending search improvement outranks the resting text here, as it does in
        // showReadyPresentation.
        if (m_isDeferredSearchImprovementPending) {
            showImprovingSearchStatus();
        } else {
            applyPresentation(state);
        }
        return;
    }
}

// Picks the message from what is left to do. While a source loads, the counters write it. With
// nothing loading, pending or in process, the improvement or resting text appears. If work remains
// but nothing loads, the last message stays. The operation and the progress are cleared in all of
// these cases.
void ScreenshotStateMachine::showReadyPresentation() {
    const bool loading = isSourceLoadingInProgress();
    if (m_ledger->pendingAssets.isEmpty()) {
        if (loading) {
            refreshLoadingProgress();
        } else if (m_ledger->pendingOrProcessingIDs.isEmpty()) {
            if (m_isDeferredSearchImprovementPending) {
                showImprovingSearchStatus();
            } else {
                const RestingStatus resting = restingStatus();
                setStatus(resting.message, resting.detail);
            }
        }
    } else if (loading) {
        refreshLoadingProgress();
    }
    updateProgress(QString(), 0);
    setIfChanged(m_showDetailedProgress, false, &ScreenshotStateMachine::showDetailedProgressChanged);
}

// Chooses the text for a machine with nothing to do, in order of urgency: the full disk first,
// then what the search models need, then plain "Ready". Any new text returned here must also be
// recognised by isRestingStatus.
ScreenshotStateMachine::RestingStatus ScreenshotStateMachine::restingStatus() const {
    if (m_isDiskFull) {
        return {diskFullStatus, QStringLiteral("Indexing goes on by itself once there is room on the disk that holds "
                                               "Glimmerdeck's data")};
    }
    // Until the readiness of the models has been observed once, there is nothing to report about
    // them.
    if (!m_lastObservedModelReadiness) return {QStringLiteral("Ready"), QStringLiteral("Ready")};
    const models::SearchModelReadiness& models = *m_lastObservedModelReadiness;
    // Without a network dependency the machine counts as online.
    const bool online = !m_dependencies.network || m_dependencies.network->isOnline();
    const std::optional<QString> sentence = models.sentence(online, restingRetryHint);
    if (!sentence) return {QStringLiteral("Ready"), QStringLiteral("Ready")};
    // The line says what a person can do; the technical account is its detail (the bar's tooltip).
    return {QStringLiteral("Ready — ") + *sentence, models.summary().value_or(*sentence)};
}

// Tells a resting text from other messages by its wording, as no flag is kept for it. The dash is
// part of the prefix, so only "Ready" itself or "Ready — " with a sentence matches. A resting text
// missing here would not be updated by refreshRestingStatus, nor replaced when a folder starts
// loading.
bool ScreenshotStateMachine::isRestingStatus(const QString& message) {
    return message == QStringLiteral("Ready") || message.startsWith(QStringLiteral("Ready — ")) || message == diskFullStatus;
}

// Updates the disk-full flag from the outcome of a run. A report sets it, whatever was stored.
// Without a report, only a stored screenshot clears it, because a run that stored nothing does not
// show that there is room: with the flag set, 0 stored keeps it and 3 stored clears it.
void ScreenshotStateMachine::takeDiskFullReport(std::int64_t stored) {
    const bool wasFull = m_isDiskFull;
    m_lastRunMetFullDisk = DiskFullReport::take();
    if (m_lastRunMetFullDisk) {
        m_isDiskFull = true;
    } else if (stored > 0) {
        m_isDiskFull = false;
    }
    // Only a change of the flag is logged and shown, so repeated runs against a full disk do not
    // repeat the warning.
    if (m_isDiskFull == wasFull) return;
    if (m_isDiskFull) {
        Log::warning(QStringLiteral("StateMachine: Indexing is paused: the disk is full"));
    } else {
        Log::info(QStringLiteral("StateMachine: There is room on the disk again; indexing goes on"));
    }
    refreshRestingStatus();
}

// Brings the resting text up to date after a condition behind it has changed. It acts only in
// ready or idle, and only if the line already shows a resting text, so progress and transient
// messages are not overwritten.
void ScreenshotStateMachine::refreshRestingStatus() {
    if (m_currentState.kind != State::Case::ready && m_currentState.kind != State::Case::idle) return;
    if (!isRestingStatus(m_statusMessage)) return;
    const RestingStatus resting = restingStatus();
    setStatus(resting.message, resting.detail);
}

// Sets the indicator and its text from the state alone. Error and initializing get a text but stay
// hidden; ready and idle clear the text. For a run, showProcessingStatus later replaces the
// general text with one that holds the count.
void ScreenshotStateMachine::updateProcessingIndicator(const State& state) {
    bool visible = false;
    QString message;
    switch (state.kind) {
    case State::Case::loadingFolder:
        visible = true;
        message = QStringLiteral("Scanning ") + state.text + QStringLiteral(" folder…");
        break;
    case State::Case::processingInitial:
        visible = true;
        message = QStringLiteral("Analyzing screenshots…");
        break;
    case State::Case::processingBackground:
        visible = true;
        message = QStringLiteral("Analyzing new screenshots…");
        break;
    case State::Case::error: message = QStringLiteral("Error: ") + state.text; break;
    case State::Case::initializing: message = QStringLiteral("Initializing…"); break;
    case State::Case::ready:
    case State::Case::idle: break;
    }
    setIfChanged(m_isProcessingIndicatorVisible, visible, &ScreenshotStateMachine::isProcessingIndicatorVisibleChanged);
    setIfChanged(m_processingMessage, message, &ScreenshotStateMachine::processingMessageChanged);
}

// Remembers a token made from the whole folder URL under the folder's name, because status texts
// and states carry only the name. Folders with the same name share one entry, and the last one
// registered sets its token.
void ScreenshotStateMachine::registerLoggableSourceToken(const QUrl& folder) {
    m_loggableSourceTokens.insert(Event::folderName(folder), LogPrivacyRedactor::folderToken(folder));
}

// Uses the registered token if there is one. For an unregistered name it makes a token from the
// name alone, so the log does not fall back to the name itself.
QString ScreenshotStateMachine::folderLogToken(const QString& name) const {
    if (const auto registered = m_loggableSourceTokens.constFind(name); registered != m_loggableSourceTokens.cend()) {
        return *registered;
    }
    return LogPrivacyRedactor::stableToken(name, QStringLiteral("folder"));
}

// Only loadingFolder carries a folder name to be replaced. Its log text comes from a copy of the
// state with the token as name and the same count; the state itself is unchanged.
QString ScreenshotStateMachine::loggableStateText(const State& state) const {
    if (state.kind != State::Case::loadingFolder) return state.logText();
    return State::loadingFolder(folderLogToken(state.text), state.count).logText();
}

// Both counters rise before the refresh, which computes its texts from them. From 40 and 40, a
// count of 10 gives 50 and 50.
void ScreenshotStateMachine::addLoadedCount(std::int64_t count) {
    setIfChanged(m_cumulativeProcessingCount, m_cumulativeProcessingCount + count, &ScreenshotStateMachine::cumulativeProcessingCountChanged);
    setIfChanged(m_sessionLoadedCount, m_sessionLoadedCount + count, &ScreenshotStateMachine::sessionLoadedCountChanged);
    Log::debug(QStringLiteral(" Cumulative processing count: %1 (+%2), loaded: %3")
                   .arg(m_cumulativeProcessingCount)
                   .arg(count)
                   .arg(m_sessionLoadedCount));
    refreshLoadingProgress();
}

// Sets absolute values and, unlike addLoadedCount, does not refresh the status line.
void ScreenshotStateMachine::setCounters(std::int64_t cumulative, std::int64_t completed, std::int64_t loaded) {
    setIfChanged(m_cumulativeProcessingCount, cumulative, &ScreenshotStateMachine::cumulativeProcessingCountChanged);
    setIfChanged(m_sessionCompletedCount, completed, &ScreenshotStateMachine::sessionCompletedCountChanged);
    setIfChanged(m_sessionLoadedCount, loaded, &ScreenshotStateMachine::sessionLoadedCountChanged);
}

void ScreenshotStateMachine::resetSessionCounters() {
    // While screenshots are pending, the session goes on: the total shown for them adds these
    // counters to the pending ones, so clearing them now would make the numbers jump back.
    if (!m_ledger->pendingAssets.isEmpty()) return;
    Log::debug(QStringLiteral(" Resetting cumulative count (was %1)").arg(m_cumulativeProcessingCount));
    setCounters(0, 0, 0);
    applySourceLoadingChange(SourceLoadingChange::finishFetchingKeepingWindows);
    setIfChanged(m_activeProcessingSources, QSet<QString>(), &ScreenshotStateMachine::activeProcessingSourcesChanged);
    setIfChanged(m_addedFolderCount, std::int64_t{0}, &ScreenshotStateMachine::addedFolderCountChanged);
    setTotalExpectedSourceCount(0);
    setSessionFetchedSourceCount(0);
}

// Builds the " from …" part of the loading text. With the photo library active, 0, 1 and 3 added
// folders give the library's name alone, with " + 1 folder" and with " + 3 folders". Without it, a
// single folder is named if its name is known, and more are only counted.
FolderNamedText ScreenshotStateMachine::processingSourceSuffix() const {
    if (m_activeProcessingSources.isEmpty()) return {};
    const std::int64_t folders = m_addedFolderCount;
    if (m_activeProcessingSources.contains(iCloudSource)) {
        const QString photos = m_dependencies.photosLibraryName;
        if (folders < 1) return QStringLiteral(" from ") + photos;
        if (folders == 1) return QStringLiteral(" from ") + photos + QStringLiteral(" + 1 folder");
        return QStringLiteral(" from %1 + %2 folders").arg(photos).arg(folders);
    }
    if (folders < 1) return {};
    if (folders == 1 && !m_currentProcessingFolderName.isNull()) {
        // The photo library's key is no folder name of the user's.
        if (m_currentProcessingFolderName == iCloudSource) return QStringLiteral(" from ") + m_dependencies.photosLibraryName;
        // The name is passed as its own part, so the log can replace it with a token.
        return FolderNamedText(QStringLiteral(" from "), m_currentProcessingFolderName, {});
    }
    // A count of 1 arrives here only when no folder name is set, and then reads " from 1 folder".
    return QStringLiteral(" from %1 folder%2").arg(folders).arg(folders == 1 ? QString() : QStringLiteral("s"));
}

// Chooses as processingSourceSuffix does, but without " from ", and returns plain text that may
// hold a real folder name. It also differs with no folders counted: the current folder name is
// still returned if there is one, and nothing otherwise.
std::optional<QString> ScreenshotStateMachine::processingSourceSummary() const {
    const std::int64_t folders = m_addedFolderCount;
    if (m_activeProcessingSources.contains(iCloudSource)) {
        const QString photos = m_dependencies.photosLibraryName;
        if (folders < 1) return photos;
        if (folders == 1) return photos + QStringLiteral(" + 1 folder");
        return QStringLiteral("%1 + %2 folders").arg(photos).arg(folders);
    }
    if (folders < 1 || (folders == 1 && !m_currentProcessingFolderName.isNull())) {
        if (m_currentProcessingFolderName.isNull()) return std::nullopt;
        if (m_currentProcessingFolderName == iCloudSource) return m_dependencies.photosLibraryName;
        return m_currentProcessingFolderName;
    }
    return QStringLiteral("%1 folder%2").arg(folders).arg(folders == 1 ? QString() : QStringLiteral("s"));
}

// Turns the counters into the status text. An interrupted run being resumed comes first; then the
// method chooses between the loading text, the processing text and leaving the line alone.
void ScreenshotStateMachine::refreshLoadingProgress() {
    const FolderNamedText suffix = processingSourceSuffix();
    const SourceLoadingState& loading = m_sourceLoadingState;
    // What is still to be fetched counts only during a full-history load. It stops at zero, since
    // more may be fetched than expected: 1,000 expected and 250 fetched leave 750, while 1,100
    // fetched leave 0.
    const std::int64_t remaining =
        loading.fullHistory ? std::max<std::int64_t>(m_totalExpectedSourceCount - m_sessionFetchedSourceCount, 0) : 0;
    if (const auto resume = resumeProgress()) {
        // Screenshots not yet fetched are added to the total only: 300 of 800 with 200 remaining
        // reads "300 of 1,000".
        const QString text = QStringLiteral("Resuming — %1 of %2 indexed…").arg(formatted(resume->first), formatted(resume->second + remaining));
        setStatus(text, QStringLiteral("Resuming interrupted screenshot indexing"));
        setIfChanged(m_processingMessage, text, &ScreenshotStateMachine::processingMessageChanged);
        return;
    }
    const std::int64_t total =
        m_cumulativeProcessingCount + static_cast<std::int64_t>(m_ledger->pendingAssets.size()) + remaining;
    // During a fetch the expected number is preferred, if known, because the total of what has
    // arrived so far would keep growing.
    const std::int64_t shown = loading.isFetching() && m_totalExpectedSourceCount >= 1 ? m_totalExpectedSourceCount : total;
    const bool busy = loading.isFetching() || loading.initialWindow || loading.olderWindow;
    const bool nothingLoading = !busy && !loading.fullHistory;
    const std::int64_t done = m_sessionCompletedCount;
    // With an initial window, or with neither an older window nor full history, the loading text
    // holds until the first screenshot is completed. Otherwise older screenshots are being added,
    // and before the first completion that leaves the line alone unless the machine is processing
    // or loading a folder.
    if (loading.initialWindow || (!loading.olderWindow && !loading.fullHistory)) {
        if (done < 1 && !nothingLoading) {
            showLoadingStatus(suffix, shown);
            return;
        }
    } else if (done < 1 && !m_currentState.isProcessing() && m_currentState.kind != State::Case::loadingFolder) {
        return;
    }
    showProcessingStatus(total, done > 0);
}

void ScreenshotStateMachine::showLoadingStatus(const FolderNamedText& suffix, std::int64_t shown) {
    if (m_sourceLoadingState.initialWindow) {
        setStatus(QStringLiteral("Loading the last 2 years from iCloud…"), QStringLiteral("Loading 2 years of iCloud screenshots"));
        return;
    }
    // Takes the counter that is further ahead, but no more than the number shown: 40 fetched and
    // 25 loaded of 500 read "40 of 500", and 520 fetched read "500 of 500".
    const std::int64_t loaded = std::min(shown, std::max(m_sessionFetchedSourceCount, m_sessionLoadedCount));
    const FolderNamedText message = (loaded < 1 ? QStringLiteral("Loading %1 screenshots").arg(formatted(shown))
                                                : QStringLiteral("Loading %1 of %2 screenshots").arg(formatted(loaded), formatted(shown))) +
                                    suffix + QStringLiteral("…");
    setStatus(message, QStringLiteral("Loading screenshots") + suffix.shown());
}

// Writes the processing text for the current state. Without a total there is nothing to count, so
// a run gets a general text and other states keep their message.
void ScreenshotStateMachine::showProcessingStatus(std::int64_t total, bool hasProgress) {
    if (total < 1) {
        if (m_currentState.isProcessing()) {
            setStatus(QStringLiteral("Processing screenshots…"), QStringLiteral("Preparing to process screenshots"));
        }
        return;
    }
    const QString count = m_sessionCompletedCount < 1
                              ? formatted(total)
                              : QStringLiteral("%1 of %2").arg(formatted(m_sessionCompletedCount), formatted(total));
    // Comes before the choice by state below. Unlike `count`, this text gives the completed number
    // from the start, as in "0 of 800".
    if (m_isRebuildingIndex) {
        // Its own text, whatever the state: the person should know why everything is indexed again.
        m_indexRebuildStatus = QStringLiteral("Rebuilding the index: %1 of %2 screenshots…")
                                   .arg(formatted(m_sessionCompletedCount), formatted(total));
        setStatus(m_indexRebuildStatus, QStringLiteral("Rebuilding the index of %1 screenshots").arg(formatted(total)));
        return;
    }
    const QString message = QStringLiteral("Processing %1 screenshots…").arg(count);
    const QString analyzing = QStringLiteral("Analyzing %1 screenshots…").arg(formatted(total));
    switch (m_currentState.kind) {
    case State::Case::processingInitial:
        setStatus(message, QStringLiteral("Initial processing of %1 screenshots").arg(formatted(total)));
        // The indicator's text gives the total only, so it does not change with each completed
        // screenshot.
        setIfChanged(m_processingMessage, analyzing, &ScreenshotStateMachine::processingMessageChanged);
        return;
    case State::Case::processingBackground:
        setStatus(message, QStringLiteral("Processing %1 screenshots").arg(formatted(total)));
        setIfChanged(m_processingMessage, analyzing, &ScreenshotStateMachine::processingMessageChanged);
        return;
    case State::Case::ready:
        // In ready, progress is shown only while a source is loading and something has been
        // completed; otherwise the ready message must stay.
        if (isSourceLoadingInProgress() && hasProgress) {
            setStatus(message, QStringLiteral("Processing %1 screenshots").arg(formatted(total)));
        }
        return;
    // Idle, error, initializing and loadingFolder keep the message they have.
    default: return;
    }
}

} // namespace glimmerdeck::processing
