// Browser page capture: which browser is in front, the queries sent to it, their fallbacks and the
// serial, time-limited query runs.
#include "sources/ActiveWindowCaptureService.h"

#include "core/ActorThread.h"
#include "library/CharacterCount.h"
#include "library/LibraryLog.h"
#include "platform/activewindow/ActiveWindowProvider.h"
#include "sources/AppleScriptGlobalGuard.h"
#include "sources/BrowserQueryRunner.h"

#include <algorithm>
#include <charconv>
#include <mutex>

namespace glimmerdeck::sources {

using library::LogLevel;
using library::logAppLifecycle;

namespace {

const QString kURL = QStringLiteral("URL");

// "3.0", "1.5": the shortest decimal form, with ".0" for a whole number.
QString secondsText(double seconds) {
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, seconds).ptr;
    QString text = QString::fromLatin1(buffer, end - buffer);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) text += QStringLiteral(".0");
    return text;
}

// One query on the query thread: the target check, the guard's two gates, the runner. Touches
// nothing of the service, which may be gone by the time it runs.
std::optional<QString> runQuery(const QString& script, AppleScriptGlobalGuard& guard,
                                platform::ActiveWindowProvider& provider, BrowserQueryRunner& runner) {
    if (const auto target = Browsers::targetName(script)) {
        const QString lowerTarget = target->toLower();
        const auto running = provider.runningApplications();
        const bool isRunning = std::any_of(running.begin(), running.end(), [&](const platform::RunningApplication& app) {
            return app.localizedName && app.localizedName->toLower() == lowerTarget;
        });
        if (!isRunning && Browsers::knownBundleIdentifier(*target) && !provider.isInstalled(*target)) {
            logAppLifecycle(LogLevel::info,
                            QStringLiteral("Application '%1' not found or not running, skipping AppleScript").arg(*target));
            return std::nullopt;
        }
    }
    if (!guard.permitsCreation(script)) return std::nullopt;
    if (const auto refusal = guard.refusalForExecution(script)) {
        const QString description = refusal->description();
        if (description.contains(QLatin1String("User canceled")) || description.contains(QLatin1String("choose application"))) {
            logAppLifecycle(LogLevel::info, QStringLiteral("User canceled application selection or app not found, skipping"));
        } else {
            logAppLifecycle(LogLevel::error, QStringLiteral("AppleScript error: ") + description, true);
        }
        return std::nullopt;
    }
    const auto answer = runner.run(script);
    if (!answer) return std::nullopt;
    const QString text = answer->trimmed();
    if (text.isEmpty()) return std::nullopt;
    return text;
}

// Where a query's answer meets its waiter: the first of answer and time-out wins.
struct PendingAnswer {
    std::mutex mutex;
    std::optional<std::optional<QString>> answer;
    bool abandoned = false;
    CancellationSource arrived;
};

} // namespace

QCoro::Task<std::optional<QString>> ActiveWindowCaptureService::executeAppleScriptWithTimeout(QString script,
                                                                                              double timeout) {
    if (!m_hasCompletedInitialProcessing) {
        logAppLifecycle(LogLevel::info,
                        QStringLiteral("🚫 AppleScript execution blocked during initial processing to prevent app selection dialog"));
        co_return std::nullopt;
    }
    auto pending = std::make_shared<PendingAnswer>();
    m_scriptQueue->executor().post([pending, script, guard = m_dependencies.guard, provider = m_dependencies.provider,
                                    runner = m_dependencies.runner] {
        auto answer = runQuery(script, *guard, *provider, *runner);
        {
            std::lock_guard lock(pending->mutex);
            if (pending->abandoned) return; // too late: dropped
            pending->answer = std::move(answer);
        }
        pending->arrived.cancel();
    });
    try {
        auto waiting = m_dependencies.clock->sleep(
            std::chrono::duration_cast<Nanoseconds>(std::chrono::duration<double>(timeout)), pending->arrived.token());
        co_await std::move(waiting);
    } catch (const CancellationError&) {
    }
    std::optional<std::optional<QString>> answer;
    {
        std::lock_guard lock(pending->mutex);
        answer = pending->answer;
        pending->abandoned = !answer;
    }
    if (answer) co_return *answer;
    logAppLifecycle(LogLevel::warning, QStringLiteral("AppleScript execution timed out after %1s").arg(secondsText(timeout)));
    co_return std::nullopt;
}

QCoro::Task<std::pair<std::optional<QString>, std::optional<QString>>>
ActiveWindowCaptureService::captureBrowserURLAndTitle(platform::RunningApplication application) {
    using Page = std::pair<std::optional<QString>, std::optional<QString>>;
    if (!application.localizedName) co_return Page{};
    const QString name = *application.localizedName;
    const QString lowerBundle = application.bundleIdentifier.value_or(QString()).toLower();
    const auto key = Browsers::browserKey(lowerBundle, name);
    const auto config = key ? Browsers::config(*key) : std::nullopt;
    if (!config) {
        logAppLifecycle(LogLevel::info, QStringLiteral("🔍 App '%1' not recognized as supported browser").arg(name));
        co_return Page{};
    }
    logAppLifecycle(LogLevel::info, QStringLiteral("🌐 Detected browser: %1 (bundle: %2)").arg(config->name, lowerBundle));
    // Both start now; their queries still run one after the other on the query thread.
    auto address = captureBrowserValue(config->urlScript, config->name, kURL);
    auto title = captureBrowserValue(config->titleScript, config->name, QStringLiteral("title"));
    Page page;
    page.first = co_await std::move(address);
    page.second = co_await std::move(title);
    co_return page;
}

QCoro::Task<std::optional<QString>> ActiveWindowCaptureService::captureBrowserValue(QString script, QString browserName,
                                                                                    QString kind) {
    auto running = executeAppleScriptWithTimeout(script, kScriptTimeout);
    const std::optional<QString> result = co_await std::move(running);
    if (kind == kURL) {
        if (result && Browsers::isValidURL(*result)) {
            logAppLifecycle(LogLevel::info, QStringLiteral("✅ Got valid URL from %1 (%2 chars)")
                                                .arg(browserName)
                                                .arg(library::characterCount(*result)));
            co_return result;
        }
    } else if (result && !result->isEmpty()) {
        logAppLifecycle(LogLevel::info, QStringLiteral("✅ Got %1 from %2 (%3 chars)")
                                            .arg(kind, browserName)
                                            .arg(library::characterCount(*result)));
        co_return result;
    }
    logAppLifecycle(LogLevel::warning,
                    QStringLiteral("⚠️ Failed to get valid %1 from %2, trying fallback methods").arg(kind, browserName));
    if (kind != kURL) co_return std::nullopt;
    auto fallback = captureURLFallback(browserName);
    co_return co_await std::move(fallback);
}

QCoro::Task<std::optional<QString>> ActiveWindowCaptureService::captureURLFallback(QString browserName) {
    const QString lower = browserName.toLower();
    const auto attempt = [this](QString script) -> QCoro::Task<std::optional<QString>> {
        auto running = executeAppleScriptWithTimeout(std::move(script), kFallbackTimeout);
        auto result = co_await std::move(running);
        if (result && Browsers::isValidURL(*result)) co_return result;
        co_return std::nullopt;
    };
    if (lower.contains(QLatin1String("chrome")) || lower.contains(QLatin1String("edge")) ||
        lower.contains(QLatin1String("brave"))) {
        for (const QString& fallbackName : Browsers::fallbackBrowserNames()) {
            auto trying = attempt(Browsers::script(fallbackName, Browsers::activeTabURL));
            if (auto address = co_await std::move(trying)) {
                logAppLifecycle(LogLevel::info, QStringLiteral("✅ Fallback success: Got URL from ") + fallbackName);
                co_return address;
            }
        }
    }
    if (lower.contains(QLatin1String("safari"))) {
        auto trying = attempt(Browsers::config(QStringLiteral("safari"))->urlScript);
        if (auto address = co_await std::move(trying)) {
            logAppLifecycle(LogLevel::info, QStringLiteral("✅ Fallback success: Got URL from Safari"));
            co_return address;
        }
    }
    co_return std::nullopt;
}

} // namespace glimmerdeck::sources
