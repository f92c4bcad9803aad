/*
 * Reads, removes and captures the window context of screenshots, keeping it in a table of the
 * cache store. Each operation posts a job to the service's own thread and awaits it there;
 * capturing also hops to the main thread to take the window from the capture service. Reads filter
 * out contexts that do not count, and store errors end in the log, so a caller sees a failed read
 * as a missing context. Changes are announced after the store has accepted them, so that listeners
 * who read again find the new state.
 */
#include "sources/ScreenshotContextService.h"

#include "core/ActorThread.h"
#include "core/AsyncKit.h"
#include "core/NotificationCenter.h"
#include "library/AppNotifications.h"
#include "library/LibraryLog.h"
#include "library/SQLiteCacheService.h"
#include "sources/ActiveWindowCaptureService.h"
#include "sources/AppleScriptGlobalGuard.h"

namespace glimmerdeck::sources {

using library::LogLevel;
using library::logAppLifecycle;

ScreenshotContextService::ScreenshotContextService(library::SQLiteCacheService& cache,
                                                   std::shared_ptr<AppleScriptGlobalGuard> guard,
                                                   CaptureServiceAccess captureService)
    : m_cache(cache), m_guard(std::move(guard)), m_captureService(std::move(captureService)),
      m_thread(std::make_unique<ActorThread>(QStringLiteral("ScreenshotContextService"))) {}

// Defined here because the header only forward-declares ActorThread, and unique_ptr needs the
// complete type to destroy it.
ScreenshotContextService::~ScreenshotContextService() = default;

std::shared_ptr<ScreenshotContextService> ScreenshotContextService::shared() {
    // A function-local static, so concurrent first calls still build one service.
    static const auto service = std::make_shared<ScreenshotContextService>(
        library::SQLiteCacheService::shared(), AppleScriptGlobalGuard::shared(),
        []() -> ActiveWindowCaptureService& { return ActiveWindowCaptureService::shared(); });
    return service;
}

QCoro::Task<std::optional<ScreenshotContext>> ScreenshotContextService::context(QString assetId) {
    // The job holds a bare this, so the service must outlive each call in progress; the id is
    // copied in.
    auto job = runOn(m_thread->executor(), [this, assetId]() -> QCoro::Task<std::optional<ScreenshotContext>> {
        try {
            auto reading = m_cache.getCodableValue<ScreenshotContext>(assetId, tableName);
            auto stored = co_await std::move(reading);
            if (stored && stored->counts()) co_return stored;
        } catch (const std::exception& error) {
            logAppLifecycle(LogLevel::error, QStringLiteral("Failed to get context: ") + describe(error), true);
        }
        // Reached when nothing is stored, when the context does not count and after a logged
        // error; the caller cannot tell these apart.
        co_return std::nullopt;
    });
    co_return co_await std::move(job);
}

QCoro::Task<QHash<QString, ScreenshotContext>> ScreenshotContextService::cachedContexts(QStringList assetIds) {
    // Returns before any job is posted, so an empty list costs neither a thread hop nor a query.
    if (assetIds.isEmpty()) co_return {};
    auto job = runOn(m_thread->executor(), [this, assetIds]() -> QCoro::Task<QHash<QString, ScreenshotContext>> {
        QHash<QString, ScreenshotContext> counted;
        try {
            auto reading = m_cache.getCodableValues<ScreenshotContext>(assetIds, tableName);
            const auto stored = co_await std::move(reading);
            for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
                // Ids without a counted context are simply absent from the result, so it can be
                // smaller than the list asked for.
                if (it->counts()) counted.insert(it.key(), it.value());
            }
        } catch (const std::exception& error) {
            logAppLifecycle(LogLevel::error, QStringLiteral("Failed to batch load contexts: ") + describe(error), true);
            // Drops whatever was gathered before the error, so the answer is never a partial one.
            counted.clear();
        }
        co_return counted;
    });
    co_return co_await std::move(job);
}

QCoro::Task<> ScreenshotContextService::removeContext(QString assetId) {
    auto job = runOn(m_thread->executor(), [this, assetId]() -> QCoro::Task<> {
        try {
            auto deleting = m_cache.deleteValue(assetId, tableName);
            co_await std::move(deleting);
        } catch (const std::exception& error) {
            logAppLifecycle(LogLevel::error,
                            QStringLiteral("ScreenshotContextService: Failed to remove captured context: ") + describe(error),
                            true);
            // Leaves before the notification, since a failed delete has changed nothing to
            // announce.
            co_return;
        }
        postSearchMetadataDidChange(QStringList{assetId});
        logAppLifecycle(LogLevel::info, QStringLiteral("ScreenshotContextService: Removed captured context for 1 asset"));
    });
    co_await std::move(job);
}

QCoro::Task<> ScreenshotContextService::captureContext(QString assetId, std::optional<QDateTime> captureTime) {
    auto job = runOn(m_thread->executor(), [this, assetId, captureTime]() -> QCoro::Task<> {
        // Asked first, so that during onboarding neither the store is read nor a captured window
        // taken.
        if (m_guard->isOnboardingActive()) {
            logAppLifecycle(LogLevel::info, QStringLiteral("🎯 ScreenshotContextService: Onboarding active, skipping context capture"));
            co_return;
        }
        if (!captureTime) co_return;
        try {
            auto reading = m_cache.getCodableValue<ScreenshotContext>(assetId, tableName);
            const auto stored = co_await std::move(reading);
            // A counted context is kept and no window is taken for it. A stored one without a
            // source falls through and is overwritten below.
            if (stored && stored->counts()) co_return;
        } catch (const std::exception& error) {
            // A failed check is logged and the capture goes on, as if nothing were stored.
            logAppLifecycle(LogLevel::error, QStringLiteral("Failed to check existing context: ") + describe(error), true);
        }
        // The accessor is called inside the main-thread job, not before it, so the capture service
        // is touched on that thread alone. The time is copied out of the optional, known to be set
        // by now. A file created at 12:00:10 can match a capture from 12:00:07, but not one from
        // 12:00:01.
        auto taking = runOn(Executor::mainThread(), [this, time = *captureTime] {
            return m_captureService().takeCapturedWindow(time, kCaptureTolerance);
        });
        const std::optional<ActiveWindowInfo> capture = co_await std::move(taking);
        if (!capture) co_return;
        // Filled by position, so the order must follow the fields of ScreenshotContext; several
        // neighbours are texts, and swapping two would still compile.
        const ScreenshotContext context{capture->captureTime,   capture->applicationName,
                                        capture->bundleIdentifier, capture->url,
                                        capture->windowTitle,   ScreenshotContextCaptureSource::matchedFolderEvent};
        try {
            auto writing = m_cache.setCodableValue(context, assetId, tableName);
            co_await std::move(writing);
        } catch (const std::exception& error) {
            logAppLifecycle(LogLevel::error, QStringLiteral("Failed to save context: ") + describe(error), true);
            co_return;
        }
        postSearchMetadataDidChange(QStringList{assetId});
    });
    co_await std::move(job);
}

// No value and an empty list differ: the first posts without the ids key, the second posts
// nothing.
void ScreenshotContextService::postSearchMetadataDidChange(const std::optional<QStringList>& assetIds) {
    if (assetIds && assetIds->isEmpty()) return;
    QVariantMap userInfo;
    if (assetIds) userInfo.insert(library::AppNotificationKey::assetIds, *assetIds);
    NotificationCenter::defaultCenter().post(library::AppNotification::searchMetadataDidChange, userInfo);
}

} // namespace glimmerdeck::sources
