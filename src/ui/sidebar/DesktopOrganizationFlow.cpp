/*
 * Walks the user through turning on Desktop screenshots as a chain of states held in one value,
 * which only setState replaces. Starting runs an access check and a candidate listing and ends in
 * a question. Confirming moves the candidates, adds Desktop to the watched folders and shows a
 * status that clears itself after a delay. Coroutines spawned in the flow's scope do the waiting,
 * and a cancelled one returns without changing the state. A status text travels with a generation
 * id, so a late timer can't remove a newer text.
 */
#include "ui/sidebar/DesktopOrganizationFlow.h"

#include "core/Assert.h"
#include "library/CanonicalFileURL.h"
#include "logging/AppLogger.h"
#include "sources/DesktopSourceAccess.h"

#include <QCoreApplication>

#include <algorithm>

namespace glimmerdeck::ui {

namespace {

using Organizer = sources::DesktopScreenshotOrganizer;

// Every text uses this one fixed translation context, so the static functions and the members find
// their translations in the same place.
QString desktopFlowText(const char* text) { return QCoreApplication::translate("DesktopOrganizationFlow", text); }

// "" for one, "s" otherwise: the plural of the flow's texts.
QString desktopFlowPluralSuffix(qsizetype count) { return count == 1 ? QString() : QStringLiteral("s"); }

QString desktopFlowCanonicalPath(const QUrl& folder) { return library::canonicalFilePath(folder.toLocalFile()); }

} // namespace

// There are no privacy settings to send the user to: what stands in the way is the folder itself.
QString DesktopOrganizationFlow::accessUnavailableText() {
    return desktopFlowText("Desktop access is unavailable. Check that your Desktop folder exists and that its "
                           "permissions let Glimmerdeck read it.");
}

QString DesktopOrganizationFlow::organizeRetryText() {
    return desktopFlowText("Check the permissions of your Desktop folder, then try again.");
}

QString DesktopOrganizationFlow::addFailedText() {
    return desktopFlowText("Glimmerdeck could not add Desktop. Check the permissions of your Desktop folder.");
}

DesktopOrganizationFlow::DesktopOrganizationFlow(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_dependencies(std::move(dependencies)) {
    // Both are dereferenced later without a check. The two folder callbacks are not required here
    // and are handed to addFolder as they are.
    GLIMMERDECK_ASSERT(m_dependencies.folders && m_dependencies.clock);
}

DesktopOrganizationFlow::~DesktopOrganizationFlow() = default;

void DesktopOrganizationFlow::startDesktopSetup() {
    if (m_state.isBusy()) return;
    // The status still on display moves into the new state, so starting again does not wipe it
    // early; its own timer clears it.
    setState({DesktopSetupState::Requesting{m_state.status()}});
    m_scope.spawn([this](CancellationToken token) { return checkDesktopAccess(std::move(token)); });
}

void DesktopOrganizationFlow::cancelDesktopSetup() {
    // Acts only while the question is open. A check or a move already running is not stopped from
    // here.
    if (const auto* confirming = m_state.as<DesktopSetupState::Confirming>()) {
        setState({DesktopSetupState::Idle{confirming->status}});
    }
}

void DesktopOrganizationFlow::confirmDesktopSetup() {
    const auto* confirming = m_state.as<DesktopSetupState::Confirming>();
    if (!confirming) return;
    // Copied first, because setState replaces the state that `confirming` points into.
    DesktopSetup setup = confirming->setup;
    setState({DesktopSetupState::Organizing{}});
    m_scope.spawn([this, setup = std::move(setup)](CancellationToken token) {
        return organizeDesktop(setup, std::move(token));
    });
}

void DesktopOrganizationFlow::acknowledgeDesktopFailure() {
    if (const auto* failed = m_state.as<DesktopSetupState::Failed>()) setState({DesktopSetupState::Idle{failed->status}});
}

void DesktopOrganizationFlow::clearDesktopStatus(const QUuid& generation) {
    const auto status = m_state.status();
    // A timer from an earlier run finds another generation, or no status at all, and leaves the
    // state alone.
    if (!status || status->generation != generation) return;
    if (m_state.is<DesktopSetupState::Finished>()) {
        setState({DesktopSetupState::Idle{}});
        return;
    }
    // Outside Finished only the text goes and the step stays. If the user starts again before the
    // timer fires, Requesting carries the old status; the timer then empties that status and the
    // request goes on.
    DesktopSetupState cleared = m_state;
    std::visit(
        [](auto& state) {
            // Alternatives without a resettable status compile to nothing here, so the visitor
            // accepts every state.
            if constexpr (requires { state.status.reset(); }) state.status.reset();
        },
        cleared.value);
    setState(std::move(cleared));
}

DesktopSetupConfirmation DesktopOrganizationFlow::desktopSetupConfirmation(qsizetype candidateCount) {
    // With 0 candidates the text promises no move and the button reads "Use Desktop"; 1 gives
    // "Move 1 loose screenshot", 3 gives "Move 3 loose screenshots".
    const bool moves = candidateCount != 0;
    return {
        desktopFlowText("Use Desktop Screenshots"),
        desktopFlowText("Turning this on will:"),
        desktopFlowText("Include Desktop screenshots in your library and search"),
        moves ? desktopFlowText("Move %1 loose screenshot%2 into Desktop/Screenshots")
                    .arg(QString::number(candidateCount), desktopFlowPluralSuffix(candidateCount))
              : desktopFlowText("Move no files; no loose screenshots were found"),
        desktopFlowText("Other files will stay where they are. The move happens once, when you turn this on."),
        desktopFlowText("Cancel"),
        moves ? desktopFlowText("Use and Move Screenshots") : desktopFlowText("Use Desktop"),
    };
}

// No result means there was nothing to organize. A partly failed move still counts as finished: 3
// moved and 2 failed reads "Desktop enabled · 3 moved · 2 failed".
QString DesktopOrganizationFlow::finishedStatusText(const std::optional<OrganizerResult>& result) {
    if (!result) return desktopFlowText("Desktop enabled · No loose screenshots found");
    if (result->failedCount > 0) {
        return desktopFlowText("Desktop enabled · %1 moved · %2 failed")
            .arg(QString::number(result->movedCount), QString::number(result->failedCount));
    }
    return desktopFlowText("Desktop enabled · Moved %1 screenshot%2")
        .arg(QString::number(result->movedCount), desktopFlowPluralSuffix(result->movedCount));
}

QString DesktopOrganizationFlow::notAddedText(const std::optional<OrganizerResult>& result) {
    // Once at least one file has moved, the text must say so, since the files stay moved although
    // Desktop was not added.
    if (!result || result->movedCount < 1) return addFailedText();
    return desktopFlowText("Moved %1 screenshot%2 into Desktop/Screenshots, but could not add Desktop to Glimmerdeck. "
                           "Check the permissions of your Desktop folder.")
        .arg(QString::number(result->movedCount), desktopFlowPluralSuffix(result->movedCount));
}

QCoro::Task<> DesktopOrganizationFlow::checkDesktopAccess(CancellationToken token) {
    std::optional<QUrl> desktop;
    try {
        // The lookup and a probe listing, off the main thread: the listing only proves the folder reads.
        auto verifying = sources::DesktopSourceAccess::verifyDesktopAccess();
        desktop = co_await std::move(verifying);
    } catch (const std::exception&) {
    }
    // Checked after the await and before any member is used, so a cancelled check neither reports
    // a failure nor changes the state.
    if (token.isCancelled()) co_return;
    if (!desktop) {
        fail(accessUnavailableText(), m_state.status());
        co_return;
    }
    std::optional<QList<QUrl>> candidates;
    try {
        auto listing = Organizer::listDesktopScreenshots(*desktop);
        candidates = co_await std::move(listing);
    } catch (const std::exception&) {
    }
    if (token.isCancelled()) co_return;
    if (!candidates) {
        fail(accessUnavailableText(), m_state.status());
        co_return;
    }
    // An empty list is a success too: the user is still asked.
    setState({DesktopSetupState::Confirming{DesktopSetup{*desktop, std::move(*candidates)}, m_state.status()}});
}

// Takes the setup by value, so the coroutine keeps its own copy while it is suspended. The move
// comes before the folder is added: when the organizer throws, the flow fails without having added
// Desktop.
QCoro::Task<> DesktopOrganizationFlow::organizeDesktop(DesktopSetup setup, CancellationToken token) {
    std::optional<OrganizerResult> result;
    if (!setup.candidates.isEmpty()) {
        std::optional<QString> failure;
        try {
            auto moving = Organizer::organize(setup.candidates, setup.desktop, token);
            result = co_await std::move(moving);
        } catch (const Organizer::OrganizerError& error) {
            // The organizer's own errors bring their own text; any other exception gets the
            // general retry text. Both are only recorded here, so the cancellation check below
            // comes before the failure is shown.
            failure = error.description();
        } catch (const std::exception&) {
            failure = organizeRetryText();
        }
        if (token.isCancelled()) co_return;
        if (failure) {
            fail(*failure, std::nullopt);
            co_return;
        }
    }

    auto addingDesktop = m_dependencies.folders->addFolder(setup.desktop, m_dependencies.onFolderAdded,
                                                           m_dependencies.onFolderAlreadyAdded);
    co_await std::move(addingDesktop);
    if (token.isCancelled()) co_return;

    // The awaited add hands back no result here, so success is read from the saved folders.
    if (!isDesktopWatched()) {
        fail(notAddedText(result), std::nullopt);
        co_return;
    }
    // The destination needs its own entry only when something moved there and no watched folder
    // contains it. With /home/u/Desktop watched, /home/u/Desktop/Screenshots is already covered.
    if (result && result->movedCount >= 1 && !isCoveredByWatchedFolder(result->destination)) {
        auto addingDestination = m_dependencies.folders->addFolder(result->destination, m_dependencies.onFolderAdded);
        co_await std::move(addingDestination);
        if (token.isCancelled()) co_return;
    }
    finishDesktopSetup(finishedStatusText(result));
}

void DesktopOrganizationFlow::finishDesktopSetup(const QString& text) {
    // A fresh id for each finish ties the timer below to this text alone.
    const QUuid generation = QUuid::createUuid();
    setState({DesktopSetupState::Finished{{text, generation}}});
    m_scope.spawn(
        [this, generation](CancellationToken token) { return clearAfterDelay(generation, std::move(token)); });
}

QCoro::Task<> DesktopOrganizationFlow::clearAfterDelay(QUuid generation, CancellationToken token) {
    try {
        auto waiting = m_dependencies.clock->sleep(statusDuration, token);
        co_await std::move(waiting);
    } catch (const CancellationError&) {
        // Only the flow's end cancels the wait; there is no state left to clear for.
        co_return;
    }
    clearDesktopStatus(generation);
}

void DesktopOrganizationFlow::fail(const QString& text, DesktopSetupState::Status status) {
    // Shown in an alert: logged as an error and handed to crash reporting, as every such failure is.
    AppLogger::log(LoggingConfig::LogLevel::error, QStringLiteral("Desktop setup failed: ") + text,
                   LoggingConfig::Category::appLifecycle, true);
    // The status passed in is kept beside the failure, and acknowledging the failure hands it back
    // to Idle.
    setState({DesktopSetupState::Failed{text, std::move(status)}});
}

void DesktopOrganizationFlow::setState(DesktopSetupState state) {
    // Setting an equal state emits nothing. Otherwise the signal follows the assignment, so a
    // directly connected listener reads the new state.
    if (state == m_state) return;
    m_state = std::move(state);
    Q_EMIT stateChanged();
}

bool DesktopOrganizationFlow::isDesktopWatched() const {
    const auto desktop = sources::DesktopSourceAccess::desktopDirectoryURL();
    // Without a Desktop location the answer is no, which organizeDesktop reports as a folder that
    // was not added.
    if (!desktop) return false;
    const QString desktopPath = desktopFlowCanonicalPath(*desktop);
    const QList<QUrl> saved = m_dependencies.folders->savedFolders();
    return std::any_of(saved.begin(), saved.end(),
                       [&](const QUrl& folder) { return desktopFlowCanonicalPath(folder) == desktopPath; });
}

bool DesktopOrganizationFlow::isCoveredByWatchedFolder(const QUrl& folder) const {
    const QString path = desktopFlowCanonicalPath(folder);
    const QList<QUrl> saved = m_dependencies.folders->savedFolders();
    return std::any_of(saved.begin(), saved.end(), [&](const QUrl& watched) {
        QString prefix = desktopFlowCanonicalPath(watched);
        if (path == prefix) return true;
        // The closing slash makes the match end at a folder boundary: /a/Desk does not cover
        // /a/Desktop. The root already ends in one and gets no second.
        if (!prefix.endsWith(QLatin1Char('/'))) prefix += QLatin1Char('/');
        return path.startsWith(prefix);
    });
}

} // namespace glimmerdeck::ui
