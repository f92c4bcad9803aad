/*
 * Builds a screenshot state machine whose surroundings do no work, so a benchmark can measure the
 * machine's own bookkeeping. One stub object fills the service slots of both the machine and its
 * processing runner, answering with empty, negative or fixed results. The ledger is a separate
 * member, so a benchmark can look at the same ledger the machine works on. Settings point into a
 * temporary directory and time comes from a virtual clock.
 */
#pragma once

#include "core/AsyncSemaphore.h"
#include "core/Settings.h"
#include "core/VirtualClock.h"
#include "processing/ScreenshotStateMachine.h"

#include <QTemporaryDir>
#include <QUrl>

#include <memory>

namespace glimmerdeck::bench {

// Different numbers give different sources: shot(3) has a path ending in "Screenshot 3.png" and
// 1027 as its fourth argument. The URL is made from the path text alone, so no such file has to
// exist.
inline library::ScreenshotSource shot(int i) {
    const QString path = QStringLiteral("/home/user/Pictures/Screenshots/Screenshot %1.png").arg(i);
    return library::ScreenshotSource(library::CustomAsset(path, QUrl::fromLocalFile(path), std::nullopt, 1024 + i, std::nullopt));
}

// The machine's bookkeeping reaches nothing outside the ledger; these stand in for the rest.
struct IdleServices final : models::ModelReadinessProviding, processing::ScreenshotProcessingProviding, processing::PhotosPersisting,
                            processing::EmbeddingIndexMigrating, processing::OrphanedAssetReclaiming,
                            processing::SearchAssetMigrating, processing::CoreProcessingLifecycle,
                            processing::PhotosLibraryProviding, processing::ProcessingPersistenceProviding,
                            processing::ProcessingResourceManaging, processing::NetworkConnectivityProviding,
                            processing::ProcessingFinishedNotifying, processing::SearchIndexCatalogProviding {
    using ScreenshotSource = library::ScreenshotSource;
    using Service = processing::ScreenshotProcessingService;

    // No coroutine in this struct awaits anything, and a QCoro task starts running when called, so
    // each has already finished when its caller gets the task back.
    QCoro::Task<> loadSearchModels(bool) override { co_return; }
    bool areProcessingModelsReady() const override { return false; }
    bool canSkipBlockingLoad() const override { return false; }
    bool needsBackgroundWarmUp() const override { return false; }
    void startBackgroundWarmUp() override {}
    // The result is default-constructed whatever the list holds; the options and the cancellation
    // token are ignored.
    QCoro::Task<Service::BatchResult> processScreenshots(QList<ScreenshotSource>, Service::Options, CancellationToken) override {
        co_return Service::BatchResult();
    }
    QCoro::Task<std::optional<QString>> assetIdForFingerprint(QString) override { co_return std::nullopt; }
    QCoro::Task<> migrateAssetIdentity(QString, QString) override { co_return; }
    QCoro::Task<QSet<QString>> fingerprintCatalog() override { co_return {}; }
    QCoro::Task<processing::SearchIndexCatalogSnapshot> catalogSnapshot() override { co_return {}; }
    QCoro::Task<library::PersistentIDCatalogSnapshot> fingerprintCatalogSnapshot() override { co_return {}; }
    QCoro::Task<bool> migrateEmbeddingIdentity(QString, QString) override { co_return false; }
    QCoro::Task<bool> reclaimOrphanedAsset(QString) override { co_return false; }
    QCoro::Task<> migrateAsset(QString, QString) override { co_return; }
    // Each call returns 0 and end() ignores the number it is given, so nothing here pairs the two.
    QCoro::Task<std::int64_t> begin() override { co_return 0; }
    QCoro::Task<> end(std::int64_t, QList<ScreenshotSource>) override { co_return; }
    // Answers with the explicit unavailable value, whereas fingerprintCatalogSnapshot() returns a
    // default-constructed snapshot.
    QCoro::Task<library::PersistentIDCatalogSnapshot> assetDateCatalogSnapshot() override {
        co_return library::PersistentIDCatalogSnapshot::unavailable();
    }
    // This and isOnline() are the only yes answers; the other bool results here are false.
    bool isPhotosLibraryEnabled() const override { return true; }
    QCoro::Task<> recordAssetDates(QList<library::AssetDateRecord>) override { co_return; }
    QCoro::Task<> pauseDeferredEnrichment() override { co_return; }
    QCoro::Task<> resumeDeferredEnrichment() override { co_return; }
    QCoro::Task<> releaseProcessingResources(std::shared_ptr<TaskHandle>) override { co_return; }
    QCoro::Task<> restoreProcessingResources() override { co_return; }
    bool isOnline() const override { return true; }
    void postProcessingFinished(const std::optional<QString>&) override {}
};

// A state machine over idle services, with its own settings file.
struct IdleStateMachine {
    // Declared first because the machine's initializer asks it for a path; members are destroyed
    // in reverse order, so the directory goes last.
    QTemporaryDir dir;
    std::shared_ptr<IdleServices> idle = std::make_shared<IdleServices>();
    std::shared_ptr<processing::ScreenshotWorkLedger> ledger = std::make_shared<processing::ScreenshotWorkLedger>();
    // The runner receives this member's address, so it must stay declared before the machine in
    // order to outlive it.
    AsyncSemaphore decodeLimiter{1};
    // The brace lists are positional. The same pointer converts to whichever interface a slot asks
    // for, and all those copies share ownership of one object.
    processing::ScreenshotStateMachine machine{
        {idle,
         std::make_shared<processing::ScreenshotProcessingRunner>(processing::ScreenshotProcessingRunner::Dependencies{
             idle, idle, idle, idle, idle, idle, {nullptr, nullptr, &decodeLimiter},
             [](QString) -> QCoro::Task<bool> { co_return false; }}),
         idle, idle, idle, idle, idle, idle},
        ledger,
        nullptr,
        std::make_shared<Settings>(dir.filePath(QStringLiteral("bench.ini"))),
        std::make_shared<VirtualClock>()};
};

} // namespace glimmerdeck::bench
