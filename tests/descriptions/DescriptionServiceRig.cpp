/*
 * Runs a real description service over a real SQLite cache, with much of its surroundings replaced
 * by scripts, pictures and failures that a test can set. start builds the service from
 * dependencies(), whose lambdas record what the service does; tests then queue names, schedule a
 * drain and let virtual time pass with settle or runFor. Settings and recordings are shared
 * between the test and the service's coroutines and are guarded by m_mutex. The lambdas hold a
 * pointer to the rig, which therefore stops the service before it goes.
 */
#include "DescriptionServiceRig.h"

#include "core/VisualWorkerWorkspace.h"
#include "descriptions/LiveVisualDescriptionDependencies.h"
#include "descriptions/VisualDescriptionRecordStore.h"
#include "descriptions/VisualInputHash.h"
#include "descriptions/WorkerJPEG.h"
#include "descriptions/WriteWorkerRequest.h"
#include "ScriptedVisualWorker.h"
#include "descriptions/VisualWorkerProcess.h"
#include "support/EventLoopWait.h"

#include <QFile>
#include <QPainter>

#include <cerrno>
#include <sys/wait.h>

#include <gtest/gtest.h>

namespace glimmerdeck::descriptions {

// While draining, the activity decides the text: the worker activity gives worker, processing
// gives draining. The first switch leaves just this case to the second.
QString LowOCRVisualDescriptionServiceTestPeer::runPhase() {
    return read([](auto& s) -> QString {
        using Kind = LowOCRVisualDescriptionService::RunPhase::Kind;
        using Activity = LowOCRVisualDescriptionService::DrainActivity;
        switch (s.m_runPhase.kind) {
        case Kind::idle: return QStringLiteral("idle");
        case Kind::scheduled: return QStringLiteral("scheduled");
        case Kind::draining: break;
        }
        switch (s.m_runPhase.activity) {
        case Activity::processing: return QStringLiteral("draining");
        case Activity::reconciling: return QStringLiteral("reconciling");
        case Activity::worker: return QStringLiteral("worker");
        }
        return QString();
    });
}

QStringList LowOCRVisualDescriptionServiceTestPeer::scheduledRetries() {
    return read([](auto& s) {
        QStringList ids = s.m_scheduledTransientRetries.keys();
        ids.sort();
        return ids;
    });
}

pid_t LowOCRVisualDescriptionServiceTestPeer::workerPid() {
    return read([](auto& s) { return s.m_runPhase.process ? s.m_runPhase.process->pid() : pid_t(0); });
}

// The service is at rest when its active tasks are as many as the sleepers on the clock: with 2
// tasks and 2 sleepers nothing moves until the clock does, with 2 and 1 something is still
// running.
bool LowOCRVisualDescriptionServiceTestPeer::isQuiescent(const VirtualClock& clock) {
    return read([&clock](auto& s) { return s.m_tasks.activeCount() == clock.sleeperCount(); });
}

namespace test {

ScreenshotSource photo(const QString& name) {
    library::PhotosAsset asset;
    asset.localIdentifier = name;
    return ScreenshotSource(asset);
}

QString idOf(const QString& name) { return library::PhotosAsset::idPrefix + name; }

namespace {

QString nameOf(const QString& id) { return id.mid(library::PhotosAsset::idPrefix.size()); }

} // namespace

// ECHILD means that this process has no such child any more, so it has been waited for. A running
// child and one that has ended but is not reaped both give 0. WNOWAIT leaves the exit status in
// place for the service's own wait, and WNOHANG keeps the call from blocking.
bool isReaped(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == ECHILD;
}

QString writeWorkerLauncher(const QString& folder, const QString& scriptPath) {
    const QString path = folder + QStringLiteral("/worker-launcher.sh");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    // exec replaces the shell, so the pid that the service starts and kills is the worker's own.
    // The paths stand in single quotes and must not contain one.
    file.write(QStringLiteral("#!/bin/sh\nexec '%1' '%2'\n").arg(scriptedWorkerPath(), scriptPath).toUtf8());
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

Response describeAll(const LowOCRVisualWorkerRequest& request, const QString& sentence) {
    Response response;
    for (const auto& item : request.items) response.results.append({item.id, sentence, std::nullopt});
    return response;
}

ServiceRig::ServiceRig(const AppPaths& paths)
    : cache(std::make_unique<library::SQLiteCacheService>(paths.dataDir() + QStringLiteral("/screenshot_cache.sqlite"))),
      settings(makeVisualSettingsFingerprint(QStringLiteral("model.gguf:1:aa,projector.gguf:2:bb"))),
      workspaceRoot(paths.privateTempDir()), m_paths(paths),
      m_worker([](LowOCRVisualWorkerRequest request, CancellationToken) -> QCoro::Task<Response> {
          co_return describeAll(request);
      }) {
    QDir().mkpath(paths.dataDir());
}

ServiceRig::~ServiceRig() { stopService(); }

// With an empty path the worker is the rig's script; otherwise that program is launched. enqueue,
// scheduleDrain, settle and runFor need the service and the peer made here.
void ServiceRig::start(const QString& workerPath) {
    m_service = LowOCRVisualDescriptionService::create(dependencies(workerPath));
    m_peer = std::make_unique<LowOCRVisualDescriptionServiceTestPeer>(*m_service);
}

void ServiceRig::stopService() {
    if (m_service) {
        // Ends the work in hand (a worker that never answers included), so that nothing holds the service.
        auto cancelling = m_service->cancelEnrichmentAndWait(true);
        blockingWait(std::move(cancelling));
    }
    // The peer was made from the service, so it goes first. A second call finds both gone and just
    // waits for background work.
    m_peer.reset();
    m_service.reset();
    glimmerdeck::test::drainBackgroundWork();
}

LowOCRVisualDescriptionDependencies ServiceRig::dependencies(const QString& workerPath) {
    LowOCRVisualDescriptionDependencies deps;
    // Has to come first: the wrappers below copy the store's functions before taking their place.
    useCacheStoreForRecords(deps, *cache);
    // Failures are injected around the real store.
    deps.loadRecord = [this, load = deps.loadRecord](QString id) -> QCoro::Task<std::optional<Record>> {
        {
            // The lock ends before the co_await, since a coroutine may resume on another thread
            // and others need the mutex meanwhile.
            std::lock_guard lock(m_mutex);
            // Noted before the failure is raised, so a refused read shows up as a load too.
            noteEvent(QStringLiteral("load:") + nameOf(id));
            if (m_failReads.contains(nameOf(id))) throw std::runtime_error("record read refused");
        }
        auto loading = load(id);
        co_return co_await std::move(loading);
    };
    deps.storeRecord = [this, store = deps.storeRecord](QString id, Record record) -> QCoro::Task<> {
        {
            std::lock_guard lock(m_mutex);
            if (m_failWrites.contains(nameOf(id))) throw std::runtime_error("record write refused");
        }
        auto storing = store(id, record);
        co_await std::move(storing);
    };
    deps.cachedOCR = [this](QString id) -> QCoro::Task<std::optional<QString>> {
        std::lock_guard lock(m_mutex);
        const auto text = m_texts.constFind(nameOf(id));
        co_return text == m_texts.cend() ? std::nullopt : std::optional<QString>(*text);
    };
    deps.loadImage = [this](ScreenshotSource source, int maxPixelSize) -> QCoro::Task<std::optional<QImage>> {
        const QImage image = imageOf(source.id(), maxPixelSize);
        co_return image.isNull() ? std::nullopt : std::optional<QImage>(image);
    };
    deps.artifactsAreInstalled = [this]() -> QCoro::Task<bool> {
        std::lock_guard lock(m_mutex);
        // This query serves as the mark of a drain. Whole seconds print without a fraction: 15.0
        // gives drain@15.
        noteEvent(QStringLiteral("drain@") + QString::number(elapsedSeconds()));
        co_return m_installed;
    };
    deps.resolveArtifacts = [this](CancellationToken) -> QCoro::Task<LowOCRVisualModelArtifactPaths> {
        bool fail = false;
        {
            std::lock_guard lock(m_mutex);
            m_resolveTimes.append(clock->continuousNow());
            fail = m_resolutionFailures != 0;
            // A positive count runs down, so 2 gives two failures and then success; a negative one
            // is left alone and fails for good.
            if (m_resolutionFailures > 0) --m_resolutionFailures;
        }
        if (fail) throw std::runtime_error("model files unavailable");
        co_return LowOCRVisualModelArtifactPaths{QStringLiteral("/models/model.gguf"), QStringLiteral("/models/projector.gguf")};
    };
    deps.cancelArtifactResolution = []() -> QCoro::Task<> { co_return; };
    if (workerPath.isEmpty()) {
        deps.workerExecution = VisualWorkerExecution::custom([this](QString requestPath, CancellationToken token) -> QCoro::Task<Response> {
            QFile file(requestPath);
            EXPECT_TRUE(file.open(QIODevice::ReadOnly));
            const auto request = nlohmann::ordered_json::parse(file.readAll().toStdString()).get<LowOCRVisualWorkerRequest>();
            WorkerScript script;
            {
                std::lock_guard lock(m_mutex);
                m_requests.append(request);
                QStringList names;
                for (const auto& item : request.items) names.append(nameOf(item.id));
                noteEvent(QStringLiteral("request:") + names.join(QLatin1Char(',')));
                // A copy, so that setWorker can bring in another script while this one runs, and
                // the captures of this one live until it is done.
                script = m_worker;
            }
            // Outside the lock: a script may sleep for long, and setters and other lambdas need
            // the mutex.
            auto running = script(request, token);
            co_return co_await std::move(running);
        });
    } else {
        deps.workerExecution = VisualWorkerExecution::live(workerPath);
    }
    deps.prepareModelResidency = [](CancellationToken) -> QCoro::Task<> { co_return; };
    deps.clock = clock;
    deps.makeWorkspaceURL = [this] { return VisualWorkerWorkspace::makeWorkspacePath(m_paths); };
    deps.postMetadataInvalidation = [this](QStringList ids) {
        std::lock_guard lock(m_mutex);
        m_invalidations.append(ids);
    };
    deps.refreshEmbedding = [this](QString id, CancellationToken token) -> QCoro::Task<bool> {
        Nanoseconds duration{};
        bool succeeds = true;
        {
            std::lock_guard lock(m_mutex);
            m_refreshed.append(nameOf(id));
            noteEvent(QStringLiteral("embed:") + nameOf(id));
            succeeds = !m_failEmbedding.contains(nameOf(id));
            // Names without a setting get zero and finish without sleeping. The outcome is fixed
            // here, before the sleep.
            duration = m_embeddingDurations.value(nameOf(id));
        }
        if (duration > Nanoseconds::zero()) {
            try {
                auto waiting = clock->sleep(duration, token);
                co_await std::move(waiting);
            } catch (const CancellationError&) {
                // A cancelled refresh reports failure instead of throwing.
                co_return false;
            }
        }
        co_return succeeds;
    };
    deps.reportSearchImprovementStatus = [this](bool pending) {
        std::lock_guard lock(m_mutex);
        m_statusReports.append(pending);
    };
    deps.reportSearchIndexImprovement = [this] {
        std::lock_guard lock(m_mutex);
        ++m_indexImprovements;
    };
    deps.settings = settings;
    return deps;
}

// Draws the same picture for the same name, seed and size, so that hashes can be compared.
QImage ServiceRig::imageOf(const QString& id, int maxPixelSize) {
    QSize size(512, 384);
    int seed = 0;
    {
        std::lock_guard lock(m_mutex);
        const QString name = nameOf(id);
        size = m_sizes.value(name, size);
        seed = m_seeds.value(name, int(qHash(name)));
    }
    // An empty size, such as QSize(), stands for a picture that cannot be loaded.
    if (size.isEmpty()) return {};
    // Caps the two sides separately, without keeping their ratio: 512x384 with a limit of 400
    // becomes 400x384.
    size = size.boundedTo(QSize(maxPixelSize, maxPixelSize));
    QImage image(size, QImage::Format_RGB32);
    // Colour and bar width both come from the seed: 4242 gives the colour 0x001092 and a bar of 60
    // + 42 = 102 pixels.
    image.fill(QColor::fromRgb(QRgb(0xff000000u | (quint32(seed) & 0xffffffu))));
    QPainter painter(&image);
    painter.fillRect(QRect(10, 10, 60 + seed % 100, 40), Qt::white);
    return image;
}

// Like the setters below, takes the lock because the service may be reading at the same time. A
// change holds from the next lookup on.
void ServiceRig::setText(const QString& name, const QString& text) {
    std::lock_guard lock(m_mutex);
    m_texts.insert(name, text);
}

void ServiceRig::setImageSize(const QString& name, QSize size) {
    std::lock_guard lock(m_mutex);
    m_sizes.insert(name, size);
}

void ServiceRig::setImageSeed(const QString& name, int seed) {
    std::lock_guard lock(m_mutex);
    m_seeds.insert(name, seed);
}

void ServiceRig::failRecordReads(const QString& name, bool fail) {
    std::lock_guard lock(m_mutex);
    if (fail) m_failReads.insert(name);
    else m_failReads.remove(name);
}

void ServiceRig::failRecordWrites(const QString& name, bool fail) {
    std::lock_guard lock(m_mutex);
    if (fail) m_failWrites.insert(name);
    else m_failWrites.remove(name);
}

void ServiceRig::setArtifactsInstalled(bool installed) {
    std::lock_guard lock(m_mutex);
    m_installed = installed;
}

void ServiceRig::failArtifactResolutions(int count) {
    std::lock_guard lock(m_mutex);
    m_resolutionFailures = count;
}

void ServiceRig::setWorker(WorkerScript script) {
    std::lock_guard lock(m_mutex);
    m_worker = std::move(script);
}

void ServiceRig::setEmbeddingDuration(const QString& name, Nanoseconds duration) {
    std::lock_guard lock(m_mutex);
    m_embeddingDurations.insert(name, duration);
}

void ServiceRig::setEmbeddingSucceeds(const QString& name, bool succeeds) {
    std::lock_guard lock(m_mutex);
    if (succeeds) m_failEmbedding.remove(name);
    else m_failEmbedding.insert(name);
}

// Does not lock: the callers hold m_mutex already.
void ServiceRig::noteEvent(const QString& event) { m_events.append(event); }

// Returns a copy, which a test can walk through while the service adds more events.
QStringList ServiceRig::events() const {
    std::lock_guard lock(m_mutex);
    return m_events;
}

QList<LowOCRVisualWorkerRequest> ServiceRig::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

QStringList ServiceRig::requestedNames(int index) const {
    QStringList names;
    for (const auto& item : requests().at(index).items) names.append(nameOf(item.id));
    return names;
}

int ServiceRig::resolveCalls() const {
    std::lock_guard lock(m_mutex);
    return int(m_resolveTimes.size());
}

QList<Nanoseconds> ServiceRig::resolveTimes() const {
    std::lock_guard lock(m_mutex);
    return m_resolveTimes;
}

QStringList ServiceRig::refreshedNames() const {
    std::lock_guard lock(m_mutex);
    return m_refreshed;
}

QList<QStringList> ServiceRig::invalidations() const {
    std::lock_guard lock(m_mutex);
    return m_invalidations;
}

QList<bool> ServiceRig::statusReports() const {
    std::lock_guard lock(m_mutex);
    return m_statusReports;
}

int ServiceRig::indexImprovements() const {
    std::lock_guard lock(m_mutex);
    return m_indexImprovements;
}

// Goes straight to the cache, past the injected failures, and leaves no load event.
std::optional<Record> ServiceRig::record(const QString& name) {
    auto loading = cache->getCodableValue<Record>(idOf(name), QStringLiteral("visual_description_cache"));
    return blockingWait(std::move(loading));
}

void ServiceRig::putRecord(const QString& name, const Record& record) {
    auto storing = cache->setCodableValue(record, idOf(name), QStringLiteral("visual_description_cache"));
    blockingWait(std::move(storing));
}

// The result has to equal the hash that the service computes, or a stored record would count as
// outdated; size limit, encoding and settings text therefore have to match.
QString ServiceRig::inputHashOf(const QString& name) {
    const std::optional<QByteArray> jpeg = encodeWorkerJPEG(imageOf(idOf(name), VisualSettingsFingerprint::maxLongSide));
    EXPECT_TRUE(jpeg.has_value());
    return computeVisualInputHash(jpeg.value_or(QByteArray()), settings->text());
}

// Builds the record without storing it. The hash is that of the picture at the time of the call,
// so a later change of seed or size makes it outdated.
Record ServiceRig::describedRecord(const QString& name, const QString& description) {
    Record record;
    record.description = description;
    record.modelID = Record::currentModelID;
    record.inputHash = inputHashOf(name);
    record.generatedAt = clock->wallNow();
    return record;
}

// Waits in real time without moving the clock. A failed ASSERT leaves this function, not the test
// that called it.
void ServiceRig::settle() {
    ASSERT_TRUE(glimmerdeck::test::waitUntil([this] { return m_peer->isQuiescent(*clock); }));
}

void ServiceRig::runFor(Nanoseconds span) {
    // The clock stops at each wake time on the way: with a drain at 15 and another set 15 s after
    // it, a span of 30 s runs both at their own second. One jump of 30 s would start the first at
    // 30 and leave the second outside the span.
    const Nanoseconds end = clock->continuousNow() + span;
    for (;;) {
        // Work that has just run may have set new sleepers, so the next wake time is read when all
        // is at rest.
        settle();
        const std::optional<Nanoseconds> next = clock->nextWakeTime();
        // A wake time equal to the end still belongs to the span.
        if (!next || *next > end) break;
        clock->advance(*next - clock->continuousNow());
    }
    clock->advance(end - clock->continuousNow());
    settle();
}

double ServiceRig::elapsedSeconds() const { return std::chrono::duration<double>(clock->continuousNow()).count(); }

void ServiceRig::enqueue(const QStringList& names) {
    QList<ScreenshotSource> sources;
    for (const QString& name : names) sources.append(photo(name));
    auto enqueueing = m_service->enqueue(sources);
    blockingWait(std::move(enqueueing));
}

// Returns once the drain is scheduled, not when it has run; settle or runFor carries it out.
void ServiceRig::scheduleDrain(double seconds) {
    auto scheduling = m_service->scheduleDrain(seconds);
    blockingWait(std::move(scheduling));
}

} // namespace test
} // namespace glimmerdeck::descriptions
