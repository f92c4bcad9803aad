#include "processing/ScreenshotMachineEvent.h"

#include "logging/LogPrivacyRedactor.h"

namespace glimmerdeck::processing {

ScreenshotMachineEvent ScreenshotMachineEvent::assetsDetected(ScreenshotAssetSet assets, bool isInitial) {
    ScreenshotMachineEvent event{Kind::assetsDetected};
    event.assets = std::move(assets);
    event.isInitial = isInitial;
    return event;
}

ScreenshotMachineEvent ScreenshotMachineEvent::iCloudBatchDetected(ScreenshotAssetSet assets, std::int64_t batchNum) {
    ScreenshotMachineEvent event{Kind::iCloudBatchDetected};
    event.assets = std::move(assets);
    event.batchNum = batchNum;
    return event;
}

ScreenshotMachineEvent ScreenshotMachineEvent::folderAdded(QUrl folder, ScreenshotAssetSet assets) {
    ScreenshotMachineEvent event{Kind::folderAdded};
    event.folder = std::move(folder);
    event.assets = std::move(assets);
    return event;
}

ScreenshotMachineEvent ScreenshotMachineEvent::folderRemoved(QSet<QString> removedIds, ScreenshotAssetSet remainingAssets) {
    ScreenshotMachineEvent event{Kind::folderRemoved};
    event.assetIds = std::move(removedIds);
    event.assets = std::move(remainingAssets);
    return event;
}

ScreenshotMachineEvent ScreenshotMachineEvent::screenshotsDeleted(QSet<QString> deletedIds) {
    ScreenshotMachineEvent event{Kind::screenshotsDeleted};
    event.assetIds = std::move(deletedIds);
    return event;
}

ScreenshotMachineEvent ScreenshotMachineEvent::processingFailed(QString message, QString imageLoadDiagnostics) {
    ScreenshotMachineEvent event{Kind::processingFailed};
    event.message = std::move(message);
    event.imageLoadDiagnostics = std::move(imageLoadDiagnostics);
    return event;
}

ScreenshotMachineEvent ScreenshotMachineEvent::of(Kind kind) { return ScreenshotMachineEvent{kind}; }

QString ScreenshotMachineEvent::folderName(const QUrl& folder) { return folder.adjusted(QUrl::StripTrailingSlash).fileName(); }

QString ScreenshotMachineEvent::logDescription() const {
    switch (kind) {
    case Kind::assetsDetected:
        return QStringLiteral("assetsDetected(count: %1, isInitial: %2)")
            .arg(assets.size())
            .arg(isInitial ? QStringLiteral("true") : QStringLiteral("false"));
    case Kind::iCloudBatchDetected:
        return QStringLiteral("iCloudBatchDetected(count: %1, batchNum: %2)").arg(assets.size()).arg(batchNum);
    case Kind::folderAdded: return QStringLiteral("folderAdded(%1, count: %2)").arg(LogPrivacyRedactor::folderToken(folder)).arg(assets.size());
    case Kind::folderRemoved:
        return QStringLiteral("folderRemoved(removed: %1, remaining: %2)").arg(assetIds.size()).arg(assets.size());
    case Kind::screenshotsDeleted: return QStringLiteral("screenshotsDeleted(count: %1)").arg(assetIds.size());
    case Kind::processingFailed: {
        const QString shown = message.size() > maxLoggedMessageLength
                                  ? message.left(maxLoggedMessageLength) + QStringLiteral("...")
                                  : message;
        return QStringLiteral("processingFailed(") + shown + QStringLiteral(")");
    }
    case Kind::appLaunched: return QStringLiteral("appLaunched");
    case Kind::modelsLoaded: return QStringLiteral("modelsLoaded");
    case Kind::processingCompleted: return QStringLiteral("processingCompleted");
    case Kind::resetRequested: return QStringLiteral("resetRequested");
    case Kind::willSleep: return QStringLiteral("willSleep");
    case Kind::didWake: return QStringLiteral("didWake");
    }
    return {};
}

} // namespace glimmerdeck::processing
