/*
 * Compares a new library list with the one kept from the last call, offers inserted files that
 * processing does not yet know to the state machine, then keeps the new list for the next
 * comparison. The comparison has to come before the list is replaced, since afterwards nothing
 * would count as inserted. Removals and reordering send nothing to processing but still replace
 * the list and notify.
 */
#include "ui/MainWindowSceneModel.h"

#include "logging/AppLogger.h"
#include "processing/ScreenshotStateMachine.h"
#include "sources/LibrarySession.h"

#include <QPointer>

namespace glimmerdeck::ui {

namespace {

void logDebug(const QString& message) { AppLogger::debug(message, LoggingConfig::Category::appLifecycle); }

// Being in one of the three sets is enough, so finished and waiting work is not offered again.
bool isKnownToLedger(const processing::ScreenshotWorkLedger& ledger, const QString& id) {
    return ledger.processedAssetIDs.contains(id) || ledger.knownEmbeddingIDs.contains(id) ||
           ledger.pendingOrProcessingIDs.contains(id);
}

} // namespace

void MainWindowSceneModel::handleAssetsChange(const library::ScreenshotSourceSet& assets) {
    std::size_t insertedCount = 0;
    std::size_t insertedFileCount = 0;
    // By id: two states of one file inserted together are sent once, the first.
    processing::ScreenshotAssetSet unprocessed;
    const QPointer<processing::ScreenshotStateMachine> machine = m_session.stateMachine();
    for (const library::ScreenshotSource& asset : assets) {
        if (m_previousAssets.contains(asset)) continue;
        ++insertedCount;
        // Counted as inserted but not as a file: 5 inserted with 2 files logs 3 as skipped.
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
            // The set is filled only while the machine exists, so a non-empty set implies a
            // machine.
            machine->handle(processing::ScreenshotMachineEvent::assetsDetected(std::move(unprocessed), false));
        } else {
            logDebug(QStringLiteral("handleAssetsChange: All %1 inserted assets already processed or filtered")
                         .arg(insertedCount));
        }
    }

    // Sizes are compared first because this form of std::equal would read past the end of a
    // shorter stored list.
    const bool changed = assets.size() != m_previousAssets.size() ||
                         !std::equal(assets.begin(), assets.end(), m_previousAssets.begin());
    if (changed) {
        m_previousAssets = assets;
        Q_EMIT previousAssetsChanged();
    }
}

} // namespace glimmerdeck::ui
