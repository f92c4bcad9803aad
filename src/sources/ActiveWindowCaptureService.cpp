#include "sources/ActiveWindowCaptureService.h"

#include "core/ActorThread.h"
#include "library/CharacterCount.h"
#include "library/LibraryLog.h"
#include "platform/activewindow/LiveActiveWindowProvider.h"
#include "sources/AppleScriptGlobalGuard.h"
#include "sources/LiveBrowserQueryRunner.h"
#include "sources/LogDate.h"

#include <QCoreApplication>
#include <QPointer>

namespace glimmerdeck::sources {

using library::LogLevel;
using library::logAppLifecycle;

namespace {

QString nameOrUnknown(const std::optional<QString>& name) { return name.value_or(QStringLiteral("Unknown")); }

QString yesNo(bool value) { return value ? QStringLiteral("YES") : QStringLiteral("NO"); }
QString trueFalse(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// "true (12 chars)" / "false (0 chars)".
QString presence(const std::optional<QString>& text) {
    return QStringLiteral("%1 (%2 chars)").arg(trueFalse(text.has_value())).arg(text ? library::characterCount(*text) : 0);
}

} // namespace

ActiveWindowCaptureService::ActiveWindowCaptureService(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_dependencies(std::move(dependencies)),
      m_scriptQueue(std::make_unique<ActorThread>(QStringLiteral("com.qvx.glimmerdeck.applescript"))) {
    logAppLifecycle(LogLevel::info,
                    QStringLiteral("🖼️ ActiveWindowCaptureService: initialized (onboarding state managed by OnboardingService)"));
}

ActiveWindowCaptureService::~ActiveWindowCaptureService() { stopFrontmostTracking(); }

ActiveWindowCaptureService& ActiveWindowCaptureService::shared() {
    static auto* service = [] {
        std::shared_ptr<platform::ActiveWindowProvider> provider = platform::LiveActiveWindowProvider::forSession();
        return new ActiveWindowCaptureService(Dependencies{AppleScriptGlobalGuard::shared(), provider,
                                                           std::make_shared<LiveBrowserQueryRunner>(provider),
                                                           Clock::system(), QCoreApplication::applicationPid()});
    }();
    return *service;
}

bool ActiveWindowCaptureService::isThisApp(const platform::RunningApplication& application) const {
    return application.pid && *application.pid == m_dependencies.ownPid;
}

void ActiveWindowCaptureService::setLastNonGlimmerdeckApp(const std::optional<platform::RunningApplication>& application) {
    if (m_lastNonGlimmerdeckApp == application) return;
    m_lastNonGlimmerdeckApp = application;
    Q_EMIT lastNonGlimmerdeckAppChanged();
}

void ActiveWindowCaptureService::startMonitoring() {
    if (m_isMonitoring) return;
    m_isMonitoring = true;
    Q_EMIT isMonitoringChanged();
    startFrontmostTracking();
    logAppLifecycle(LogLevel::info, QStringLiteral("🖼️ ActiveWindowCaptureService: Started monitoring (manual capture mode)"));
}

void ActiveWindowCaptureService::stopMonitoring() {
    if (!m_isMonitoring) return;
    m_isMonitoring = false;
    Q_EMIT isMonitoringChanged();
    stopFrontmostTracking();
    logAppLifecycle(LogLevel::info, QStringLiteral("🖼️ ActiveWindowCaptureService: Stopped monitoring"));
}

void ActiveWindowCaptureService::markInitialProcessingComplete() {
    if (m_hasCompletedInitialProcessing) return;
    m_hasCompletedInitialProcessing = true;
    Q_EMIT hasCompletedInitialProcessingChanged();
    logAppLifecycle(LogLevel::info, QStringLiteral(
                                        "🖼️✅ ActiveWindowCaptureService: Initial processing marked as complete (AppleScript still disabled)"));
}

// X11 reports activations only: a switch to this app leaves the application before it tracked, as
// its deactivation would.
void ActiveWindowCaptureService::startFrontmostTracking() {
    if (auto front = m_dependencies.provider->frontmostApplication(); front && !isThisApp(*front)) {
        setLastNonGlimmerdeckApp(front);
        logAppLifecycle(LogLevel::info, QStringLiteral("🖼️ Seeded lastNonGlimmerdeckApp: ") + nameOrUnknown(front->localizedName));
    }
    const QPointer<ActiveWindowCaptureService> self(this);
    const qint64 ownPid = m_dependencies.ownPid;
    m_dependencies.provider->startObserving([self, ownPid](const platform::RunningApplication& application) {
        if (application.pid && *application.pid == ownPid) return;
        Executor::mainThread().post([self, application] {
            if (!self) return;
            self->setLastNonGlimmerdeckApp(application);
            logAppLifecycle(LogLevel::info, QStringLiteral("🖼️ Active app changed to: %1 (%2)")
                                                .arg(nameOrUnknown(application.localizedName),
                                                     application.bundleIdentifier.value_or(QStringLiteral("?"))));
        });
    });
    m_isObservingActivations = true;
}

void ActiveWindowCaptureService::stopFrontmostTracking() {
    if (!m_isObservingActivations) return;
    m_dependencies.provider->stopObserving();
    m_isObservingActivations = false;
}

QCoro::Task<> ActiveWindowCaptureService::captureActiveWindow() {
    if (!m_isMonitoring) {
        logAppLifecycle(LogLevel::warning, QStringLiteral("🖼️⚠️ ActiveWindowCaptureService: Not monitoring, skipping capture"));
        co_return;
    }
    if (!m_hasCompletedInitialProcessing) {
        logAppLifecycle(LogLevel::info, QStringLiteral("🖼️⏳ ActiveWindowCaptureService: Initial processing not complete, "
                                                       "skipping capture to avoid app selection dialog"));
        co_return;
    }
    if (m_dependencies.guard->isOnboardingActive()) {
        logAppLifecycle(LogLevel::info, QStringLiteral("🖼️🎯 ActiveWindowCaptureService: Onboarding active, skipping window "
                                                       "capture to prevent dialogs"));
        co_return;
    }
    const QDateTime captureTime = m_dependencies.clock->wallNow();
    if (m_lastScreenshotTime != captureTime) {
        m_lastScreenshotTime = captureTime;
        Q_EMIT lastScreenshotTimeChanged();
    }
    logAppLifecycle(LogLevel::info, QStringLiteral("📸🔥 CAPTURING ACTIVE WINDOW INFO... 🔥📸"));
    logAppLifecycle(LogLevel::info, QStringLiteral("📸 Capture time: ") + logDate(captureTime));
    logAppLifecycle(LogLevel::info, QStringLiteral("📸 Using tracked app: ") + trueFalse(m_lastNonGlimmerdeckApp.has_value()));
    auto capturing = windowInformation(m_lastNonGlimmerdeckApp, captureTime);
    const ActiveWindowInfo info = co_await std::move(capturing);
    m_capturedWindows.add(info, kBufferLimit);
    Q_EMIT capturedWindowsChanged();
    logCapturedWindowInfo(info);
    logAppLifecycle(LogLevel::info, QStringLiteral("📊 Total captured windows: %1").arg(m_capturedWindows.captures.size()));
}

QCoro::Task<ActiveWindowInfo> ActiveWindowCaptureService::windowInformation(
    std::optional<platform::RunningApplication> application, QDateTime captureTime) {
    if (!application) application = m_dependencies.provider->frontmostApplication();
    ActiveWindowInfo info;
    info.captureTime = captureTime;
    if (!application) {
        logAppLifecycle(LogLevel::warning, QStringLiteral("⚠️ No frontmost application found"));
        co_return info;
    }
    const std::optional<QString> name = application->localizedName;
    logAppLifecycle(LogLevel::info,
                    QStringLiteral("🎯 Active app: %1 (PID: %2)")
                        .arg(nameOrUnknown(name),
                             application->pid ? QString::number(*application->pid) : QStringLiteral("Unknown")));
    info.applicationName = name;
    info.bundleIdentifier = application->bundleIdentifier;
    info.pid = application->pid;
    if (name && Browsers::isBrowserApp(*name)) {
        logAppLifecycle(LogLevel::info, QStringLiteral("🌐 Detected browser app, attempting to get URL and title..."));
        auto capturing = captureBrowserURLAndTitle(*application);
        const auto page = co_await std::move(capturing);
        const auto& [address, title] = page;
        if (address) logAppLifecycle(LogLevel::info, QStringLiteral("✅ Successfully captured browser URL"));
        else logAppLifecycle(LogLevel::warning, QStringLiteral("⚠️ Failed to capture browser URL"));
        // A page without a title may show its address as the title.
        info.url = address ? std::optional(Browsers::withoutUserInfo(*address)) : std::nullopt;
        info.windowTitle = title && Browsers::isValidURL(*title) ? std::optional(Browsers::withoutUserInfo(*title)) : title;
        co_return info;
    }
    logAppLifecycle(LogLevel::info, QStringLiteral("📱 Non-browser app, using app name as title (no AppleScript)"));
    info.windowTitle = name;
    co_return info;
}

std::optional<ActiveWindowInfo> ActiveWindowCaptureService::takeCapturedWindow(const QDateTime& target, double tolerance) {
    std::optional<ActiveWindowInfo> taken;
    if (const auto time = m_capturedWindows.closestCaptureTime(target, tolerance)) {
        taken = m_capturedWindows.captures.extract(*time).mapped();
    }
    Q_EMIT capturedWindowsChanged();
    return taken;
}

void ActiveWindowCaptureService::logCapturedWindowInfo(const ActiveWindowInfo& info) const {
    logAppLifecycle(LogLevel::info, QStringLiteral("🖼️🔥 CAPTURED WINDOW INFO 🔥🖼️"));
    logAppLifecycle(LogLevel::info, QStringLiteral("📱 App captured: ") + presence(info.applicationName));
    logAppLifecycle(LogLevel::info, QStringLiteral("🪟 Window title captured: ") + presence(info.windowTitle));
    const bool looksLikeBrowser = Browsers::looksLikeBrowser(info.applicationName);
    if (info.url) {
        logAppLifecycle(LogLevel::info,
                        QStringLiteral("🌐🎯 URL captured: true (%1 chars) 🎯🌐").arg(library::characterCount(*info.url)));
        logAppLifecycle(LogLevel::info, QStringLiteral("🔍 URL Valid: ") + yesNo(Browsers::isValidURL(*info.url)));
    } else {
        logAppLifecycle(LogLevel::info, QStringLiteral("🌐 URL: Not captured"));
        if (looksLikeBrowser) {
            logAppLifecycle(LogLevel::warning, QStringLiteral("⚠️ Browser detected but no URL captured - this may indicate "
                                                              "AppleScript permission issues"));
        }
    }
    logAppLifecycle(LogLevel::info, QStringLiteral("⏰ Time: ") + logDate(info.captureTime));
    logAppLifecycle(LogLevel::info, QStringLiteral("🔍 Is Browser: ") + yesNo(looksLikeBrowser));
    logAppLifecycle(LogLevel::info, QStringLiteral("🖼️🔥 END WINDOW CAPTURE 🔥🖼️"));
}

} // namespace glimmerdeck::sources
