#pragma once

#include "ProcessingFakes.h"
#include "TestScreenshots.h"
#include "core/Settings.h"
#include "core/VirtualClock.h"
#include "processing/ScreenshotStateMachine.h"
#include "support/TestGate.h"

#include <QSet>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace glimmerdeck::processing::test {

class FakeReadiness final : public models::ModelReadinessProviding {
public:
    QCoro::Task<> loadSearchModels(bool includeSetupModels) override {
        loadRequests.push_back(includeSetupModels);
        co_return;
    }
    bool areProcessingModelsReady() const override { return ready; }
    bool canSkipBlockingLoad() const override { return canSkip || ready; }
    bool needsBackgroundWarmUp() const override { return needsWarmUp; }
    void startBackgroundWarmUp() override { ++warmUps; }

    bool ready = true;
    bool canSkip = false;
    bool needsWarmUp = false;
    int warmUps = 0;
    std::vector<bool> loadRequests;
};

// The pipeline as the runs see it. The preflight filters as the real one does (repeats, Photos
// switched off, skip list, already handled); `process` answers through `outcome` (every screenshot
// processed unless a test says otherwise). Either step can be held at a gate, which the test opens.
class LatchedRunner final : public ScreenshotProcessingRunning {
public:
    using Outcome = std::function<ScreenshotProcessingService::ProcessingResult(const QList<library::ScreenshotSource>&)>;

    QCoro::Task<ProcessingPreflightResult> preflight(QList<library::ScreenshotSource> assets,
                                                     ProcessingPreflightSnapshot snapshot, CancellationToken) override {
        ++preflightCalls;
        if (auto gate = preflightGate) {
            preflightGate = nullptr;
            co_await gate->pass();
        }
        ProcessingPreflightResult result;
        QSet<QString> seen;
        for (const auto& asset : assets) {
            const QString id = asset.id();
            if (seen.contains(id)) {
                ++result.duplicateInputCount;
                continue;
            }
            seen.insert(id);
            if (asset.photosAsset() && !snapshot.isPhotosLibraryEnabled) {
                ++result.photosDisabledCount;
            } else if (snapshot.skipListAssetIDs.contains(id)) {
                ++result.skipListCount;
            } else if (snapshot.processedAssetIDs.contains(id) || snapshot.knownEmbeddingIDs.contains(id) ||
                       snapshot.pendingOrProcessingIDs.contains(id)) {
                ++result.alreadyHandledCount;
            } else {
                result.assetsToProcess.append(asset);
            }
        }
        co_return result;
    }

    QCoro::Task<ScreenshotProcessingService::ProcessingResult> process(QList<library::ScreenshotSource> assets,
                                                                       ScreenshotProcessingService::Options options,
                                                                       CancellationToken) override {
        batches.push_back(assets);
        serialFlags.push_back(options.processSerially);
        ++running;
        if (auto gate = processGate) {
            processGate = nullptr;
            co_await gate->pass();
        }
        --running;
        co_return outcome ? outcome(assets) : allProcessed(assets);
    }

    static ScreenshotProcessingService::ProcessingResult allProcessed(const QList<library::ScreenshotSource>& assets) {
        ScreenshotProcessingService::ProcessingResult result;
        for (const auto& asset : assets) {
            result.processedAssets.append(asset);
            result.coreCompletedAssets.append(asset);
        }
        return result;
    }

    std::shared_ptr<glimmerdeck::test::TestGate> preflightGate;
    std::shared_ptr<glimmerdeck::test::TestGate> processGate;
    Outcome outcome;
    int preflightCalls = 0;
    int running = 0;
    std::vector<QList<library::ScreenshotSource>> batches;
    std::vector<bool> serialFlags;
};

class RecordingPersistence final : public ProcessingPersistenceProviding {
public:
    QCoro::Task<> recordAssetDates(QList<library::AssetDateRecord> records) override {
        if (auto gate = gate_) {
            gate_ = nullptr;
            co_await gate->pass();
        }
        if (fail) throw std::runtime_error("disk full");
        recorded.append(records);
    }
    void holdNextWrite(std::shared_ptr<glimmerdeck::test::TestGate> gate) { gate_ = std::move(gate); }

    bool fail = false;
    QList<library::AssetDateRecord> recorded;

private:
    std::shared_ptr<glimmerdeck::test::TestGate> gate_;
};

class SwitchablePhotosLibrary final : public PhotosLibraryProviding {
public:
    bool isPhotosLibraryEnabled() const override { return enabled; }
    bool enabled = true;
};

class RecordingNotifier final : public ProcessingFinishedNotifying {
public:
    void postProcessingFinished(const std::optional<QString>& description) override { posted.push_back(description); }
    std::vector<std::optional<QString>> posted;
};

class UnusedResources final : public ProcessingResourceManaging {
public:
    QCoro::Task<> pauseDeferredEnrichment() override { co_return; }
    QCoro::Task<> resumeDeferredEnrichment() override { co_return; }
    QCoro::Task<> releaseProcessingResources(std::shared_ptr<TaskHandle>) override { co_return; }
    QCoro::Task<> restoreProcessingResources() override { co_return; }
};

class FixedNetwork final : public NetworkConnectivityProviding {
public:
    bool isOnline() const override { return true; }
};

// A state machine over fakes of everything outside it, with its own settings file and virtual clock.
struct StateMachineRig {
    explicit StateMachineRig(const QString& root)
        : settings(std::make_shared<Settings>(root + QStringLiteral("/machine.ini"))),
          machine(ScreenshotStateMachineDependencies{readiness, runner, photos, persistence,
                                                     std::make_shared<UnusedResources>(), std::make_shared<FixedNetwork>(),
                                                     notifier},
                  ledger, nullptr, settings, clock) {}

    // Transient statuses sleep on the virtual clock: let them end with the rig.
    ~StateMachineRig() {
        runMainThreadTurns();
        clock->advance(std::chrono::minutes(1));
        runMainThreadTurns();
    }

    // Launched with the models usable: the machine is ready (or already running what was queued).
    void launch() {
        machine.handle(ScreenshotMachineEvent::of(ScreenshotMachineEvent::Kind::appLaunched));
        runMainThreadTurns();
    }
    void detect(std::initializer_list<library::ScreenshotSource> assets, bool isInitial = false) {
        ScreenshotAssetSet set;
        for (const auto& asset : assets) set.append(asset);
        machine.handle(ScreenshotMachineEvent::assetsDetected(std::move(set), isInitial));
    }
    bool settled() {
        return pumpUntil([this] { return runner->running == 0 && (!machine.processingTask() || machine.processingTask()->isFinished()); });
    }

    std::shared_ptr<FakeReadiness> readiness = std::make_shared<FakeReadiness>();
    std::shared_ptr<LatchedRunner> runner = std::make_shared<LatchedRunner>();
    std::shared_ptr<SwitchablePhotosLibrary> photos = std::make_shared<SwitchablePhotosLibrary>();
    std::shared_ptr<RecordingPersistence> persistence = std::make_shared<RecordingPersistence>();
    std::shared_ptr<RecordingNotifier> notifier = std::make_shared<RecordingNotifier>();
    std::shared_ptr<ScreenshotWorkLedger> ledger = std::make_shared<ScreenshotWorkLedger>();
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::shared_ptr<Settings> settings;
    ScreenshotStateMachine machine;
};

inline std::vector<library::ScreenshotSource> shots(int count, int from = 0) {
    std::vector<library::ScreenshotSource> out;
    for (int i = from; i < from + count; ++i) out.push_back(fileShot(QStringLiteral("s%1.png").arg(i)));
    return out;
}

inline ScreenshotAssetSet setOf(const std::vector<library::ScreenshotSource>& assets) {
    ScreenshotAssetSet set;
    for (const auto& asset : assets) set.append(asset);
    return set;
}

} // namespace glimmerdeck::processing::test
