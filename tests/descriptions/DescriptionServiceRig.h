#pragma once

#include "core/AppPaths.h"
#include "core/AsyncKit.h"
#include "core/LowOCRVisualWorkerRequest.h"
#include "core/VirtualClock.h"
#include "descriptions/LowOCRVisualDescriptionService.h"
#include "library/SQLiteCacheService.h"
#include "support/LoggerHarness.h"
#include "support/TempRoot.h"

#include <QHash>
#include <QSet>
#include <QSize>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <sys/types.h>
#include <ostream>

// Readable QStrings in test failures.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& list, std::ostream* out) {
    *out << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}
QT_END_NAMESPACE

namespace glimmerdeck::descriptions {

// Reads the service's state on its own thread, between its operations.
class LowOCRVisualDescriptionServiceTestPeer {
    template <typename F> auto read(F fn) {
        LowOCRVisualDescriptionService* service = &m_service;
        auto reading = runOn(m_service.m_thread->executor(), [service, fn] { return fn(*service); });
        return blockingWait(std::move(reading));
    }

public:
    explicit LowOCRVisualDescriptionServiceTestPeer(LowOCRVisualDescriptionService& service) : m_service(service) {}

    QStringList queue() { return read([](auto& s) { return s.m_queue.ids(); }); }
    QStringList pendingRefreshes() { return read([](auto& s) { return s.m_pendingRefreshes.ids(); }); }
    int revision(const QString& id) { return read([id](auto& s) { return s.revisionOf(id); }); }
    // "idle", "scheduled", "draining", "reconciling" or "worker".
    QString runPhase();
    int consecutiveWorkerTimeouts() { return read([](auto& s) { return s.m_consecutiveWorkerTimeouts; }); }
    int workerBatchLimit() { return read([](auto& s) { return s.m_workerBatchLimit; }); }
    int artifactRecoveryFailureCount() { return read([](auto& s) { return s.m_artifactRecoveryFailureCount; }); }
    bool refreshActive() { return read([](auto& s) { return s.m_refreshOwnership.isActive(); }); }
    bool pauseActive() { return read([](auto& s) { return s.m_workerTimeoutBackoffOwnership.isActive(); }); }
    bool resolutionActive() { return read([](auto& s) { return s.m_artifactResolutionOwnership.isActive(); }); }
    bool recoveryRetryActive() { return read([](auto& s) { return s.m_artifactRecoveryRetryOwnership.isActive(); }); }
    QStringList scheduledRetries();
    int leaseCount() { return read([](auto& s) { return int(s.m_interactiveSearchLeaseTokens.size()); }); }
    int coreProcessingCount() { return read([](auto& s) { return s.m_coreProcessingCount; }); }
    bool suspended() { return read([](auto& s) { return s.m_temporarilySuspended; }); }
    QSet<QString> inFlight() { return read([](auto& s) { return s.m_inFlightAssetIDs; }); }
    // The running worker process's id, 0 when none runs.
    pid_t workerPid();
    // Whether every task of the service waits on the clock (or none runs): nothing moves until it advances.
    bool isQuiescent(const VirtualClock& clock);

private:
    LowOCRVisualDescriptionService& m_service;
};

namespace test {

using namespace std::chrono_literals;
using library::ScreenshotSource;
using Record = library::LowOCRVisualDescriptionRecord;
using Response = LowOCRVisualWorkerResponse;

// A sentence the acceptance keeps.
inline const QString acceptedSentence = QStringLiteral("A red bicycle leaning against a brick wall beside a canal");

// A Photos screenshot with the given local identifier (its asset id is "photos://" + name).
ScreenshotSource photo(const QString& name);
QString idOf(const QString& name);

// The description service over a real cache database in the test's temporary root, a virtual clock
// and scripted stand-ins for everything else. Screenshots have no text and a 512 × 384 image unless a
// test says otherwise; the model files are installed; the worker (a closure) describes every image.
class ServiceRig {
public:
    using WorkerScript = std::function<QCoro::Task<Response>(LowOCRVisualWorkerRequest request, CancellationToken token)>;

    explicit ServiceRig(const AppPaths& paths);
    ~ServiceRig();
    ServiceRig(const ServiceRig&) = delete;
    ServiceRig& operator=(const ServiceRig&) = delete;

    // Makes the service (with a live worker at `workerPath` when given).
    void start(const QString& workerPath = {});
    LowOCRVisualDescriptionService& service() { return *m_service; }
    std::shared_ptr<LowOCRVisualDescriptionService> serviceHandle() { return m_service; }
    LowOCRVisualDescriptionServiceTestPeer& peer() { return *m_peer; }
    // Drops the service and waits until it is gone.
    void stopService();

    // The world the service sees.
    void setText(const QString& name, const QString& text);
    void setImageSize(const QString& name, QSize size); // an empty size: the image cannot be loaded
    void setImageSeed(const QString& name, int seed);   // other pixels, so another JPEG and input hash
    void failRecordReads(const QString& name, bool fail);
    void failRecordWrites(const QString& name, bool fail);
    void setArtifactsInstalled(bool installed);
    // The next `count` resolutions of the model files fail (every one for a negative count).
    void failArtifactResolutions(int count);
    void setWorker(WorkerScript script);
    // Whether re-embedding a screenshot succeeds (default true).
    void setEmbeddingSucceeds(const QString& name, bool succeeds);
    // Re-embedding the screenshot takes this long on the clock.
    void setEmbeddingDuration(const QString& name, Nanoseconds duration);

    // What the service did.
    // In order: "drain@<seconds>" when a drain asks for the model files, "load:<name>" for each record
    // read, "embed:<name>" for each re-embedding, "request:<names>" for each worker request.
    QStringList events() const;
    QList<LowOCRVisualWorkerRequest> requests() const;
    QStringList requestedNames(int index) const; // the local identifiers of one request, in order
    int resolveCalls() const;
    QList<Nanoseconds> resolveTimes() const;
    QStringList refreshedNames() const;
    QList<QStringList> invalidations() const;
    QList<bool> statusReports() const;
    int indexImprovements() const;
    std::optional<Record> record(const QString& name);
    void putRecord(const QString& name, const Record& record);
    // A record of the screenshot's current image under the current settings.
    Record describedRecord(const QString& name, const QString& description);
    QString inputHashOf(const QString& name);

    // Time. Each step wakes the sleepers due then, one deadline at a time, and lets the service settle.
    void settle();
    void runFor(Nanoseconds span);
    double elapsedSeconds() const;

    // Service calls that wait for their end.
    void enqueue(const QStringList& names);
    void scheduleDrain(double seconds);

    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::unique_ptr<library::SQLiteCacheService> cache;
    std::shared_ptr<const VisualSettingsFingerprint> settings;
    QString workspaceRoot;

private:
    LowOCRVisualDescriptionDependencies dependencies(const QString& workerPath);
    QImage imageOf(const QString& id, int maxPixelSize);
    void noteEvent(const QString& event); // needs m_mutex

    AppPaths m_paths;
    mutable std::mutex m_mutex;
    QHash<QString, QString> m_texts;
    QHash<QString, QSize> m_sizes;
    QHash<QString, int> m_seeds;
    QSet<QString> m_failReads;
    QSet<QString> m_failWrites;
    QSet<QString> m_failEmbedding;
    QHash<QString, Nanoseconds> m_embeddingDurations;
    bool m_installed = true;
    int m_resolutionFailures = 0;
    WorkerScript m_worker;
    QList<LowOCRVisualWorkerRequest> m_requests;
    QStringList m_events;
    QList<Nanoseconds> m_resolveTimes;
    QStringList m_refreshed;
    QList<QStringList> m_invalidations;
    QList<bool> m_statusReports;
    int m_indexImprovements = 0;

    std::shared_ptr<LowOCRVisualDescriptionService> m_service;
    std::unique_ptr<LowOCRVisualDescriptionServiceTestPeer> m_peer;
};

// A rig in a temporary root whose log lines (debug and up) the test can read.
class LoggedServiceRigTest : public glimmerdeck::test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        logs = std::make_unique<glimmerdeck::test::LoggerHarness>(
            paths(), LoggingConfig::Environment{QStringLiteral("1"), QStringLiteral("debug"), {}, {}});
        rig = std::make_unique<ServiceRig>(paths());
    }
    void TearDown() override {
        rig.reset();
        logs.reset();
        TempRootTest::TearDown();
    }

    std::unique_ptr<glimmerdeck::test::LoggerHarness> logs;
    std::unique_ptr<ServiceRig> rig;
};

// True when `pid` is no child of this process any more: it ended and was reaped, no zombie is left.
bool isReaped(pid_t pid);

// The worker program for a live run: a script that starts the scripted worker with its script file
// `scriptPath` (which the test may rewrite between runs).
QString writeWorkerLauncher(const QString& folder, const QString& scriptPath);

// A reply that describes every image of the request with `sentence`.
Response describeAll(const LowOCRVisualWorkerRequest& request, const QString& sentence = acceptedSentence);

} // namespace test
} // namespace glimmerdeck::descriptions
