/*
 * Builds the app's notifications and hands them to the poster on the main thread, and finds out
 * whether a notification server answers. The public posting methods meet in post, which queues a
 * main-thread turn that starts postAndLog and waits for nothing. The timed permission request runs
 * two detached coroutines, offerAnswer and offerTimeout, that share one SharedResult and race to
 * set it.
 */
#include "app/desktop/NotificationService.h"

#include "core/Executor.h"
#include "core/SharedResult.h"
#include "logging/AppLogger.h"
#include "platform/notifications/NotificationServerError.h"

#include <chrono>
#include <cmath>

namespace glimmerdeck::app {

namespace {

using AppLogger::Category;
using AppLogger::LogLevel;

void logFailure(const QString& message) { AppLogger::log(LogLevel::error, message, Category::appLifecycle, true); }

// Unstructured: nobody awaits a post; its failure is only logged.
QCoro::Task<> postAndLog(std::shared_ptr<platform::NotificationPoster> poster, platform::DesktopNotification notification,
                         QString failurePrefix) {
    try {
        auto posting = poster->post(std::move(notification));
        co_await std::move(posting);
    } catch (const std::exception& error) {
        logFailure(failurePrefix + describe(error));
    }
}

// The request's answer, offered as the first outcome. Unstructured: it may end after the wait is
// over, and its answer is then dropped.
QCoro::Task<> offerAnswer(NotificationService::AuthorizationRequest request,
                          std::shared_ptr<SharedResult<TimedAuthorizationOutcome>> first) {
    // Denied stands unless the request returns true, so both a false answer and an exception leave
    // it in place.
    TimedAuthorizationOutcome outcome = TimedAuthorizationOutcome::denied;
    try {
        auto asking = request();
        if (co_await std::move(asking)) outcome = TimedAuthorizationOutcome::granted;
    } catch (const std::exception&) {
        // A failed request was logged where it failed; it counts as denied.
    }
    first->setValue(outcome);
}

// timedOut offered once the limit has passed, unless cancelled before.
QCoro::Task<> offerTimeout(std::shared_ptr<Clock> clock, Nanoseconds limit, CancellationToken token,
                           std::shared_ptr<SharedResult<TimedAuthorizationOutcome>> first) {
    try {
        auto sleeping = clock->sleep(limit, token);
        co_await std::move(sleeping);
    } catch (const CancellationError&) {
        co_return;
    }
    first->setValue(TimedAuthorizationOutcome::timedOut);
}

// Converts seconds to whole nanoseconds, cutting off any smaller fraction: 2.5 gives
// 2,500,000,000. NaN fails the comparison with 0, so the negated test catches it, where `seconds
// <= 0` would let it through to the cast.
Nanoseconds limitOf(double seconds) {
    // A limit that is no number or not positive has passed already.
    if (!(seconds > 0)) return Nanoseconds{0};
    return std::chrono::duration_cast<Nanoseconds>(std::chrono::duration<double>(seconds));
}

} // namespace

NotificationService::NotificationService(std::shared_ptr<platform::NotificationPoster> poster,
                                         std::shared_ptr<Clock> clock, std::function<bool()> isMainWindowActive)
    : m_poster(std::move(poster)), m_clock(std::move(clock)), m_isMainWindowActive(std::move(isMainWindowActive)) {}

void NotificationService::postProcessingFinished(const std::optional<QString>& sourceDescription) {
    // With the source "Desktop" the body reads "Finished processing Desktop."; without one the
    // general sentence is used. An empty string still counts as a source.
    const QString body = sourceDescription ? QStringLiteral("Finished processing ") + *sourceDescription + QLatin1Char('.')
                                           : QStringLiteral("All new screenshots have finished processing.");
    post({QStringLiteral("Screenshots Processed"), body, true}, QStringLiteral("Failed to post notification: "));
}

void NotificationService::postScreenshotOpeningFailed(const QString& body) {
    post({QStringLiteral("Screenshot Opening Failed"), body, false},
         QStringLiteral("Failed to post MCP error notification: "));
}

void NotificationService::postSemanticSearchReady() {
    post({QStringLiteral("Semantic search is ready"), QStringLiteral("Glimmerdeck can now find screenshots by meaning."), true},
         QStringLiteral("Failed to post notification: "));
}

// The queued turn holds its own copies of the poster and the window callback rather than `this`,
// so it still works if the service is gone by the time it runs.
void NotificationService::post(platform::DesktopNotification notification, QString failurePrefix) const {
    // The poster's bus calls and the window's state belong to the main thread.
    Executor::mainThread().post([poster = m_poster, isMainWindowActive = m_isMainWindowActive,
                                 notification = std::move(notification), failurePrefix = std::move(failurePrefix)]() mutable {
        if (isMainWindowActive()) notification.suppressSound = true;
        // The returned task is dropped: a QCoro task starts at once and runs on without its
        // handle, which is why postAndLog takes its arguments by value.
        postAndLog(std::move(poster), std::move(notification), std::move(failurePrefix));
    });
}

QCoro::Task<bool> NotificationService::requestAuthorization() {
    try {
        auto asking = m_poster->serverInformation();
        co_await std::move(asking);
    } catch (const platform::NotificationServerError& error) {
        if (!error.isServerMissing()) {
            logFailure(QStringLiteral("Notification authorization failed: ") + error.description());
            // Passed on so a caller can tell a failing server from a missing one, which returns
            // false below.
            throw;
        }
        AppLogger::info(QStringLiteral("Notification authorization granted: false"), Category::appLifecycle);
        co_return false;
    }
    AppLogger::info(QStringLiteral("Notification authorization granted: true"), Category::appLifecycle);
    co_return true;
}

QCoro::Task<TimedAuthorizationOutcome> NotificationService::requestAuthorizationWithTimeout(double seconds,
                                                                                            AuthorizationRequest request) {
    // The first outcome offered wins; the other is ignored.
    auto first = std::make_shared<SharedResult<TimedAuthorizationOutcome>>();
    CancellationSource timer;
    // Started ahead of the request, so time the request spends before it first suspends counts
    // towards the limit.
    offerTimeout(m_clock, limitOf(seconds), timer.token(), first);
    offerAnswer(std::move(request), first);
    auto waiting = first->result();
    const TimedAuthorizationOutcome outcome = co_await std::move(waiting);
    // Ends the sleep when the answer came first: with a limit of 5 s and an answer after 2 s, the
    // timer would otherwise wait 3 s more. The request itself is not cancelled when the time runs
    // out.
    timer.cancel();
    co_return outcome;
}

QCoro::Task<NotificationAuthorizationStatus> NotificationService::authorizationStatus() {
    try {
        auto asking = m_poster->serverInformation();
        co_await std::move(asking);
    } catch (const platform::NotificationServerError&) {
        // Unlike in requestAuthorization, a server error of whatever kind counts as denied here,
        // not just a missing server, and nothing is logged or rethrown.
        co_return NotificationAuthorizationStatus::denied;
    }
    co_return NotificationAuthorizationStatus::authorized;
}

} // namespace glimmerdeck::app
