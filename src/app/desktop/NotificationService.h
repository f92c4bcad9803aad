#pragma once

#include "core/Clock.h"
#include "platform/notifications/NotificationPoster.h"
#include "processing/ProcessingFinishedNotifying.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace glimmerdeck::app {

// The desktop's answer to a permission request that may take too long.
enum class TimedAuthorizationOutcome { granted, denied, timedOut };

// Whether notifications reach the user, numbered as the permission statuses are elsewhere.
enum class NotificationAuthorizationStatus { denied = 1, authorized = 2 };

// The app's notifications to the user: "Screenshots Processed" after a processing pass,
// "Screenshot Opening Failed", and "Semantic search is ready" after the models' download; and the
// permission to show them, which on the desktop is a notification server that answers. It keeps no
// state: every notification is a new one, replacing none before it.
//
// The posting operations may be called on any thread and return at once; the post itself runs on the
// main thread and its failure is only logged. The permission operations run on the main thread.
class NotificationService final : public processing::ProcessingFinishedNotifying {
public:
    // Granted (true) or denied (false); throws when the request failed.
    using AuthorizationRequest = std::function<QCoro::Task<bool>()>;

    // `isMainWindowActive` is read on the main thread when a notification goes out: while the user
    // works in the main window, a notification makes no sound.
    NotificationService(std::shared_ptr<platform::NotificationPoster> poster, std::shared_ptr<Clock> clock,
                        std::function<bool()> isMainWindowActive);

    void postProcessingFinished(const std::optional<QString>& sourceDescription) override;
    void postScreenshotOpeningFailed(const QString& body);
    void postSemanticSearchReady();

    // Granted when the notification server answers, denied when there is none; throws
    // NotificationServerError when it fails otherwise.
    QCoro::Task<bool> requestAuthorization();
    // The first answer of `request` (a failure counts as denied), or timedOut after `seconds` on the
    // continuous clock; a later answer is dropped.
    QCoro::Task<TimedAuthorizationOutcome> requestAuthorizationWithTimeout(double seconds, AuthorizationRequest request);
    QCoro::Task<NotificationAuthorizationStatus> authorizationStatus();

private:
    void post(platform::DesktopNotification notification, QString failurePrefix) const;

    std::shared_ptr<platform::NotificationPoster> m_poster;
    std::shared_ptr<Clock> m_clock;
    std::function<bool()> m_isMainWindowActive;
};

} // namespace glimmerdeck::app
