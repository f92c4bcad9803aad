#pragma once

#include "core/Clock.h"
#include "platform/activewindow/RunningApplication.h"
#include "sources/ActiveWindowCaptureBuffer.h"
#include "sources/BrowserConfig.h"

#include <QObject>

#include <QCoroTask>

#include <memory>
#include <optional>
#include <utility>

namespace glimmerdeck {
class ActorThread;
}

namespace glimmerdeck::platform {
class ActiveWindowProvider;
}

namespace glimmerdeck::sources {

class AppleScriptGlobalGuard;
class BrowserQueryRunner;

// Records what the user was looking at when a screenshot arrived: the application in front other
// than this app and, for a browser, its page address and title, buffered by capture time until the
// context store takes the capture nearest a screenshot's time.
//
// A main-thread object. Capture is gated three ways: monitoring on, the first library processing
// ended, and the guard's onboarding flag clear. Browser queries run one at a time on the serial
// thread "com.qvx.glimmerdeck.applescript"; their time-outs are hard: the caller gets nothing at the
// time-out and a later answer is dropped. "This app" is the application whose window names our pid.
// Each property change is published by its signal, and only a real change.
class ActiveWindowCaptureService final : public QObject {
    Q_OBJECT

public:
    static constexpr std::size_t kBufferLimit = 50;
    static constexpr double kScriptTimeout = 3.0;
    static constexpr double kFallbackTimeout = 1.5;

    struct Dependencies {
        std::shared_ptr<AppleScriptGlobalGuard> guard;
        std::shared_ptr<platform::ActiveWindowProvider> provider;
        std::shared_ptr<BrowserQueryRunner> runner;
        std::shared_ptr<Clock> clock;
        qint64 ownPid = 0;
    };

    explicit ActiveWindowCaptureService(Dependencies dependencies, QObject* parent = nullptr);
    ~ActiveWindowCaptureService() override;

    // The service of the process over the session's window provider, made on first use on the main
    // thread; lives until the process ends.
    static ActiveWindowCaptureService& shared();

    const ActiveWindowCaptureBuffer& capturedWindows() const { return m_capturedWindows; }
    bool isMonitoring() const { return m_isMonitoring; }
    const std::optional<QDateTime>& lastScreenshotTime() const { return m_lastScreenshotTime; }
    const std::optional<platform::RunningApplication>& lastNonGlimmerdeckApp() const { return m_lastNonGlimmerdeckApp; }
    bool hasCompletedInitialProcessing() const { return m_hasCompletedInitialProcessing; }

    void startMonitoring();
    void stopMonitoring();
    void markInitialProcessingComplete();

    // Takes one capture into the buffer, or logs why it skipped.
    QCoro::Task<> captureActiveWindow();
    // Removes and returns the buffered capture nearest `target` within `tolerance` seconds.
    std::optional<ActiveWindowInfo> takeCapturedWindow(const QDateTime& target, double tolerance);

    // --- browser page capture ---
    // (address, title) of the browser's front page; both absent for an unsupported browser.
    QCoro::Task<std::pair<std::optional<QString>, std::optional<QString>>>
    captureBrowserURLAndTitle(platform::RunningApplication application);
    // kind: "URL" (an address, with fallbacks when it fails) or "title".
    QCoro::Task<std::optional<QString>> captureBrowserValue(QString script, QString browserName, QString kind);
    QCoro::Task<std::optional<QString>> captureURLFallback(QString browserName);
    // One query through the target check, the guard and the runner, answered within `timeout` seconds.
    QCoro::Task<std::optional<QString>> executeAppleScriptWithTimeout(QString script, double timeout);

Q_SIGNALS:
    void capturedWindowsChanged();
    void isMonitoringChanged();
    void lastScreenshotTimeChanged();
    void lastNonGlimmerdeckAppChanged();
    void hasCompletedInitialProcessingChanged();

private:
    bool isThisApp(const platform::RunningApplication& application) const;
    void setLastNonGlimmerdeckApp(const std::optional<platform::RunningApplication>& application);
    void startFrontmostTracking();
    void stopFrontmostTracking();
    QCoro::Task<ActiveWindowInfo> windowInformation(std::optional<platform::RunningApplication> application,
                                                    QDateTime captureTime);
    void logCapturedWindowInfo(const ActiveWindowInfo& info) const;

    const Dependencies m_dependencies;
    std::unique_ptr<ActorThread> m_scriptQueue;
    ActiveWindowCaptureBuffer m_capturedWindows;
    bool m_isMonitoring = false;
    std::optional<QDateTime> m_lastScreenshotTime;
    std::optional<platform::RunningApplication> m_lastNonGlimmerdeckApp;
    bool m_isObservingActivations = false;
    bool m_hasCompletedInitialProcessing = false;
};

} // namespace glimmerdeck::sources
