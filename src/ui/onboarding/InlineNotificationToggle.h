#pragma once

#include "core/Clock.h"
#include "platform/notifications/NotificationSettingsCommand.h"
#include "ui/onboarding/NotificationPermissionState.h"

#include <QCoroTask>
#include <QProcessEnvironment>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QLabel;

namespace glimmerdeck {
class TaskHandle;
}

namespace glimmerdeck::ui {

class OpacityFade;
class ScreenshotPlaceholderPulse;

// The ready step's notification row: the permission as last seen, a request that gives up waiting
// after requestTimeLimit, and the desktop's notification settings when the permission is denied. On
// this desktop the permission is a notification service that answers; the request asks it, so there
// is no prompt to answer, only a service that may be slow.
//
// The permission is read again when the row comes on screen, whenever the application becomes active
// and every pollInterval while a request waits; a decisive reading (granted or denied) ends the
// request. Hiding the row drops the request: its later answer changes nothing. The settings command
// is looked up once, off the main thread, when the row first shows; without one the denied row offers
// no button. Main thread only; the injected hooks may outlive the row's tasks, never the other way.
class InlineNotificationToggle final : public QWidget {
    Q_OBJECT

public:
    struct Dependencies {
        // The poll's sleeps. Required, as are the two permission hooks.
        std::shared_ptr<Clock> clock;
        // The permission now: granted or denied when decisive, notDetermined when the desktop cannot
        // say. Main thread.
        std::function<QCoro::Task<NotificationPermissionState>()> authorizationStatus;
        // Asks for the permission: granted or denied (a failed request counts as denied), or none when
        // no answer came within `seconds`. Main thread.
        std::function<QCoro::Task<std::optional<NotificationPermissionState>>(double seconds)> requestAuthorization;
        // The desktop's notification settings command; none when this desktop has none. Must not block
        // the main thread.
        std::function<QCoro::Task<std::optional<platform::NotificationSettingsCommand>>()> findSettingsCommand;
        // The spinner's frames, the checkmark's fade and the reduce-motion preference; none: no motion.
        ScreenshotPlaceholderPulse* pulse = nullptr;
    };

    static constexpr double requestTimeLimitSeconds = 10;
    static constexpr Nanoseconds pollInterval = std::chrono::milliseconds(500);
    static constexpr Nanoseconds transitionDuration = std::chrono::milliseconds(200);

    // The first known settings command on the command search path (CommandLocator) of `environment`,
    // looked up on the pool; none when none answered within the lookup's time limit on `clock`.
    static std::function<QCoro::Task<std::optional<platform::NotificationSettingsCommand>>()> settingsCommandLookup(
        std::shared_ptr<Clock> clock, QProcessEnvironment environment = QProcessEnvironment::systemEnvironment());
    // What the ready step takes to make its row under a parent.
    static std::function<QWidget*(QWidget*)> factory(Dependencies dependencies);

    explicit InlineNotificationToggle(Dependencies dependencies, QWidget* parent = nullptr);
    ~InlineNotificationToggle() override;

    NotificationPermissionState permissionState() const { return m_permissionState; }
    bool isRequesting() const { return m_isRequesting; }
    bool didTimeOut() const { return m_didTimeOut; }
    // The line under the title.
    QString statusText() const;
    // Whether the lookup found the desktop's settings command.
    bool hasSettingsCommand() const { return m_settingsCommand.has_value(); }
    // The trailing controls; only the one that fits the state is shown.
    QAbstractButton* requestButton() const { return m_request; }
    QAbstractButton* settingsButton() const { return m_settings; }
    QWidget* checkmark() const { return m_checkmark; }
    QLabel* statusLabel() const { return m_status; }

    // Asks for the permission: what "Enable" and "Try again" do.
    void requestPermission();
    // Opens the desktop's notification settings: what "Open Settings" does.
    void openNotificationSettings();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refreshPermissionState();
    // A decisive reading of the permission: shown, and the request it answers is over.
    void applyStatus(NotificationPermissionState status);
    void setPermissionState(NotificationPermissionState state);
    void setRequesting(bool requesting);
    void cancelRequest();
    void restartPoll();
    void lookUpSettingsCommand();
    void showState();

    Dependencies m_dependencies;
    NotificationPermissionState m_permissionState = NotificationPermissionState::notDetermined;
    bool m_isRequesting = false;
    bool m_didTimeOut = false;
    std::shared_ptr<TaskHandle> m_requestTask;
    std::shared_ptr<TaskHandle> m_pollTask;
    std::optional<platform::NotificationSettingsCommand> m_settingsCommand;
    bool m_lookedUpSettingsCommand = false;
    QLabel* m_title = nullptr;
    QLabel* m_status = nullptr;
    QAbstractButton* m_request = nullptr;
    QAbstractButton* m_settings = nullptr;
    QWidget* m_checkmark = nullptr;
    OpacityFade* m_checkmarkFade = nullptr;
};

} // namespace glimmerdeck::ui
