#pragma once

#include "processing/ScreenshotAssetSet.h"

#include <QSet>
#include <QString>
#include <QUrl>

#include <cstdint>

namespace glimmerdeck::processing {

// One input of the library processing state machine. `kind` numbers the twelve inputs; the values
// that a kind does not carry stay empty.
struct ScreenshotMachineEvent {
    enum class Kind {
        assetsDetected = 0,
        iCloudBatchDetected = 1,
        folderAdded = 2,
        folderRemoved = 3,
        screenshotsDeleted = 4,
        processingFailed = 5,
        appLaunched = 6,
        modelsLoaded = 7,
        processingCompleted = 8,
        resetRequested = 9,
        willSleep = 10,
        didWake = 11,
    };
    // Longer failure messages are cut to this many characters in the log text.
    static constexpr qsizetype maxLoggedMessageLength = 160;

    explicit ScreenshotMachineEvent(Kind eventKind) : kind(eventKind) {}

    Kind kind;
    // assetsDetected, iCloudBatchDetected, folderAdded; the remaining assets of folderRemoved.
    ScreenshotAssetSet assets;
    bool isInitial = false;
    std::int64_t batchNum = 0;
    QUrl folder;
    // The removed or deleted ids.
    QSet<QString> assetIds;
    QString message;
    QString imageLoadDiagnostics;

    static ScreenshotMachineEvent assetsDetected(ScreenshotAssetSet assets, bool isInitial);
    static ScreenshotMachineEvent iCloudBatchDetected(ScreenshotAssetSet assets, std::int64_t batchNum);
    static ScreenshotMachineEvent folderAdded(QUrl folder, ScreenshotAssetSet assets);
    static ScreenshotMachineEvent folderRemoved(QSet<QString> removedIds, ScreenshotAssetSet remainingAssets);
    static ScreenshotMachineEvent screenshotsDeleted(QSet<QString> deletedIds);
    static ScreenshotMachineEvent processingFailed(QString message, QString imageLoadDiagnostics);
    static ScreenshotMachineEvent of(Kind kind); // the kinds without values

    // "folder#" and 8 hex digits, from the folder's standardized path: how log lines name a folder.
    // The folder's last path component, as the user sees it.
    static QString folderName(const QUrl& folder);

    // Never shows the diagnostics nor a folder's path.
    QString logDescription() const;
};

} // namespace glimmerdeck::processing
