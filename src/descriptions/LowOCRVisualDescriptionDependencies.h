#pragma once

#include "core/CancellationToken.h"
#include "core/Clock.h"
#include "core/LowOCRVisualWorkerResponse.h"
#include "descriptions/LowOCRVisualModelArtifactPaths.h"
#include "descriptions/VisualSettingsFingerprint.h"
#include "library/LowOCRVisualDescriptionRecord.h"
#include "library/ScreenshotSource.h"

#include <QCoroTask>
#include <QDateTime>
#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace glimmerdeck::descriptions {

// How the description service runs one batch request: through a closure (the logic without the worker
// program, for tests) or by starting the worker program at a path.
struct VisualWorkerExecution {
    // Takes the request file's path; throws what the run throws (CancellationError when `token` is cancelled).
    using Run = std::function<QCoro::Task<LowOCRVisualWorkerResponse>(QString requestPath, CancellationToken token)>;

    static VisualWorkerExecution custom(Run run) { return {std::move(run), {}}; }
    static VisualWorkerExecution live(QString executablePath) { return {{}, std::move(executablePath)}; }

    Run customRun;          // set for custom
    QString executablePath; // the worker program, for live (none: every run finds the worker unavailable)
};

// Everything outside the description service that it reaches, so that its logic runs over fakes in
// tests. The closures may be called from any thread and resume their caller on its own thread; the
// store operations throw on a database failure, the others as stated.
struct LowOCRVisualDescriptionDependencies {
    using Record = library::LowOCRVisualDescriptionRecord;

    // The stored record, nothing when there is none. Throws when it cannot be read or decoded.
    std::function<QCoro::Task<std::optional<Record>>(QString assetId)> loadRecord;
    std::function<QCoro::Task<>(QString assetId, Record record)> storeRecord;
    std::function<QCoro::Task<>(QString assetId)> removeRecord;
    // The recognised text as processing stored it; nothing when absent or empty. Never throws.
    std::function<QCoro::Task<std::optional<QString>>(QString assetId)> cachedOCR;
    // The image, its longer side at most `maxPixelSize`; nothing when it cannot be loaded. Never throws.
    std::function<QCoro::Task<std::optional<QImage>>(library::ScreenshotSource source, int maxPixelSize)> loadImage;
    // Whether valid model files are present, without downloading.
    std::function<QCoro::Task<bool>()> artifactsAreInstalled;
    // The model files, downloaded and validated when needed; throws when that fails.
    std::function<QCoro::Task<LowOCRVisualModelArtifactPaths>(CancellationToken token)> resolveArtifacts;
    // Stops a resolution in progress and waits for it to end.
    std::function<QCoro::Task<>()> cancelArtifactResolution;
    VisualWorkerExecution workerExecution;
    // Frees the memory other models hold before the worker starts.
    std::function<QCoro::Task<>(CancellationToken token)> prepareModelResidency;
    // Wall time for records and retry times, the continuous clock for deadlines, and sleeping.
    std::shared_ptr<Clock> clock;
    // A new, unique workspace folder path for one batch (not created).
    std::function<QString()> makeWorkspaceURL;
    // Tells search that these screenshots' metadata changed.
    std::function<void(QStringList assetIds)> postMetadataInvalidation;
    // Re-embeds the screenshot for search; whether it worked.
    std::function<QCoro::Task<bool>(QString assetId, CancellationToken token)> refreshEmbedding;
    std::function<void(bool hasPendingWork)> reportSearchImprovementStatus;
    std::function<void()> reportSearchIndexImprovement;
    // The description settings of this process; stored input hashes are judged against them.
    std::shared_ptr<const VisualSettingsFingerprint> settings;

    QDateTime now() const { return clock->wallNow(); }
    Nanoseconds monotonicNow() const { return clock->continuousNow(); }
    // Throws CancellationError when `token` is cancelled.
    QCoro::Task<> sleep(double seconds, CancellationToken token) const;
};

} // namespace glimmerdeck::descriptions
