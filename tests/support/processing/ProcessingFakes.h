#pragma once

#include "core/AsyncKit.h"
#include "core/GlimmerdeckError.h"
#include "processing/ScreenshotAssetProcessor.h"
#include "processing/ScreenshotAssetSet.h"
#include "processing/ScreenshotProcessingDependencies.h"
#include "support/LoggedTempRootTest.h"
#include "support/TestGate.h"
#include "support/processing/TestScreenshots.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include <sqlite3.h>

namespace glimmerdeck::processing::test {

using glimmerdeck::test::TestGate;
using library::CustomAsset;
using library::ImageLoadResult;
using library::PhotosAsset;
using library::ScreenshotSource;
using Outcome = ScreenshotAssetProcessingOutcome;
using Disposition = Outcome::Disposition;
using Kind = Disposition::Kind;
using Stage = ProcessingFailure::Stage;
using Retry = ProcessingFailure::RetryDisposition;
using Reason = ProcessingFailure::Reason;
using ReasonKind = Reason::Kind;

// The readiness of the two kinds of search: ready, or not installed.
inline models::SearchModelReadiness modelReadiness(bool textReady, bool visualReady) {
    using Phase = models::SearchModelStatus::Phase;
    models::SearchModelReadiness readiness;
    readiness.semantic.phase = textReady ? Phase::ready : Phase::notInstalled;
    readiness.visual.phase = visualReady ? Phase::ready : Phase::notInstalled;
    return readiness;
}

// What the stores hold for one asset.
struct StoredAsset {
    bool processed = false;       // processed marker
    std::optional<QString> text;  // recognised text (empty: none found)
    bool tiles = false;           // SigLIP 2 tile vectors
    bool signature = false;       // duplicate signature or fingerprint
    bool textVector = false;

    static StoredAsset complete() { return {true, QStringLiteral("hello"), true, true, true}; }
};

// Every service the pipeline reaches, over one in-memory store. Each operation that does work is
// noted in `journal` ("load 4096", "tiles 1200", ...), so tests read which steps ran and at what size.
class FakeServices final : public FingerprintPersisting,
                           public ScreenshotQueryProcessing,
                           public ScreenshotOCRProcessing,
                           public ScreenshotSemanticProcessing,
                           public ScreenshotVisualProcessing,
                           public CacheReuseProviding,
                           public CustomAssetFailureRecording,
                           public CoreProcessingLifecycle {
public:
    // -- stores and journal
    QHash<QString, StoredAsset> stored;
    QStringList journal;
    QSize nativeSize{3000, 2000};

    // -- image loading: scripted results by asset id (success at the native size otherwise), an
    // optional gate per asset, and the number of loads waiting at gates now and at most
    QHash<QString, ImageLoadResult> loadResults;
    QHash<QString, std::shared_ptr<TestGate>> loadGates;
    int loadsHeld = 0;
    int mostLoadsHeld = 0;
    std::function<void(const QString& assetId)> onLoad;

    // -- knobs of the services
    bool semanticAvailable = true;
    bool usableArtifacts = true;
    bool encoderLoads = true;
    bool textStoreFails = false;
    std::exception_ptr tileError;
    std::shared_ptr<TestGate> tileGate;
    bool tileStoreSucceeds = true;
    std::exception_ptr fingerprintError;
    QHash<QString, TextEmbeddingWriteResult> textResults; // by asset id; computed from the store otherwise
    // The asset whose results a reuse takes over; none gives noMatch.
    std::optional<QString> duplicateOf;
    bool reuseCloneFails = false;

    // -- registry, sessions, core-processing window
    QSet<QString> permanentFailures;
    QList<OCRService::SessionToken> sessionsBegun;
    QList<OCRService::SessionToken> sessionsEnded;
    QList<QStringList> preloaded;
    int windowsOpened = 0;

    std::function<QCoro::Task<ImageLoadResult>(ScreenshotSource, int)> loader() {
        return [this](ScreenshotSource source, int maxPixelSize) { return load(std::move(source), maxPixelSize); };
    }
    std::function<QCoro::Task<QString>(ScreenshotSource, QImage)> fingerprinter() {
        return [this](ScreenshotSource source, QImage image) -> QCoro::Task<QString> {
            journal.append(QStringLiteral("fingerprintOf %1").arg(longSide(image)));
            co_return QStringLiteral("fp:") + source.id();
        };
    }

    // FingerprintPersisting
    QCoro::Task<bool> ensureDuplicateSignature(QString assetId) override { co_return stored[assetId].signature; }
    QCoro::Task<> recordFingerprint(QString, QString assetId) override {
        journal.append(QStringLiteral("recordFingerprint"));
        if (fingerprintError) std::rethrow_exception(fingerprintError);
        stored[assetId].signature = true;
        co_return;
    }

    // ScreenshotQueryProcessing
    QCoro::Task<bool> isAssetProcessed(QString assetId) override { co_return stored[assetId].processed; }
    QCoro::Task<bool> processScreenshot(ScreenshotSource source, QImage image) override {
        journal.append(QStringLiteral("query %1").arg(longSide(image)));
        if (textStoreFails) co_return false; // the text row's write failed
        stored[source.id()].text = QStringLiteral("hello");
        co_return true;
    }
    QCoro::Task<> markProcessed(QString assetId) override {
        journal.append(QStringLiteral("marker"));
        stored[assetId].processed = true;
        co_return;
    }

    // ScreenshotOCRProcessing
    OCRService::SessionToken beginSession() override {
        sessionsBegun.append({QUuid::createUuid()});
        return sessionsBegun.last();
    }
    QCoro::Task<> preloadSession(QStringList assetIds, OCRService::SessionToken) override {
        preloaded.append(assetIds);
        co_return;
    }
    void endSession(OCRService::SessionToken token) override { sessionsEnded.append(token); }
    QCoro::Task<bool> hasCachedText(QString assetId) override { co_return stored[assetId].text.has_value(); }
    QCoro::Task<> ensureText(ScreenshotSource source, QImage image) override {
        journal.append(QStringLiteral("ocr %1").arg(longSide(image)));
        stored[source.id()].text = QStringLiteral("hello");
        co_return;
    }

    // ScreenshotSemanticProcessing
    QCoro::Task<bool> isSemanticIndexingAvailable() override { co_return semanticAvailable; }
    QCoro::Task<std::uint64_t> currentTextWriteGeneration(QString) override { co_return std::uint64_t{7}; }
    QCoro::Task<TextEmbeddingWriteResult> addScreenshotEmbedding(ScreenshotSource source, bool force,
                                                                 std::uint64_t generation, CancellationToken) override {
        journal.append(QStringLiteral("textEmbedding"));
        if (force || generation != 7) co_return TextEmbeddingWriteResult::failed;
        if (textResults.contains(source.id())) co_return textResults.value(source.id());
        StoredAsset& asset = stored[source.id()];
        if (asset.textVector) co_return TextEmbeddingWriteResult::alreadyPresent;
        if (asset.text.value_or(QString()).isEmpty()) co_return TextEmbeddingWriteResult::noText;
        asset.textVector = true;
        co_return TextEmbeddingWriteResult::stored;
    }

    // ScreenshotVisualProcessing
    bool hasUsableArtifacts() override { return usableArtifacts; }
    QCoro::Task<bool> hasVisualEmbedding(QString assetId) override { co_return stored[assetId].tiles; }
    QCoro::Task<bool> ensureImageEncoderLoaded(CancellationToken) override {
        journal.append(QStringLiteral("encoder"));
        co_return encoderLoads;
    }
    QCoro::Task<std::uint64_t> currentVisualWriteGeneration(QString) override { co_return std::uint64_t{3}; }
    QCoro::Task<std::vector<TileVector>> tileEmbeddings(QImage image, CancellationToken token) override {
        journal.append(QStringLiteral("tiles %1").arg(longSide(image)));
        if (tileGate) co_await tileGate->pass(token);
        if (tileError) std::rethrow_exception(tileError);
        co_return std::vector<TileVector>{{QStringLiteral("t0"), std::vector<float>(4, 0.5F)}};
    }
    QCoro::Task<bool> addVisualEmbeddingVariants(QString assetId, std::vector<TileVector> tiles,
                                                 std::uint64_t generation) override {
        journal.append(QStringLiteral("storeTiles"));
        if (!tileStoreSucceeds || tiles.empty() || generation != 3) co_return false;
        stored[assetId].tiles = true;
        co_return true;
    }

    // CacheReuseProviding: takes over everything the duplicate has but its fingerprint.
    QCoro::Task<CacheReuseOutcome> reuseCachedProcessing(ScreenshotSource source, QString fingerprint) override {
        journal.append(QStringLiteral("reuse ") + fingerprint);
        if (!duplicateOf) co_return CacheReuseOutcome::noMatch();
        if (reuseCloneFails) co_return CacheReuseOutcome::cloneFailed();
        StoredAsset taken = stored[*duplicateOf];
        taken.signature = stored[source.id()].signature;
        stored[source.id()] = taken;
        co_return CacheReuseOutcome::reused(2);
    }

    // CustomAssetFailureRecording
    QCoro::Task<> recordPermanentFailure(CustomAsset asset) override {
        journal.append(QStringLiteral("recordFailure"));
        permanentFailures.insert(asset.id);
        co_return;
    }
    QCoro::Task<> clearPermanentFailure(CustomAsset asset) override {
        journal.append(QStringLiteral("clearFailure"));
        permanentFailures.remove(asset.id);
        co_return;
    }

    // CoreProcessingLifecycle
    QCoro::Task<std::int64_t> begin() override { co_return 40 + ++windowsOpened; }
    QCoro::Task<> end(std::int64_t, QList<ScreenshotSource>) override { co_return; }

    static int longSide(const QImage& image) { return std::max(image.width(), image.height()); }

private:
    QCoro::Task<ImageLoadResult> load(ScreenshotSource source, int maxPixelSize) {
        const QString id = source.id();
        journal.append(QStringLiteral("load %1").arg(maxPixelSize));
        if (onLoad) onLoad(id);
        if (const auto gate = loadGates.value(id)) {
            mostLoadsHeld = std::max(mostLoadsHeld, ++loadsHeld);
            co_await gate->pass();
            --loadsHeld;
        }
        if (const auto scripted = loadResults.constFind(id); scripted != loadResults.cend()) co_return *scripted;
        QImage image(nativeSize, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        if (longSide(image) > maxPixelSize) image = image.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio);
        co_return ImageLoadResult::success(image);
    }
};

// Dependencies over one FakeServices, with the eligibility and main-thread checks as plain knobs.
class ProcessingRig {
public:
    std::shared_ptr<FakeServices> services = std::make_shared<FakeServices>();
    QSet<QString> skipList;
    bool photosEnabled = true;
    bool onboarded = true;
    bool textModelReady = true;
    bool visualModelReady = true;
    bool online = true;
    int mainThreadChecks = 0;

    ScreenshotProcessingDependencies dependencies(int concurrentAssets = 2) {
        ScreenshotProcessingDependencies d;
        d.assetEligibility = AssetEligibility{
            [this](const QString& id) { return skipList.contains(id); },
            [this] { return photosEnabled; },
            [this](CustomAsset asset) -> QCoro::Task<bool> { co_return services->permanentFailures.contains(asset.id); },
        };
        d.searchModelReadiness = [this] {
            ++mainThreadChecks;
            return modelReadiness(textModelReady, visualModelReady);
        };
        d.hasCompletedOnboarding = [this] {
            ++mainThreadChecks;
            return onboarded;
        };
        d.isOnline = [this] {
            ++mainThreadChecks;
            return online;
        };
        d.fingerprints = services;
        d.loadImage = services->loader();
        d.generateFingerprint = services->fingerprinter();
        d.cacheReuse = services;
        d.query = services;
        d.ocr = services;
        d.semantic = services;
        d.visual = services;
        d.customAssetFailures = services;
        d.coreProcessingLifecycle = services;
        d.concurrentAssets = concurrentAssets;
        return d;
    }
};

// A logged test with the processing suites' own helpers.
class ProcessingLogTest : public glimmerdeck::test::LoggedTempRootTest {
protected:
    qsizetype logged(const QString& message) const { return logMessages().count(message); }
    std::vector<SystemLogEntry> logEntries() const { return logs->systemLog->entries(); }
    // Runs `sql` on a second connection to the database file, as another process would.
    static void executeElsewhere(const QString& path, const QByteArray& sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
        char* message = nullptr;
        const int rc = sqlite3_exec(db, sql.constData(), nullptr, nullptr, &message);
        EXPECT_EQ(rc, SQLITE_OK) << (message ? message : "");
        sqlite3_free(message);
        sqlite3_close(db);
    }
};

} // namespace glimmerdeck::processing::test
