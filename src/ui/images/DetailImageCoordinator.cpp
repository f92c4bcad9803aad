/*
 * Turns image requests and the visible list into a bounded set of running loads and a byte-limited
 * cache. Callers and prefetching both add entries to one request table; startPendingWork gives
 * entries a worker, and each worker reports back once through finishWork, which caches the result,
 * resumes the callers and looks for more work. A request and its worker are tied by a work ID, so
 * a result that arrives after a cancel or restart is recognised as stale. Methods that change the
 * tables finish their bookkeeping first and call startPendingWork last, since it asserts that the
 * tables agree.
 */
#include "ui/images/DetailImageCoordinator.h"

#include "core/Assert.h"
#include "core/AsyncKit.h"
#include "core/TaskHandle.h"
#include "library/ImageFileRoutines.h"
#include "library/ImageLoadingContext.h"

#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace glimmerdeck::ui {

using library::ScreenshotSource;

namespace {

// Stands for a cost too large to compute, so that such an image does not fit any smaller budget.
constexpr std::int64_t largestCost = std::numeric_limits<std::int64_t>::max();

// Counts whole rows including their padding: rows of 400 bytes and a height of 50 give 20,000.
// Nothing is returned when the product overflows.
std::optional<std::int64_t> checkedCost(const QImage& image) {
    std::int64_t cost = 0;
    if (__builtin_mul_overflow(std::int64_t(image.bytesPerLine()), std::int64_t(image.height()), &cost)) return std::nullopt;
    return cost;
}

bool isPhotosID(const QString& assetID) { return assetID.startsWith(library::PhotosAsset::idPrefix); }

// Rebuilds a load size from the key, for visible assets whose original target size is not stored
// with them.
QSizeF keySize(const ImageKey& key) { return QSizeF(double(key.width()), double(key.height())); }

} // namespace

// A running load and the time limit that races it; whichever ends first ends the work.
struct DetailImageCoordinator::Worker {
    // Each side cancels the other through these handles: a finished load stops the timer, and an
    // expired timer stops the load.
    std::shared_ptr<TaskHandle> load;
    std::shared_ptr<TaskHandle> timeLimit;
    // Set by whichever side ends first; the other sees it and leaves without reporting, so
    // finishWork runs at most once per worker. A plain bool is enough because both sides touch it
    // on one thread.
    bool ended = false; // main thread
};

// Each hook holds its own share of the provider, which therefore lives as long as any of the
// hooks.
DetailImageCoordinator::PhotosHooks DetailImageCoordinator::PhotosHooks::forProvider(
    std::shared_ptr<platform::PhotoAssetProvider> provider) {
    return PhotosHooks{
        [provider] { return provider->authorizationStatus(); },
        [provider](DetailImagePhotosObserver& observer) { provider->registerChangeObserver(observer); },
        [provider](DetailImagePhotosObserver& observer) { provider->unregisterChangeObserver(observer); },
    };
}

DetailImageCoordinator::DetailImageCoordinator(Configuration configuration)
    : m_byteLimit(std::max<std::int64_t>(configuration.byteLimit, 0)),
      m_concurrencyLimit(std::max(configuration.concurrencyLimit, 1)),
      m_photosObserver(configuration.observesSystemEvents
                           ? std::make_shared<DetailImagePhotosObserver>(std::move(configuration.fetchPhotosAsset))
                           : nullptr),
      m_load(configuration.load ? std::move(configuration.load) : Load(&DetailImageCoordinator::defaultLoad)),
      m_clock(configuration.clock ? std::move(configuration.clock) : Clock::system()),
      m_photosHooks(std::move(configuration.photos)) {
    // From here on the Photos observer is known to exist, as it is created under this same flag.
    if (!configuration.observesSystemEvents) return;
    // Each handler only queues a main-thread task on this object: Qt drops the task when the
    // coordinator is gone first, and teardown stops every source before that.
    m_pressureSource = std::move(configuration.pressureSource);
    if (m_pressureSource) {
        m_pressureSource->start([this](platform::MemoryPressureEvents events) {
            QMetaObject::invokeMethod(
                this,
                [this, events] {
                    // Any report without the normal flag suspends prefetching; the next one with
                    // it lifts the suspension.
                    m_prefetchSuspended = !events.testFlag(platform::MemoryPressureEvent::normal);
                    applyPrefetchPolicy();
                },
                Qt::QueuedConnection);
        });
    }
    if (configuration.observeMainWindowHidden) {
        m_stopObservingHidden = configuration.observeMainWindowHidden([this](bool hidden) {
            QMetaObject::invokeMethod(
                this,
                [this, hidden] {
                    m_applicationHidden = hidden;
                    applyPrefetchPolicy();
                },
                Qt::QueuedConnection);
        });
    }
    m_photosObserver->setChanged([this](const QSet<QString>& assetIDs) {
        QMetaObject::invokeMethod(this, [this, assetIDs] { invalidatePhotosAssets(assetIDs); }, Qt::QueuedConnection);
    });
}

// Shuts down in order: running loads are told to stop, waiting callers get nothing, then the event
// sources are silenced. Worker tasks that end later find their QPointer to this object empty and
// do no bookkeeping.
DetailImageCoordinator::~DetailImageCoordinator() {
    for (const auto& worker : std::as_const(m_workers)) {
        worker->load->cancel();
        worker->timeLimit->cancel();
    }
    // The table is emptied before any waiter is resolved, so nothing a resumed caller does can
    // alter the list being walked.
    const auto requests = std::exchange(m_requests, {});
    for (const Request& request : requests) {
        for (const auto& waiter : request.waiters) waiter->setValue(std::nullopt);
    }
    m_pressureSource.reset(); // waits for a handler under way
    if (m_stopObservingHidden) m_stopObservingHidden();
    if (m_photosObserver) {
        // The callback is cleared before unregistering, so that a change arriving in between has
        // no handler to call.
        m_photosObserver->setChanged({});
        // Waits for a change call under way.
        if (m_isPhotosObserverRegistered && m_photosHooks.unregisterObserver) m_photosHooks.unregisterObserver(*m_photosObserver);
    }
}

// Joins the key's request or creates it, then sleeps on a completion of its own. Having one
// completion per caller lets a single caller leave without disturbing the others that share the
// load.
QCoro::Task<std::optional<QImage>> DetailImageCoordinator::image(ScreenshotSource asset, QSizeF targetSize,
                                                                 CancellationToken token) {
    if (token.isCancelled()) co_return std::nullopt;
    const auto key = ImageKey::make(asset, targetSize);
    if (!key) co_return std::nullopt;
    if (const auto cached = m_images.constFind(*key); cached != m_images.cend()) {
        QImage image = *cached;
        co_return image;
    }
    const QUuid waiterID = QUuid::createUuid();
    // The hook runs on the cancelling thread; the waiter leaves in a main-thread task.
    const CancellationRegistration hook = token.onCancel([self = QPointer(this), waiterID, key = *key] {
        Executor::mainThread().post([self, waiterID, key] {
            if (self) self->removeWaiter(waiterID, key);
        });
    });
    // Catches a cancel that came while the hook was being installed. A later one is handled by the
    // posted task, which runs only after this uninterrupted stretch has added the waiter and so
    // finds it.
    if (token.isCancelled()) co_return std::nullopt;
    auto request = m_requests.find(*key);
    if (request == m_requests.end()) request = m_requests.insert(*key, Request{asset, targetSize, {}, std::nullopt, false});
    auto completion = std::make_shared<Completion>();
    // The waiter must be in place before work starts: it makes the request legitimate for a key
    // that is not visible, and it is what grants the load network access.
    request->waiters.insert(waiterID, completion);
    startPendingWork();
    auto waiting = completion->result();
    std::optional<QImage> image = co_await std::move(waiting);
    co_return image;
}

std::optional<QImage> DetailImageCoordinator::cachedImage(const ScreenshotSource& asset, QSizeF targetSize) const {
    const auto key = ImageKey::make(asset, targetSize);
    if (!key) return std::nullopt;
    const auto cached = m_images.constFind(*key);
    if (cached == m_images.cend()) return std::nullopt;
    return *cached;
}

// Replaces the visible set by difference, so keys that stay visible keep their images, attempts
// and running loads. Keys that left lose all of these, except for a request that still has
// waiters.
void DetailImageCoordinator::updateVisibleAssets(const std::vector<ScreenshotSource>& assets, QSizeF targetSize) {
    QSet<ImageKey> visible;
    visible.reserve(qsizetype(assets.size()));
    std::vector<std::pair<ImageKey, const ScreenshotSource*>> unique; // the first asset of each key, in order
    unique.reserve(assets.size());
    for (const ScreenshotSource& asset : assets) {
        auto key = ImageKey::make(asset, targetSize);
        if (!key) continue;
        // The set's size grows only for a new key, which filters out repeats. The stored pointers
        // refer into the caller's vector and are valid only during this call.
        const qsizetype before = visible.size();
        visible.insert(*key);
        if (visible.size() != before) unique.emplace_back(std::move(*key), &asset);
    }

    // Keys that stay keep their prefetch order ahead of the new ones; the old visible set is the old
    // desired list's set of keys.
    std::vector<ImageKey> leaving;
    // For example, with A, B, C desired and C, D, B now visible, A leaves, B and C stay in their
    // old order and D is appended, giving B, C, D.
    std::erase_if(m_desired, [&](const ImageKey& key) {
        if (visible.contains(key)) return false;
        leaving.push_back(key);
        return true;
    });
    for (const auto& [key, asset] : unique) {
        const auto known = m_visibleAssets.find(key);
        if (known == m_visibleAssets.end()) {
            m_desired.push_back(key);
            m_visibleAssets.insert(key, *asset);
        } else {
            *known = *asset;
        }
    }

    // Cached images, attempts, measured costs and requests without waiters exist only for desired
    // keys, so only the keys that left need looking at.
    for (const ImageKey& key : leaving) {
        m_visibleAssets.remove(key);
        m_attempted.remove(key);
        m_decodedCosts.remove(key);
        removeImage(key);
        // A request with waiters runs on for its callers, but finishWork will not cache the result
        // unless the key has become visible again.
        if (const auto request = m_requests.constFind(key); request != m_requests.cend() && request->waiters.isEmpty()) {
            cancelRequest(key);
        }
    }

    if (!isPrefetchPaused()) {
        for (const auto& [key, asset] : unique) {
            // An attempted key is skipped even if its load failed, so that repeated updates do not
            // retry a failing image over and over.
            if (m_images.contains(key) || m_requests.contains(key) || m_attempted.contains(key)) continue;
            addSpeculativeRequest(key, *asset, targetSize);
        }
    }
    startPendingWork();
}

DetailImageCoordinator::Snapshot DetailImageCoordinator::snapshot() const {
    Snapshot snapshot;
    snapshot.retainedBytes = m_retainedBytes;
    for (auto it = m_images.cbegin(); it != m_images.cend(); ++it) snapshot.cachedKeys.insert(it.key());
    snapshot.desired = m_desired;
    for (auto it = m_visibleAssets.cbegin(); it != m_visibleAssets.cend(); ++it) snapshot.visibleKeys.insert(it.key());
    snapshot.requestCount = m_requests.size();
    for (const Request& request : m_requests) snapshot.waiterCount += request.waiters.size();
    snapshot.workerCount = m_workers.size();
    snapshot.speculativeWorkerCount = m_speculativeWorkers.size();
    snapshot.isPhotosObserverRegistered = m_isPhotosObserverRegistered;
    return snapshot;
}

// Fills free worker slots until none is left or nothing can start. Requests with waiters go first;
// one speculative load may use a slot they leave. With two slots that means two awaited loads, or
// one awaited and one speculative, but never two speculative ones started together.
void DetailImageCoordinator::startPendingWork() {
    GLIMMERDECK_ASSERT(keepsOnlyDesiredState());
    updatePhotosObserver();
    while (m_workers.size() < m_concurrencyLimit) {
        // Several waiting requests: whichever the table yields first; no arrival order is kept.
        std::optional<ImageKey> candidate;
        for (auto it = m_requests.cbegin(); it != m_requests.cend(); ++it) {
            if (!it->workID && !it->waiters.isEmpty()) {
                candidate = it.key();
                break;
            }
        }
        if (!candidate) {
            // Only one speculative load at a time, and none while prefetching is paused.
            if (!m_speculativeWorkers.isEmpty() || isPrefetchPaused()) return;
            // Takes the first desired key that fits the free budget, so an image too large for now
            // does not hold up smaller ones behind it.
            const auto next = std::find_if(m_desired.begin(), m_desired.end(),
                                           [this](const ImageKey& key) { return canStartSpeculativeLoad(key); });
            if (next == m_desired.end()) return;
            candidate = *next;
        }
        const auto request = m_requests.find(*candidate);
        if (request == m_requests.end()) return;
        const QUuid workID = QUuid::createUuid();
        request->workID = workID;
        // Network access is settled when the load starts. Callers who join a speculative load
        // later do not change it; finishWork makes up for that if the load fails.
        request->networkAllowed = !request->waiters.isEmpty();
        if (request->waiters.isEmpty()) m_speculativeWorkers.insert(workID);
        startWorker(*candidate, workID, *request);
    }
}

// Equal sizes plus every desired key being visible prove the two sets equal, because the desired
// list is built without repeats.
bool DetailImageCoordinator::keepsOnlyDesiredState() const {
    const auto desired = [this](const ImageKey& key) { return m_visibleAssets.contains(key); };
    const auto allDesired = [&](const auto& table) {
        return std::all_of(table.keyBegin(), table.keyEnd(), desired);
    };
    bool requestsWithoutWaitersDesired = true;
    for (auto it = m_requests.cbegin(); it != m_requests.cend(); ++it) {
        requestsWithoutWaitersDesired = requestsWithoutWaitersDesired && (!it->waiters.isEmpty() || desired(it.key()));
    }
    return qsizetype(m_desired.size()) == m_visibleAssets.size() && std::all_of(m_desired.begin(), m_desired.end(), desired) &&
           allDesired(m_images) && allDesired(m_decodedCosts) &&
           std::all_of(m_attempted.cbegin(), m_attempted.cend(), desired) && requestsWithoutWaitersDesired;
}

void DetailImageCoordinator::updatePhotosObserver() {
    if (!m_photosObserver) return;
    // Only Photos items are ever recorded, so only their ids are worth watching. The tracked keys are
    // the desired ones (which hold every cached image and every request without waiters) and those of
    // requests with waiters.
    QSet<QString> watched;
    watched.reserve(qsizetype(m_desired.size()));
    const auto note = [&watched](const ImageKey& key) {
        if (isPhotosID(key.assetID())) watched.insert(key.assetID());
    };
    for (const ImageKey& key : m_desired) note(key);
    for (auto it = m_requests.cbegin(); it != m_requests.cend(); ++it) {
        if (!it->waiters.isEmpty()) note(it.key());
    }
    // Access is asked for only once there is a Photos item to watch, and again on later calls
    // until it is granted. Once registered, the observer stays so until the destructor.
    if (!m_isPhotosObserverRegistered && !watched.isEmpty() && m_photosHooks.authorizationStatus) {
        const auto status = m_photosHooks.authorizationStatus();
        if (status == platform::PhotoAuthorizationStatus::authorized || status == platform::PhotoAuthorizationStatus::limited) {
            if (m_photosHooks.registerObserver) m_photosHooks.registerObserver(*m_photosObserver);
            m_isPhotosObserverRegistered = true;
        }
    }
    m_photosObserver->setWatched(std::move(watched));
}

void DetailImageCoordinator::startWorker(const ImageKey& key, const QUuid& workID, const Request& request) {
    auto worker = std::make_shared<Worker>();
    // The tasks can outlive the coordinator, so they get a weak pointer to it and their own copies
    // of the loader, clock and request values.
    const QPointer<DetailImageCoordinator> self(this);
    // Both tasks start on a later turn, never inside this call, so a load that answers at once cannot
    // re-enter the bookkeeping that started it.
    worker->timeLimit = TaskHandle::start([self, clock = m_clock, worker, key, workID](CancellationToken token) {
        return awaitTimeLimit(self, clock, worker, key, workID, std::move(token));
    });
    // The Photos observer, when there is one, records the Photos items the load fetches.
    worker->load = TaskHandle::start([self, load = m_load, recorder = m_photosObserver, worker, key, workID,
                                      asset = request.asset, size = request.size,
                                      networkAllowed = request.networkAllowed](CancellationToken token) {
        return awaitLoad(self, load, recorder, worker, key, workID, asset, size, networkAllowed, std::move(token));
    });
    m_workers.insert(workID, std::move(worker));
}

// Static, with its arguments taken by value, so that nothing it needs after a suspension belongs
// to the coordinator.
QCoro::Task<> DetailImageCoordinator::awaitLoad(QPointer<DetailImageCoordinator> self, Load load,
                                                std::shared_ptr<library::ResolvedAssetRegistry> recorder,
                                                std::shared_ptr<Worker> worker, ImageKey key, QUuid workID,
                                                ScreenshotSource asset, QSizeF size, bool networkAllowed,
                                                CancellationToken token) {
    std::optional<QImage> image;
    try {
        auto loading = load(std::move(asset), size, networkAllowed, std::move(recorder), token);
        image = co_await std::move(loading);
    } catch (...) {
        // A load that throws has no image.
    }
    worker->timeLimit->cancel();
    if (std::exchange(worker->ended, true)) co_return; // the time limit ended the work: a late result is dropped
    if (!self) co_return;
    // An image that arrives despite a cancel is discarded, but finishWork is still called, because
    // that is what frees the worker's slot.
    if (token.isCancelled()) image.reset();
    self->finishWork(key, workID, std::move(image));
}

QCoro::Task<> DetailImageCoordinator::awaitTimeLimit(QPointer<DetailImageCoordinator> self, std::shared_ptr<Clock> clock,
                                                     std::shared_ptr<Worker> worker, ImageKey key, QUuid workID,
                                                     CancellationToken token) {
    try {
        auto sleeping = clock->sleep(loadTimeLimit, token);
        co_await std::move(sleeping);
    } catch (const CancellationError&) {
        // The sleep was cancelled, so the load has ended first or the coordinator is going; either
        // way there is nothing to report.
        co_return;
    }
    if (std::exchange(worker->ended, true)) co_return;
    // Finishing does not wait for the load to obey the cancel, so a load that hangs cannot keep
    // its slot beyond the limit.
    worker->load->cancel();
    if (self) self->finishWork(key, workID, std::nullopt);
}

// Settles one worker: frees its slot, drops a stale result, or else retries, caches and delivers.
void DetailImageCoordinator::finishWork(const ImageKey& key, const QUuid& workID, std::optional<QImage> image) {
    // The slot is freed before the staleness check, since a worker whose request is gone still
    // occupied one.
    m_workers.remove(workID);
    m_speculativeWorkers.remove(workID);
    const auto found = m_requests.find(key);
    if (found == m_requests.end() || found->workID != workID) {
        startPendingWork(); // stale: the request was cancelled or restarted meanwhile
        return;
    }
    // With waiters present at the restart, the second load has the network, so its failure is
    // final and is passed on to them.
    if (!image && !found->networkAllowed && !found->waiters.isEmpty()) {
        // A speculative load that callers joined failed: once more for them, with the network.
        found->workID.reset();
        startPendingWork();
        return;
    }
    // The request leaves the table before its waiters are resolved, so a caller who asks again at
    // once meets the cache or a new request, never this finished one.
    const Request request = std::move(*found);
    m_requests.erase(found);
    // For a key no longer visible, or while prefetching is paused, the image goes to the waiters
    // but is not kept.
    if (m_visibleAssets.contains(key) && !isPrefetchPaused()) {
        m_attempted.insert(key);
        if (image) {
            // The real cost replaces the estimate for any later load of this key, and it is
            // recorded even when the image is then not stored.
            m_decodedCosts.insert(key, imageCost(*image));
            storeImage(*image, key);
            if (!m_images.contains(key)) {
                // It did not fit: tried again once the budget has room for its measured cost.
                m_attempted.remove(key);
                addSpeculativeRequest(key, request.asset, request.size);
            }
        }
    }
    for (const auto& waiter : request.waiters) waiter->setValue(image);
    startPendingWork();
}

// Stores the image only if it fits the free budget; otherwise the key ends up without a cached
// image.
void DetailImageCoordinator::storeImage(const QImage& image, const ImageKey& key) {
    const auto cost = checkedCost(image);
    if (!cost || *cost > m_byteLimit) return;
    // An older image of the same key is removed first, so its bytes count as free in the next
    // check.
    removeImage(key);
    // Subtracting avoids an overflowing sum. With a limit of 100 and 70 retained, a cost of 30
    // leaves 70 and is stored; a cost of 31 leaves 69 and is refused.
    if (m_byteLimit - *cost < m_retainedBytes) return; // nothing is evicted to make room
    m_images.insert(key, image);
    m_retainedBytes += *cost;
}

void DetailImageCoordinator::removeImage(const ImageKey& key) {
    const auto cached = m_images.constFind(key);
    if (cached == m_images.cend()) return;
    // The cost is recomputed from the very image that was stored, so the same number comes off
    // that was added.
    m_retainedBytes -= imageCost(*cached);
    m_images.erase(cached);
}

// Drops the request at once and gives its waiters nothing. Its worker, if any, is only asked to
// stop, and its later finishWork finds no matching work ID.
void DetailImageCoordinator::cancelRequest(const ImageKey& key) {
    const auto found = m_requests.find(key);
    if (found == m_requests.end()) return;
    const Request request = std::move(*found);
    m_requests.erase(found);
    // The worker keeps its slot until its load returns (or its time is up).
    if (request.workID) {
        if (const auto worker = m_workers.value(*request.workID)) worker->load->cancel();
    }
    for (const auto& waiter : request.waiters) waiter->setValue(std::nullopt);
}

// Resolves one caller with nothing and decides what becomes of the load. The request or the waiter
// may already be gone if the load finished before this task ran; then there is nothing to resolve.
void DetailImageCoordinator::removeWaiter(const QUuid& waiterID, const ImageKey& key) {
    auto found = m_requests.find(key);
    if (found != m_requests.end()) {
        if (const auto waiter = found->waiters.take(waiterID)) waiter->setValue(std::nullopt);
        if (found->waiters.isEmpty()) {
            const bool desired = m_visibleAssets.contains(key);
            // A desired load without the network goes on as a speculative one; anything else stops.
            if (!desired || found->networkAllowed || isPrefetchPaused()) {
                // Copied out because cancelRequest erases the entry that holds them. A load that
                // used the network for its callers is stopped, and a still visible key is queued
                // again without it.
                const ScreenshotSource asset = found->asset;
                const QSizeF size = found->size;
                cancelRequest(key);
                if (desired && !isPrefetchPaused()) addSpeculativeRequest(key, asset, size);
            }
        }
    }
    startPendingWork();
}

void DetailImageCoordinator::applyPrefetchPolicy() {
    // Either reason is enough to pause: showing the window again while memory pressure lasts
    // resumes nothing. Requests with waiters go on during a pause.
    if (isPrefetchPaused()) {
        m_images.clear();
        m_retainedBytes = 0;
        // The keys are gathered first, because cancelRequest erases from the table being walked.
        QList<ImageKey> speculative;
        for (auto it = m_requests.cbegin(); it != m_requests.cend(); ++it) {
            if (it->waiters.isEmpty()) speculative.append(it.key());
        }
        for (const ImageKey& key : std::as_const(speculative)) cancelRequest(key);
        // Forgetting the attempts lets every visible key be loaded again afterwards. Measured
        // costs are kept, as they still describe the images.
        m_attempted.clear();
    } else {
        for (const ImageKey& key : m_desired) {
            // These checks make a repeated "normal" or "shown" report harmless: what is already
            // cached, queued or tried is not added twice.
            if (m_images.contains(key) || m_requests.contains(key) || m_attempted.contains(key)) continue;
            const auto asset = m_visibleAssets.constFind(key);
            if (asset != m_visibleAssets.cend()) addSpeculativeRequest(key, *asset, keySize(key));
        }
    }
    startPendingWork();
}

// Matches by asset ID, so every size of a changed item is affected. Keys are collected before the
// tables are altered.
void DetailImageCoordinator::invalidatePhotosAssets(const QSet<QString>& assetIDs) {
    QSet<ImageKey> touched;
    const auto note = [&](const ImageKey& key) {
        if (isPhotosID(key.assetID()) && assetIDs.contains(key.assetID())) touched.insert(key);
    };
    for (auto it = m_images.cbegin(); it != m_images.cend(); ++it) note(it.key());
    for (auto it = m_requests.cbegin(); it != m_requests.cend(); ++it) note(it.key());
    for (const ImageKey& key : m_desired) note(key);

    for (const ImageKey& key : std::as_const(touched)) {
        removeImage(key);
        m_attempted.remove(key);
        // The changed item may decode to another size, so the old measurement no longer counts.
        m_decodedCosts.remove(key);
        if (const auto request = m_requests.find(key); request != m_requests.end()) {
            // Its waiters stay, so a fresh load starts for them; the old one's result is stale.
            if (request->workID) {
                if (const auto worker = m_workers.value(*request->workID)) worker->load->cancel();
            }
            // Clearing the ID makes the request eligible to start again and turns the old worker's
            // result stale. That worker still holds its slot until it ends.
            request->workID.reset();
        } else if (const auto asset = m_visibleAssets.constFind(key); asset != m_visibleAssets.cend() && !isPrefetchPaused()) {
            addSpeculativeRequest(key, *asset, keySize(key));
        }
    }
    startPendingWork();
}

// Call only when the key has no request: insert would overwrite the entry and lose its waiters.
void DetailImageCoordinator::addSpeculativeRequest(const ImageKey& key, const ScreenshotSource& asset, QSizeF size) {
    m_requests.insert(key, Request{asset, size, {}, std::nullopt, false});
}

// Checks the expected cost before loading, so that no speculative load is started for an image
// unlikely to fit.
bool DetailImageCoordinator::canStartSpeculativeLoad(const ImageKey& key) const {
    const auto request = m_requests.constFind(key);
    return request != m_requests.cend() && !request->workID && m_byteLimit - m_retainedBytes >= estimatedCost(key);
}

// Uses the measured cost if there is one. Otherwise a 300 by 200 key counts as a square of 300:
// rows of 1200 bytes are padded to 1216, which makes 364,800 bytes.
std::int64_t DetailImageCoordinator::estimatedCost(const ImageKey& key) const {
    if (const auto measured = m_decodedCosts.constFind(key); measured != m_decodedCosts.cend()) return *measured;
    // A square of the longer side, 4 bytes a pixel, rows padded to 64 bytes.
    const std::int64_t side = std::max({key.width(), key.height(), std::int64_t(1)});
    std::int64_t rowBytes = 0;
    // The margin of 63 keeps the rounding on the next line from overflowing.
    if (__builtin_mul_overflow(side, std::int64_t(4), &rowBytes) || rowBytes > largestCost - 63) return largestCost;
    rowBytes = (rowBytes + 63) / 64 * 64;
    std::int64_t cost = 0;
    if (__builtin_mul_overflow(side, rowBytes, &cost)) return largestCost;
    return cost;
}

std::int64_t DetailImageCoordinator::imageCost(const QImage& image) { return checkedCost(image).value_or(largestCost); }

QCoro::Task<std::optional<QImage>> DetailImageCoordinator::defaultLoad(ScreenshotSource asset, QSizeF size,
                                                                       bool networkAllowed,
                                                                       std::shared_ptr<library::ResolvedAssetRegistry> recorder,
                                                                       CancellationToken token) {
    // The loader gets a plain pointer, possibly null; the shared pointer held by this coroutine
    // keeps the recorder alive during the load.
    auto loading = asset.loadDisplayImage(library::ImageLoadingContext::shared(), size, networkAllowed, recorder.get(), token);
    std::optional<QImage> loaded = co_await std::move(loading);
    if (!loaded || token.isCancelled()) co_return std::nullopt;
    // An image larger than asked for (the loaders never go below 64 a side, Photos may hand more) is
    // scaled down to fit rather than lost.
    const double longerSide = std::max(std::ceil(size.width()), std::ceil(size.height()));
    // The image is moved into the task, so the pool thread works on its own copy and the main
    // thread stays free.
    auto redrawing = runOn(Executor::pool(), [image = std::move(*loaded), longerSide] {
        return library::downscaledImage(image, longerSide, longerSide);
    });
    std::optional<QImage> image = co_await std::move(redrawing);
    co_return image;
}

} // namespace glimmerdeck::ui
