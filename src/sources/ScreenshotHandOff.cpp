#include "sources/ScreenshotHandOff.h"

#include "core/AsyncKit.h"
#include "core/ReleaseOnPool.h"
#include "logging/AppLogger.h"
#include "processing/ScreenshotStateMachine.h"
#include "sources/ScreenshotLibrary.h"

#include <QPointer>
#include <QScopeGuard>

#include <utility>

namespace glimmerdeck::sources {

namespace {

void logDebug(const QString& message) { AppLogger::debug(message, LoggingConfig::Category::appLifecycle); }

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

bool ScreenshotHandOff::KnownIDs::contains(const QString& id) const {
    return processed.contains(id) || knownEmbedding.contains(id) || pendingOrProcessing.contains(id);
}

std::optional<ScreenshotHandOff::KnownIDs> ScreenshotHandOff::knownIDs() const {
    const QPointer<processing::ScreenshotStateMachine> machine = m_library.stateMachine();
    if (!machine) return std::nullopt;
    const processing::ScreenshotWorkLedger& ledger = machine->workLedger();
    return KnownIDs{ledger.processedAssetIDs, ledger.knownEmbeddingIDs, ledger.pendingOrProcessingIDs};
}

ScreenshotHandOff::Handling ScreenshotHandOff::handlingOf(const library::ScreenshotSourceSet& assets,
                                                          const library::ScreenshotSourceSet& handedOff,
                                                          const std::optional<KnownIDs>& known) {
    Handling handling;
    // The very list handed off last: nothing in it is new.
    if (assets.isSharedWith(handedOff)) return handling;
    // By id: two states of one file inserted together are sent once, the first.
    for (const library::ScreenshotSource& asset : assets) {
        if (handedOff.contains(asset)) continue;
        ++handling.insertedCount;
        if (!asset.customAsset()) continue;
        ++handling.insertedFileCount;
        if (known && !known->contains(asset.id())) handling.unprocessed.append(asset);
    }
    handling.changed = assets.size() != handedOff.size() || !std::equal(assets.begin(), assets.end(), handedOff.begin());
    return handling;
}

void ScreenshotHandOff::libraryAssetsDidChange() {
    // A copy: processing the event may change the library's list.
    library::ScreenshotSourceSet assets = m_library.assets();
    logDebug(QStringLiteral("Assets changed (%1 assets) - triggering handleAssetsChange").arg(assets.size()));
    handOffFollowingRunning(std::move(assets));
}

QCoro::Task<> ScreenshotHandOff::bootstrapInMemoryAssets() {
    library::ScreenshotSourceSet assets = m_library.assets();
    if (assets.isEmpty()) co_return;
    AppLogger::info(QStringLiteral("Bootstrapping %1 in-memory assets after startup").arg(assets.size()),
                    LoggingConfig::Category::appLifecycle);
    const std::shared_ptr<TaskHandle> handing = handOffFollowingRunning(std::move(assets));
    co_await TaskHandle::finished(handing);
}

std::shared_ptr<TaskHandle> ScreenshotHandOff::handOffFollowingRunning(library::ScreenshotSourceSet assets) {
    std::shared_ptr<TaskHandle> previous = std::exchange(m_handOffTask, {});
    m_handOffTask = TaskHandle::start([self = QPointer(this), assets = std::move(assets),
                                       previous = std::move(previous)](CancellationToken) {
        return handOffOffMainThread(self, assets, previous);
    });
    return m_handOffTask;
}

QCoro::Task<> ScreenshotHandOff::handOffOffMainThread(QPointer<ScreenshotHandOff> self,
                                                      library::ScreenshotSourceSet assets,
                                                      std::shared_ptr<TaskHandle> previous) {
    // Hand-offs keep their order: each compares its list with the one handed off before it.
    if (previous) co_await TaskHandle::finished(previous);
    // The pass over the list is made on the pool from copies, and taken when neither the list handed
    // off last nor the ledger's sets moved meanwhile (compared in O(1) while they are still shared);
    // a few moves in a row leave it to the main thread.
    constexpr int kAttempts = 3;
    for (int attempt = 0; self && attempt < kAttempts; ++attempt) {
        const library::ScreenshotSourceSet handedOff = self->m_handedOffAssets;
        std::optional<KnownIDs> known = self->knownIDs();
        auto preparing = runOn(Executor::pool(), [assets, handedOff, known] { return handlingOf(assets, handedOff, known); });
        Handling handling = co_await std::move(preparing);
        const auto freeOnPool = qScopeGuard([&handling, &known] { releaseOnPool(std::move(handling), std::move(known)); });
        if (!self) co_return;
        if (self->m_handedOffAssets.isSharedWith(handedOff) && self->knownIDs() == known) {
            self->publish(std::move(assets), std::move(handling));
            co_return;
        }
    }
    if (self) self->handleAssetsChange(std::move(assets));
}

void ScreenshotHandOff::handleAssetsChange(library::ScreenshotSourceSet assets) {
    Handling handling = handlingOf(assets, m_handedOffAssets, knownIDs());
    publish(std::move(assets), std::move(handling));
}

void ScreenshotHandOff::publish(library::ScreenshotSourceSet assets, Handling handling) {
    if (handling.insertedCount > 0) {
        if (handling.insertedCount != handling.insertedFileCount) {
            logDebug(QStringLiteral("handleAssetsChange: Skipped %1 Photos library assets (handled separately)")
                         .arg(handling.insertedCount - handling.insertedFileCount));
        }
        const QPointer<processing::ScreenshotStateMachine> machine = m_library.stateMachine();
        if (machine && !handling.unprocessed.isEmpty()) {
            logDebug(QStringLiteral("handleAssetsChange: Processing %1 unprocessed assets").arg(handling.unprocessed.size()));
            machine->handle(processing::ScreenshotMachineEvent::assetsDetected(std::move(handling.unprocessed), false));
        } else {
            logDebug(QStringLiteral("handleAssetsChange: All %1 inserted assets already processed or filtered")
                         .arg(handling.insertedCount));
        }
    }
    if (handling.changed) {
        // The list it replaces may be its last copy: the pool frees it.
        releaseOnPool(std::exchange(m_handedOffAssets, std::move(assets)));
        Q_EMIT handedOffAssetsChanged();
    }
}

} // namespace glimmerdeck::sources
