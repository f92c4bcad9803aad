/*
 * Plays back scripted answers to photo library requests on an injected clock. begin() registers a
 * request as a Live record; its answers then come from tasks on the provider thread, or from the
 * calling thread for at-once and test-driven deliveries. Whichever path first claims the ending
 * under m_mutex calls end(), and the others find the request ended and stay silent. A Live's
 * `delivering` mutex is taken before m_mutex, and m_mutex is never held while a handler runs, so
 * handlers may call back into the provider for new requests.
 */
#include "support/ScriptedPhotoAssetProvider.h"

#include "support/TestImages.h"

#include <algorithm>
#include <latch>

namespace glimmerdeck::test {

using platform::PhotoAsset;
using platform::PhotoAssetResource;
using platform::PhotoAuthorizationStatus;
using platform::PhotoRequestError;
using platform::PhotoRequestID;
using platform::PhotoResultInfo;

namespace {

// Shrinks an image to fit the target and never enlarges it: 400x300 into 100x100 gives 100x75,
// while 80x60 comes back unchanged. A negative side means no limit.
QImage fitted(const QImage& image, QSizeF target) {
    if (image.isNull() || target.width() < 0 || target.height() < 0) return image;
    // Rounding can turn a small side into 0 (0.3 becomes 0), so the box is kept at one pixel or
    // more each way.
    const QSize box = target.toSize().expandedTo(QSize(1, 1));
    if (image.width() <= box.width() && image.height() <= box.height()) return image;
    return image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

} // namespace

// One request that has not ended, shared by its scheduled deliveries and cancelRequest.
struct ScriptedPhotoAssetProvider::Live {
    Request request;
    bool ignoresCancel = false;
    bool ended = false; // its final delivery (or completion) is claimed; under the provider's mutex
    // Only the handlers of the request's kind are set: `image` or `data` alone, or `chunk` and
    // `completion` together. The request methods store them after begin() and before they schedule
    // any answer.
    ImageHandler image;
    ImageDataHandler data;
    DataChunkHandler chunk;
    DataCompletionHandler completion;
    // Cancels the sleeps of this request alone; a cancel of the whole scope is passed on to it by
    // the scheduled tasks.
    CancellationSource sleeps;
    std::mutex delivering; // one handler call of this request at a time, none after the final one
};

ScriptedPhotoAssetProvider::ScriptedPhotoAssetProvider(std::shared_ptr<Clock> clock)
    : m_clock(std::move(clock)), m_scope(std::make_unique<TaskScope>()) {}

ScriptedPhotoAssetProvider::~ScriptedPhotoAssetProvider() {
    // The scope's tasks resume on the provider thread, so it is cancelled and joined there.
    std::latch done(1);
    // The task may refer to the local latch because the wait below keeps this frame alive. The
    // destructor has to run on another thread than the provider's, which must be free to run this
    // task.
    m_thread.executor().post([this, &done] {
        m_scope.reset();
        done.count_down();
    });
    done.wait();
}

// Callable from any thread: the scope belongs to the provider thread, so it is touched only from a
// task posted there.
void ScriptedPhotoAssetProvider::spawn(TaskScope::TaskFunction fn) {
    m_thread.executor().post([this, fn = std::move(fn)]() mutable { m_scope->spawn(std::move(fn)); });
}

void ScriptedPhotoAssetProvider::addAsset(const PhotoAsset& asset, QImage image) {
    std::lock_guard lock(m_mutex);
    // An entry that a setter made earlier is filled in rather than replaced, so scripts may be set
    // before or after the asset is added.
    Item& item = m_items[asset.localIdentifier];
    item.asset = asset;
    item.image = std::move(image);
}

void ScriptedPhotoAssetProvider::removeAsset(const QString& localIdentifier) {
    std::lock_guard lock(m_mutex);
    // The item's scripts go with it, but requests already issued hold their own copies and play
    // on. Duplicate listings stay.
    m_items.erase(localIdentifier);
}

void ScriptedPhotoAssetProvider::addDuplicateListing(const PhotoAsset& asset) {
    std::lock_guard lock(m_mutex);
    m_duplicateListings.push_back(asset);
}

void ScriptedPhotoAssetProvider::setImageScript(const QString& localIdentifier, Script script) {
    std::lock_guard lock(m_mutex);
    // May create an entry that has no asset yet. Fetches leave such entries out, because the
    // identifier inside their asset is still empty.
    m_items[localIdentifier].imageScript = std::move(script);
}

void ScriptedPhotoAssetProvider::setDataScript(const QString& localIdentifier, Script script) {
    std::lock_guard lock(m_mutex);
    m_items[localIdentifier].dataScript = std::move(script);
}

void ScriptedPhotoAssetProvider::setResources(const QString& localIdentifier, std::vector<PhotoAssetResource> resources) {
    std::lock_guard lock(m_mutex);
    m_items[localIdentifier].resources = std::move(resources);
}

void ScriptedPhotoAssetProvider::setResourceScript(const QString& localIdentifier, ResourceScript script) {
    std::lock_guard lock(m_mutex);
    m_items[localIdentifier].resourceScript = std::move(script);
}

void ScriptedPhotoAssetProvider::setAuthorizationStatus(PhotoAuthorizationStatus status) {
    std::lock_guard lock(m_mutex);
    m_status = status;
}

void ScriptedPhotoAssetProvider::setAuthorizationAnswer(std::optional<PhotoAuthorizationStatus> answer,
                                                        Nanoseconds after) {
    std::lock_guard lock(m_mutex);
    m_authorizationAnswer = answer;
    m_authorizationDelay = after;
}

void ScriptedPhotoAssetProvider::setDeletionScript(DeletionScript script) {
    std::lock_guard lock(m_mutex);
    m_deletionScript = std::move(script);
}

std::vector<std::vector<QString>> ScriptedPhotoAssetProvider::deletionRequests() const {
    std::lock_guard lock(m_mutex);
    return m_deletionRequests;
}

std::vector<QString> ScriptedPhotoAssetProvider::deletedIdentifiers() const {
    std::lock_guard lock(m_mutex);
    return m_deleted;
}

// Records the request whatever its outcome, then answers from the provider thread by the script in
// force at the time of the call; a later setDeletionScript() does not change it.
void ScriptedPhotoAssetProvider::deleteAssets(const std::vector<PhotoAsset>& assets, ChangeCompletion completion) {
    std::vector<QString> ids;
    for (const PhotoAsset& asset : assets) ids.push_back(asset.localIdentifier);
    DeletionScript script;
    {
        std::lock_guard lock(m_mutex);
        m_deletionRequests.push_back(ids);
        script = m_deletionScript;
    }
    // Taken before the task is posted, so the delay counts from this call even if the clock moves
    // before the task starts.
    const Nanoseconds due = m_clock->continuousNow() + script.at;
    spawn([this, ids = std::move(ids), script = std::move(script), due,
           completion = std::move(completion)](CancellationToken token) -> QCoro::Task<> {
        auto sleeping = m_clock->sleepUntil(due, token);
        co_await std::move(sleeping);
        if (script.success) {
            std::lock_guard lock(m_mutex);
            for (const QString& id : ids) {
                // Only what was really erased is recorded: with `a` in the library, deleting a, a,
                // x adds `a` once.
                if (m_items.erase(id) > 0) m_deleted.push_back(id);
            }
        }
        // Comes after the lock is released and the items are gone, so a completion that fetches
        // again sees the library without them.
        completion(script.success, script.error);
    });
}

PhotoAuthorizationStatus ScriptedPhotoAssetProvider::authorizationStatus() const {
    std::lock_guard lock(m_mutex);
    return m_status;
}

void ScriptedPhotoAssetProvider::requestAuthorization(AuthorizationHandler handler) {
    std::optional<PhotoAuthorizationStatus> answer;
    Nanoseconds delay{};
    {
        std::lock_guard lock(m_mutex);
        // Counted before the answer is looked at, so requests that nobody answers count too.
        ++m_authorizationRequests;
        answer = m_authorizationAnswer;
        delay = m_authorizationDelay;
    }
    if (!answer) return; // nobody answers
    const Nanoseconds due = m_clock->continuousNow() + delay;
    spawn([this, handler = std::move(handler), status = *answer, due](CancellationToken token) -> QCoro::Task<> {
        auto sleeping = m_clock->sleepUntil(due, token);
        co_await std::move(sleeping);
        {
            std::lock_guard lock(m_mutex);
            // The status changes before the handler is called, so a handler that fetches at once
            // already has the new access.
            m_status = status;
        }
        handler(status);
    });
}

std::vector<PhotoAsset> ScriptedPhotoAssetProvider::fetchAssets(const platform::PhotoAssetQuery& query) const {
    {
        std::lock_guard lock(m_mutex);
        m_queryFetches.push_back(query);
    }
    // matching() locks m_mutex itself, and the mutex is not recursive, so the fetch is recorded in
    // a separate locked block.
    return matching(query);
}

// Shared by the query fetch and the count, so both see the same access rule and the same rows.
// Records nothing itself.
std::vector<PhotoAsset> ScriptedPhotoAssetProvider::matching(const platform::PhotoAssetQuery& query) const {
    std::vector<PhotoAsset> all;
    {
        std::lock_guard lock(m_mutex);
        if (m_status != PhotoAuthorizationStatus::authorized && m_status != PhotoAuthorizationStatus::limited) return {};
        for (const auto& [id, item] : m_items) {
            if (!item.asset.localIdentifier.isEmpty()) all.push_back(item.asset);
        }
        // Added only here, so a repeated row shows up in query fetches and counts but not in
        // fetches by identifier.
        all.insert(all.end(), m_duplicateListings.begin(), m_duplicateListings.end());
    }
    return query.apply(std::move(all));
}

std::int64_t ScriptedPhotoAssetProvider::countAssets(const platform::PhotoAssetQuery& query) const {
    auto unlimited = query;
    // A limit would cap the count, so it is removed from a copy of the query.
    unlimited.limit.reset();
    return std::int64_t(matching(unlimited).size());
}

// Returns assets in the order the identifiers were asked for, leaves out unknown ones and lists a
// repeated one once: b, a, b, x with `a` and `b` in the library gives b, a. The fetch is counted
// even without access.
std::vector<PhotoAsset> ScriptedPhotoAssetProvider::fetchAssets(const std::vector<QString>& localIdentifiers) const {
    std::lock_guard lock(m_mutex);
    ++m_identifierFetches;
    std::vector<PhotoAsset> found;
    if (m_status != PhotoAuthorizationStatus::authorized && m_status != PhotoAuthorizationStatus::limited) return found;
    for (const QString& id : localIdentifiers) {
        const auto it = m_items.find(id);
        const bool seen = std::any_of(found.begin(), found.end(), [&](const PhotoAsset& a) { return a.localIdentifier == id; });
        if (it != m_items.end() && !it->second.asset.localIdentifier.isEmpty() && !seen) found.push_back(it->second.asset);
    }
    return found;
}

// Picks the item's own script for the kind, or builds a single delivery at time 0. Call it with
// m_mutex held, since `item` refers into m_items.
ScriptedPhotoAssetProvider::Script ScriptedPhotoAssetProvider::scriptFor(const Item& item, Kind kind,
                                                                         QSizeF targetSize) const {
    if (kind == Kind::image && item.imageScript) return *item.imageScript;
    if (kind == Kind::imageData && item.dataScript) return *item.dataScript;
    Delivery delivery;
    if (kind == Kind::image) delivery.image = fitted(item.image, targetSize);
    // An item without an image leaves `data` empty, which tells the handler that there are no
    // bytes.
    if (kind == Kind::imageData && !item.image.isNull()) delivery.data = pngBytes(item.image);
    // atOnce is false, so even this immediate answer comes from the provider thread and not inside
    // the request call.
    return Script{{delivery}, false, false};
}

// Gives the request its id and enters it in the log, the live table and the counters in one locked
// step. The caller must not hold m_mutex. Callers pass id 0, which is replaced here; real ids
// start at 1.
std::shared_ptr<ScriptedPhotoAssetProvider::Live> ScriptedPhotoAssetProvider::begin(Request request, bool ignoresCancel) {
    auto live = std::make_shared<Live>();
    live->ignoresCancel = ignoresCancel;
    std::lock_guard lock(m_mutex);
    request.id = m_nextID++;
    live->request = request;
    m_requests.push_back(request);
    m_live[request.id] = live;
    auto& count = m_inFlight[request.kind];
    ++count;
    // Keeps the peak: after two requests, one ending and one more request, the count is 2 and the
    // peak is still 2.
    m_maxInFlight[request.kind] = std::max(m_maxInFlight[request.kind], count);
    return live;
}

// Under m_mutex: the request's final delivery is claimed.
void ScriptedPhotoAssetProvider::end(Live& live) {
    live.ended = true;
    --m_inFlight[live.request.kind];
    // Drops only the table's reference. The caller needs its own shared pointer, because the
    // handler is still to be called.
    m_live.erase(live.request.id);
}

// Makes one handler call, or returns false if the request has already ended. A degraded delivery
// leaves the request open for more.
bool ScriptedPhotoAssetProvider::deliver(Live& live, const Delivery& delivery) {
    // Held through the handler call, so a degraded image still being handled on one thread is
    // finished before another thread hands over the final one.
    std::lock_guard delivering(live.delivering);
    {
        std::lock_guard lock(m_mutex);
        if (live.ended) return false;
        // The end is claimed before the handler runs, so a handler that issues the next request
        // does not count this one beside it in maxInFlight().
        if (!delivery.info.degraded) end(live);
    }
    if (live.request.kind == Kind::image) {
        live.image(delivery.image, delivery.info);
    } else {
        live.data(delivery.data, delivery.info);
    }
    return true;
}

PhotoRequestID ScriptedPhotoAssetProvider::start(std::shared_ptr<Live> live, Script script) {
    std::size_t next = 0;
    // Stops at the first delivery that is due later. With times 0, 0 and 5 the first two run here
    // and schedule() starts from index 2.
    while (script.atOnce && next < script.deliveries.size() && script.deliveries[next].at <= Nanoseconds{0}) {
        deliver(*live, script.deliveries[next++]);
    }
    // Read before `live` is moved away in the next call.
    const PhotoRequestID id = live->request.id;
    schedule(std::move(live), std::move(script), next);
    return id;
}

void ScriptedPhotoAssetProvider::schedule(std::shared_ptr<Live> live, Script script, std::size_t from) {
    // With nothing left to play, a request that has not ended stays live until a test answers it
    // or it is cancelled.
    if (from >= script.deliveries.size()) return;
    // Delays count from the request, not from when the provider thread gets to them: a test may move
    // the clock meanwhile.
    const Nanoseconds start = m_clock->continuousNow();
    spawn([this, live, script = std::move(script), from, start](CancellationToken scopeToken) -> QCoro::Task<> {
        // The sleeps below wait on the request's own token, so a cancel of the scope has to be
        // forwarded to reach them.
        const auto stop = scopeToken.onCancel([live] { live->sleeps.cancel(); });
        for (std::size_t i = from; i < script.deliveries.size(); ++i) {
            const Delivery& delivery = script.deliveries[i];
            // Each time is measured from the request, not from the previous delivery: entries at 2
            // and 5 come at 2 and 5, not at 2 and 7.
            auto sleeping = m_clock->sleepUntil(start + delivery.at, live->sleeps.token());
            co_await std::move(sleeping);
            // Calls nothing if the request was ended elsewhere during the sleep.
            deliver(*live, delivery);
            if (!delivery.info.degraded) co_return;
        }
    });
}

PhotoRequestID ScriptedPhotoAssetProvider::requestImage(const PhotoAsset& asset, QSizeF targetSize,
                                                        const platform::PhotoImageRequestOptions& options,
                                                        ImageHandler handler) {
    Script script;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_items.find(asset.localIdentifier);
        // An unknown asset still gets an answer: one delivery with a null image. The script is
        // copied under the lock, so later changes to the item do not reach this request.
        script = it == m_items.end() ? Script{{Delivery{}}, false, false} : scriptFor(it->second, Kind::image, targetSize);
    }
    auto live = begin(Request{0, Kind::image, asset.localIdentifier, targetSize, options, options.networkAccessAllowed},
                      script.ignoresCancel);
    live->image = std::move(handler);
    return start(live, std::move(script));
}

PhotoRequestID ScriptedPhotoAssetProvider::requestImageData(const PhotoAsset& asset,
                                                            const platform::PhotoImageRequestOptions& options,
                                                            ImageDataHandler handler) {
    Script script;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_items.find(asset.localIdentifier);
        // Takes the same path as an image request; the target size is only recorded, as image data
        // is not scaled.
        script = it == m_items.end() ? Script{{Delivery{}}, false, false}
                                     : scriptFor(it->second, Kind::imageData, maximumSize);
    }
    auto live = begin(Request{0, Kind::imageData, asset.localIdentifier, maximumSize, options,
                              options.networkAccessAllowed},
                      script.ignoresCancel);
    live->data = std::move(handler);
    return start(live, std::move(script));
}

std::vector<PhotoAssetResource> ScriptedPhotoAssetProvider::resources(const PhotoAsset& asset) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_items.find(asset.localIdentifier);
    if (it == m_items.end()) return {};
    // A list set by the test wins even when it is empty, which is how an item with an image can
    // have no resources.
    if (it->second.resources) return *it->second.resources;
    if (it->second.image.isNull()) return {};
    return {PhotoAssetResource{PhotoAssetResource::photoType, asset.localIdentifier}};
}

PhotoRequestID ScriptedPhotoAssetProvider::requestResourceData(const PhotoAssetResource& resource,
                                                               bool networkAccessAllowed, DataChunkHandler dataReceived,
                                                               DataCompletionHandler completion) {
    // As it stands, this script sends no chunks and completes at time 0 without an error. An
    // unknown item, or one with neither script nor image, is answered that way.
    ResourceScript script;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_items.find(resource.assetLocalIdentifier);
        if (it != m_items.end() && it->second.resourceScript) {
            script = *it->second.resourceScript;
        } else if (it != m_items.end() && !it->second.image.isNull()) {
            const QByteArray bytes = pngBytes(it->second.image);
            // Sends the bytes in two parts so that receivers have to join them; mid() takes the
            // rest, so 5 bytes are split into 2 and 3.
            const auto half = bytes.size() / 2;
            script.chunks = {{Nanoseconds{0}, bytes.left(half)}, {Nanoseconds{0}, bytes.mid(half)}};
        }
    }
    // Resource requests have no ignoresCancel setting, so a cancel takes effect on any of them
    // that is still live.
    auto live = begin(Request{0, Kind::resourceData, resource.assetLocalIdentifier, {}, {}, networkAccessAllowed}, false);
    live->chunk = std::move(dataReceived);
    live->completion = std::move(completion);
    // The provider thread may deliver the first chunk before the caller has received the id.
    scheduleResource(live, std::move(script));
    return live->request.id;
}

void ScriptedPhotoAssetProvider::scheduleResource(std::shared_ptr<Live> live, ResourceScript script) {
    const Nanoseconds start = m_clock->continuousNow();
    spawn([this, live, script = std::move(script), start](CancellationToken scopeToken) -> QCoro::Task<> {
        const auto stop = scopeToken.onCancel([live] { live->sleeps.cancel(); });
        auto sleepUntil = [this, start, live](Nanoseconds at) { return m_clock->sleepUntil(start + at, live->sleeps.token()); };
        for (const auto& chunk : script.chunks) {
            auto sleeping = sleepUntil(chunk.at);
            co_await std::move(sleeping);
            // Lives until the end of the loop body, so it covers the chunk handler but is released
            // before the next sleep.
            std::lock_guard delivering(live->delivering);
            {
                std::lock_guard lock(m_mutex);
                // Checked again for each chunk, because a cancel may have ended the request during
                // the sleep.
                if (live->ended) co_return;
            }
            live->chunk(chunk.bytes);
        }
        if (!script.completesAt) co_return; // never completes
        // Steps run in sequence, so the default completion time of 0 still comes after a chunk due
        // at 5.
        auto sleeping = sleepUntil(*script.completesAt);
        co_await std::move(sleeping);
        std::lock_guard delivering(live->delivering);
        {
            std::lock_guard lock(m_mutex);
            if (live->ended) co_return;
            end(*live);
        }
        live->completion(script.error);
    });
}

// Meant for ids of image requests: the handler is chosen by the request's kind, not by this
// method. Degraded info leaves the request open, so a test can follow up with the final image.
bool ScriptedPhotoAssetProvider::deliverImage(PhotoRequestID id, QImage image, PhotoResultInfo info) {
    std::shared_ptr<Live> live;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_live.find(id);
        if (it == m_live.end()) return false;
        // The copy keeps the record alive during the handler call, after end() has removed it from
        // the table.
        live = it->second;
    }
    return deliver(*live, Delivery{Nanoseconds{0}, std::move(image), std::nullopt, std::move(info)});
}

bool ScriptedPhotoAssetProvider::deliverImageData(PhotoRequestID id, std::optional<QByteArray> data,
                                                  PhotoResultInfo info) {
    std::shared_ptr<Live> live;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_live.find(id);
        if (it == m_live.end()) return false;
        live = it->second;
    }
    return deliver(*live, Delivery{Nanoseconds{0}, {}, std::move(data), std::move(info)});
}

void ScriptedPhotoAssetProvider::cancelRequest(PhotoRequestID requestID) {
    std::shared_ptr<Live> live;
    {
        std::lock_guard lock(m_mutex);
        // Counted first, so a cancel of an unknown, ended or cancel-ignoring request is recorded
        // too.
        ++m_cancels[requestID];
        const auto it = m_live.find(requestID);
        if (it == m_live.end() || it->second->ignoresCancel) return;
        live = it->second;
    }
    live->sleeps.cancel();
    // The cancelled final delivery comes from the provider thread, as the library's would.
    spawn([this, live](CancellationToken) -> QCoro::Task<> {
        // Waits for a handler call of this request that is already running, so the cancelled
        // answer cannot overlap it.
        std::lock_guard delivering(live->delivering);
        {
            std::lock_guard lock(m_mutex);
            // A delivery may have claimed the end before this task ran, or an earlier cancel did;
            // the request then gets no second ending.
            if (live->ended) co_return;
            end(*live);
        }
        PhotoResultInfo info;
        info.cancelled = true;
        // Each kind is ended in the form its handler takes: a null image or no data with the
        // cancelled flag, or an error for resource data, whose completion has no info argument.
        switch (live->request.kind) {
        case Kind::image: live->image(QImage(), info); break;
        case Kind::imageData: live->data(std::nullopt, info); break;
        case Kind::resourceData:
            live->completion(PhotoRequestError{PhotoRequestError::urlDomain, PhotoRequestError::urlCancelledCode,
                                               QStringLiteral("cancelled")});
            break;
        }
        co_return;
    });
}

std::vector<ScriptedPhotoAssetProvider::Request> ScriptedPhotoAssetProvider::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

// Keeps the order in which the requests were issued.
std::vector<ScriptedPhotoAssetProvider::Request> ScriptedPhotoAssetProvider::requests(Kind kind) const {
    std::lock_guard lock(m_mutex);
    std::vector<Request> found;
    std::copy_if(m_requests.begin(), m_requests.end(), std::back_inserter(found),
                 [kind](const Request& r) { return r.kind == kind; });
    return found;
}

int ScriptedPhotoAssetProvider::cancelCount(PhotoRequestID id) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_cancels.find(id);
    // find() is used so that asking about an id that was never cancelled gives 0 without adding an
    // entry.
    return it == m_cancels.end() ? 0 : it->second;
}

int ScriptedPhotoAssetProvider::totalCancelCount() const {
    std::lock_guard lock(m_mutex);
    int total = 0;
    // Adds up repeats: id 1 cancelled twice and id 2 once makes 3.
    for (const auto& [id, count] : m_cancels) total += count;
    return total;
}

int ScriptedPhotoAssetProvider::authorizationRequestCount() const {
    std::lock_guard lock(m_mutex);
    return m_authorizationRequests;
}

int ScriptedPhotoAssetProvider::identifierFetchCount() const {
    std::lock_guard lock(m_mutex);
    return m_identifierFetches;
}

std::vector<platform::PhotoAssetQuery> ScriptedPhotoAssetProvider::queryFetches() const {
    std::lock_guard lock(m_mutex);
    return m_queryFetches;
}

std::size_t ScriptedPhotoAssetProvider::inFlight(Kind kind) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_inFlight.find(kind);
    // A kind that was never requested has no entry and counts as 0.
    return it == m_inFlight.end() ? 0 : it->second;
}

// A high-water mark over the provider's whole life: end() lowers the running count but leaves this
// one alone.
std::size_t ScriptedPhotoAssetProvider::maxInFlight(Kind kind) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_maxInFlight.find(kind);
    return it == m_maxInFlight.end() ? 0 : it->second;
}

} // namespace glimmerdeck::test
