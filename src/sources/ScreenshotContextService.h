#pragma once

#include "library/LibraryServiceHooks.h"
#include "sources/ScreenshotContext.h"

#include <QHash>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace glimmerdeck {
class ActorThread;
}

namespace glimmerdeck::library {
class SQLiteCacheService;
}

namespace glimmerdeck::sources {

class ActiveWindowCaptureService;
class AppleScriptGlobalGuard;

// The capture context of each screenshot, one JSON ScreenshotContext per asset id in context_cache.
// A context counts only with a capture source; one without is treated as missing everywhere and is
// overwritten by the next capture. No operation throws: store failures are logged.
//
// An actor on its own thread (re-entrant at its awaits); notifications are posted from there.
class ScreenshotContextService final : public library::CaptureContextStore {
public:
    static inline const QString tableName = QStringLiteral("context_cache");
    static constexpr double kCaptureTolerance = 5.0;

    // The capture service whose buffer captureContext takes from; called on the main thread.
    using CaptureServiceAccess = std::function<ActiveWindowCaptureService&()>;

    ScreenshotContextService(library::SQLiteCacheService& cache, std::shared_ptr<AppleScriptGlobalGuard> guard,
                             CaptureServiceAccess captureService);
    ~ScreenshotContextService() override;

    // Over the shared cache store, guard and capture service; made on first use.
    static std::shared_ptr<ScreenshotContextService> shared();

    // The counted context of the asset, if any.
    QCoro::Task<std::optional<ScreenshotContext>> context(QString assetId);
    // The counted contexts of those assets; an empty list touches nothing.
    QCoro::Task<QHash<QString, ScreenshotContext>> cachedContexts(QStringList assetIds);
    QCoro::Task<> removeContext(QString assetId) override;
    // Stores, as the context of a file just recorded, the capture nearest its creation time (within
    // 5 s), unless onboarding is active, the time is unknown or the asset already has a counted context.
    QCoro::Task<> captureContext(QString assetId, std::optional<QDateTime> captureTime) override;

    // "searchMetadataDidChange": with ids under "assetIds" (an empty list posts nothing); without,
    // any asset may have changed.
    static void postSearchMetadataDidChange(const std::optional<QStringList>& assetIds);

private:
    library::SQLiteCacheService& m_cache;
    const std::shared_ptr<AppleScriptGlobalGuard> m_guard;
    const CaptureServiceAccess m_captureService;
    std::unique_ptr<ActorThread> m_thread;
};

} // namespace glimmerdeck::sources
