#include "sources/ScreenshotHandOff.h"

#include "logging/AppLogger.h"
#include "processing/ScreenshotStateMachine.h"
#include "sources/ScreenshotLibrary.h"

#include <QPointer>

#include <utility>

namespace glimmerdeck::sources {

namespace {

void logDebug(const QString& message) { AppLogger::debug(message, LoggingConfig::Category::appLifecycle); }

bool isKnownToLedger(const processing::ScreenshotWorkLedger& ledger, const QString& id) {
    return ledger.processedAssetIDs.contains(id) || ledger.knownEmbeddingIDs.contains(id) ||
           ledger.pendingOrProcessingIDs.contains(id);
}

} // namespace

ScreenshotHandOff::ScreenshotHandOff(ScreenshotLibrary& library, Dependencies dependencies)
    : m_library(library), m_dependencies(std::move(dependencies)) {}

// Tasks hold the hand-off weakly: the reconciliation finds it gone and ends without effect.
ScreenshotHandOff::~ScreenshotHandOff() = default;

void ScreenshotHandOff::start() {
    if (m_isStarted) return;
    m_isStarted = true;
    // The queued call is dropped with the hand-off.
    connect(&m_library, &ScreenshotLibrary::assetsChanged, this, [this] {
        if (m_isAssetsReactionScheduled) return;
        m_isAssetsReactionScheduled = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_isAssetsReactionScheduled = false;
                libraryAssetsDidChange();
            },
            Qt::QueuedConnection);
    });
}

void ScreenshotHandOff::libraryAssetsDidChange() {
    // A copy: processing the event may change the library's list.
    library::ScreenshotSourceSet assets = m_library.assets();
    logDebug(QStringLiteral("Assets changed (%1 assets) - triggering handleAssetsChange").arg(assets.size()));
    handleAssetsChange(std::move(assets));
}

void ScreenshotHandOff::bootstrapInMemoryAssets() {
    library::ScreenshotSourceSet assets = m_library.assets();
    if (assets.isEmpty()) return;
    AppLogger::info(QStringLiteral("Bootstrapping %1 in-memory assets after startup").arg(assets.size()),
                    LoggingConfig::Category::appLifecycle);
    handleAssetsChange(std::move(assets));
}

void ScreenshotHandOff::handleAssetsChange(library::ScreenshotSourceSet assets) {
    // The very list handed off last: nothing in it is new.
    if (assets.isSharedWith(m_handedOffAssets)) return;
    std::size_t insertedCount = 0;
    std::size_t insertedFileCount = 0;
    // By id: two states of one file inserted together are sent once, the first.
    processing::ScreenshotAssetSet unprocessed;
    const QPointer<processing::ScreenshotStateMachine> machine = m_library.stateMachine();
    for (const library::ScreenshotSource& asset : assets) {
        if (m_handedOffAssets.contains(asset)) continue;
        ++insertedCount;
        if (!asset.customAsset()) continue;
        ++insertedFileCount;
        if (machine && !isKnownToLedger(machine->workLedger(), asset.id())) unprocessed.append(asset);
    }

    if (insertedCount > 0) {
        if (insertedCount != insertedFileCount) {
            logDebug(QStringLiteral("handleAssetsChange: Skipped %1 Photos library assets (handled separately)")
                         .arg(insertedCount - insertedFileCount));
        }
        if (!unprocessed.isEmpty()) {
            logDebug(QStringLiteral("handleAssetsChange: Processing %1 unprocessed assets").arg(unprocessed.size()));
            machine->handle(processing::ScreenshotMachineEvent::assetsDetected(std::move(unprocessed), false));
        } else {
            logDebug(QStringLiteral("handleAssetsChange: All %1 inserted assets already processed or filtered")
                         .arg(insertedCount));
        }
    }

    const bool changed = assets.size() != m_handedOffAssets.size() ||
                         !std::equal(assets.begin(), assets.end(), m_handedOffAssets.begin());
    if (changed) {
        m_handedOffAssets = std::move(assets);
        Q_EMIT handedOffAssetsChanged();
    }
}

} // namespace glimmerdeck::sources
