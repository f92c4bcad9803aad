/*
 * Serves a folder of image files as a photo library: queries read an index of the folder, while
 * image, data and resource requests run as tasks on a work pool and answer through handlers.
 * startRequest registers a request, its task finds the entry, reads the file in chunks and reports
 * through deliver, which lets exactly one final delivery through. cancelRequest answers from a
 * second pool, so both pools may race for that final one. Deletion moves files to the trash one
 * change at a time, then lists the folder again. Listings and the folder watch share the changed
 * flag that decides when the index is refreshed.
 */
#include "platform/photos/LivePhotoAssetProvider.h"

#include "core/FileDescriptor.h"
#include "core/FileNameCodec.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QtMath>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <limits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace glimmerdeck::platform {

// Shared by the request map, the work task and a cancel task through shared_ptr, so it outlives
// its removal from the map for as long as one of them still uses it.
struct LivePhotoAssetProvider::Request {
    PhotoRequestID id = 0;
    // The final delivery of a request cancelled before it ended.
    std::function<void()> cancelledDelivery;
    // Atomic because the reading loop polls it without taking a lock, while cancelRequest or the
    // destructor sets it from another thread.
    std::atomic<bool> cancelRequested{false};
    // Held while a handler runs, so deliveries of one request never overlap and none follows the final.
    std::mutex deliveryMutex;
    // Read and written only under deliveryMutex; once true, a later delivery of either kind is
    // dropped.
    bool ended = false;
};

namespace {

// Also the granularity of cancelling: a 600 KiB file typically arrives as 256, 256 and 88 KiB,
// with the cancel flag looked at before each read.
constexpr qint64 readChunkBytes = 256 * 1024;

// Three results: {} when the file was read to its end, {errno, false} for a failure, {0, true} for
// an early stop. Callers must look at `stopped` as well, since a stop carries no error number.
struct ReadOutcome {
    int errorNumber = 0;
    // Ended early: the request was cancelled, or the consumer wanted no more.
    bool stopped = false;
};

// Reads the regular file at `path` chunk by chunk into `take` (which answers false to stop), looking
// at `cancelled` before every chunk. A FIFO or device is refused rather than waited on.
ReadOutcome readInChunks(const QString& path, const std::atomic<bool>& cancelled, std::int64_t maxBytes,
                         const std::function<bool(QByteArray)>& take) {
    const QByteArray native = encodeFileName(path);
    int fd = -1;
    do {
        // O_NONBLOCK keeps the open of a FIFO without a writer from hanging before its type can be
        // checked, and O_NOCTTY keeps a terminal from becoming the controlling one.
        fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return {errno};
    const FileDescriptor file{fd};
    struct stat st {};
    // Asked of the open descriptor rather than the path, so the type and size checked belong to
    // the very file that is read, even if the name is replaced meanwhile.
    if (::fstat(fd, &st) != 0) return {errno};
    if (S_ISDIR(st.st_mode)) return {EISDIR};
    if (!S_ISREG(st.st_mode)) return {EINVAL};
    if (st.st_size > maxBytes) return {EFBIG};
    // The non-blocking mode was wanted for the open only; the reads below expect to block until
    // data or an error comes.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return {errno};
    for (;;) {
        // Stands inside the loop, so an interrupted read, which continues from the top, also
        // notices a cancel before trying again.
        if (cancelled.load()) return {0, true};
        QByteArray chunk(readChunkBytes, Qt::Uninitialized);
        const ssize_t count = ::read(fd, chunk.data(), size_t(chunk.size()));
        if (count < 0) {
            if (errno == EINTR) continue;
            return {errno};
        }
        if (count == 0) return {};
        // A read may return fewer bytes than asked for; without the cut the consumer would get the
        // uninitialized rest of the buffer.
        chunk.truncate(count);
        if (!take(std::move(chunk))) return {0, true};
    }
}

bool isFullSize(QSizeF targetSize, PhotoResizeMode mode) {
    // A target with a zero or negative side counts as a wish for the whole image, which also keeps
    // such boxes out of the scale computed in fittedLongSide.
    return mode == PhotoResizeMode::none || targetSize.width() <= 0 || targetSize.height() <= 0;
}

// The longest side of an image of `width` by `height` fitted into `box` (aspect fit); unlimited when
// the size is not known yet.
int fittedLongSide(int width, int height, QSizeF box) {
    if (width <= 0 || height <= 0) return INT_MAX;
    // The tighter side decides: 4000x2000 into 1000x1000 gives min(0.25, 0.5) = 0.25, so a long
    // side of 1000. For an image smaller than the box the result exceeds its own size, which is
    // harmless because the decoder does not enlarge.
    const double scale = std::min(box.width() / width, box.height() / height);
    return std::max(1, int(qCeil(std::max(width, height) * scale)));
}

QImage fitInto(const QImage& image, QSizeF box) {
    // Fractional boxes are rounded up, so 99.5x50 becomes 100x50. An image already inside the
    // bounds is returned as it is and never enlarged; 800x600 into 400x400 becomes 400x300.
    const QSize bounds(std::max(1, qCeil(box.width())), std::max(1, qCeil(box.height())));
    if (image.width() <= bounds.width() && image.height() <= bounds.height()) return image;
    return image.scaled(bounds, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

PhotoResultInfo failure(PhotoRequestError error) {
    PhotoResultInfo info;
    info.error = std::move(error);
    return info;
}

PhotoRequestError undecodableImage() {
    return {PhotoRequestError::libraryDomain, LivePhotoAssetProvider::undecodableImageCode,
            QStringLiteral("The image data could not be decoded.")};
}

// How people know an item: its file's name in straight quotes (which log redaction recognises).
QString itemName(const QString& relativePath) {
    // The path may come from the caller's asset rather than the index, so it can be empty; the
    // sentence built from it still needs a subject.
    if (relativePath.isEmpty()) return QStringLiteral("An item");
    return QLatin1Char('"') + displayFileName(QFileInfo(relativePath).fileName()) + QLatin1Char('"');
}

// The error of a change stopped at an item, `what` saying why, with `trashed` items trashed before it
// and `untouched` after it.
PhotoRequestError notTrashed(const QString& what, std::size_t trashed, std::size_t untouched) {
    // `what` must end with its own full stop, as each added sentence starts with a space. With 2
    // trashed and 1 untouched it is followed by " 2 items already moved to the Trash stay there. 1
    // other item was not deleted."; a count of 0 adds nothing.
    QString description = what;
    if (trashed == 1) description += QStringLiteral(" 1 item already moved to the Trash stays there.");
    if (trashed > 1) description += QStringLiteral(" %1 items already moved to the Trash stay there.").arg(trashed);
    if (untouched == 1) description += QStringLiteral(" 1 other item was not deleted.");
    if (untouched > 1) description += QStringLiteral(" %1 other items were not deleted.").arg(untouched);
    return {PhotoRequestError::libraryDomain, LivePhotoAssetProvider::notTrashedCode, description};
}

} // namespace

// The index is built from m_folder, not from the parameter, which has been moved from by then;
// this relies on m_folder being declared before m_index.
LivePhotoAssetProvider::LivePhotoAssetProvider(QString libraryFolder, QString thumbnailFolder, ImageDecoder decoder,
                                               QString trashFolder)
    : m_folder(std::move(libraryFolder)),
      m_thumbnails(std::move(thumbnailFolder)),
      m_decoder(std::move(decoder)),
      m_trash(std::move(trashFolder)),
      m_index(m_folder) {
    // Up to four reads or decodes run at once, so as many as four can hang on a dead mount before
    // further requests queue up. Cancelled answers still get through on the other pool.
    m_workPool.setMaxThreadCount(4);
    m_answerPool.setMaxThreadCount(2);
}

LivePhotoAssetProvider::~LivePhotoAssetProvider() {
    {
        // Running reads stop at their next chunk and queued tasks at their first check, so the
        // waits below are short unless a read hangs. Requests not yet ended get their cancelled
        // delivery.
        const std::lock_guard lock(m_requestsMutex);
        for (const auto& [id, request] : m_requests) request->cancelRequested.store(true);
    }
    // The work pool goes first because its tasks can still start tasks on the answer pool, as a
    // deletion does when it tells the observers. In the other order such a task could be queued
    // after the wait for it.
    m_workPool.waitForDone();
    m_answerPool.waitForDone();
}

PhotoRequestError LivePhotoAssetProvider::readError(int errorNumber) {
    // A file system that lost its server: the URL error codes of a time-out, an unreachable host, a
    // lost connection and no network at all, so callers treat it as network trouble.
    std::int64_t urlCode = 0;
    switch (errorNumber) {
    case ETIMEDOUT: urlCode = -1001; break;
    case EHOSTUNREACH: urlCode = -1004; break;
    case ESTALE: urlCode = -1005; break;
    case ENETUNREACH:
    case ENETDOWN: urlCode = -1009; break;
    // The errno itself becomes the code, as for ENOENT, which the request methods also pass when
    // the index has no entry for an identifier.
    default: return {posixDomain, errorNumber, qt_error_string(errorNumber)};
    }
    return {PhotoRequestError::urlDomain, urlCode, qt_error_string(errorNumber)};
}

PhotoAuthorizationStatus LivePhotoAssetProvider::authorizationStatus() const {
    const QByteArray native = encodeFileName(m_folder);
    struct stat st {};
    // Listing the folder needs read permission, reaching the files in it needs search permission
    // (X_OK), so both are required. Nothing is remembered: a folder that disappears turns the next
    // answer into denied.
    const bool readable = ::stat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(native.constData(), R_OK | X_OK) == 0;
    return readable ? PhotoAuthorizationStatus::authorized : PhotoAuthorizationStatus::denied;
}

void LivePhotoAssetProvider::requestAuthorization(AuthorizationHandler handler) {
    // The check touches the file system and may block, so it runs off the caller's thread; the
    // handler is therefore called on a pool thread.
    m_answerPool.start([this, handler = std::move(handler)] { handler(authorizationStatus()); });
}

std::vector<PhotoAsset> LivePhotoAssetProvider::fetchAssets(const PhotoAssetQuery& query) const {
    if (authorizationStatus() != PhotoAuthorizationStatus::authorized) return {};
    // The refresh has to come before the snapshot, or the query would be answered from the listing
    // before it.
    refreshIndex();
    const auto entries = m_index.snapshot();
    std::vector<PhotoAsset> assets;
    assets.reserve(size_t(entries->size()));
    for (auto it = entries->cbegin(); it != entries->cend(); ++it) assets.push_back(it->asset(it.key()));
    return query.apply(std::move(assets));
}

std::int64_t LivePhotoAssetProvider::countAssets(const PhotoAssetQuery& query) const {
    if (authorizationStatus() != PhotoAuthorizationStatus::authorized) return 0;
    refreshIndex();
    const auto entries = m_index.snapshot();
    std::int64_t count = 0;
    // Counts by query.matches alone, without collecting the assets or passing them through
    // query.apply.
    for (auto it = entries->cbegin(); it != entries->cend(); ++it) count += query.matches(it->asset(it.key())) ? 1 : 0;
    return count;
}

// Answers in the order of the identifiers, each at most once, and leaves out those still unknown
// after a new listing: b, a, b, x with x unknown gives b, a. The result can thus be shorter than
// the request, and callers must match by identifier, not position.
std::vector<PhotoAsset> LivePhotoAssetProvider::fetchAssets(const std::vector<QString>& localIdentifiers) const {
    if (authorizationStatus() != PhotoAuthorizationStatus::authorized) return {};
    auto entries = m_index.snapshot();
    // The index may be behind the folder: list it again when an item is missing or its file is gone.
    const bool stale = std::any_of(localIdentifiers.begin(), localIdentifiers.end(), [&](const QString& id) {
        const auto it = entries->constFind(id);
        return it == entries->cend() || !fileExists(absolutePath(*it));
    });
    if (stale) {
        refreshIndex(true);
        // The snapshot held so far predates the new listing, so it has to be fetched again.
        entries = m_index.snapshot();
    }
    std::vector<PhotoAsset> assets;
    QSet<QString> seen;
    for (const QString& id : localIdentifiers) {
        const auto it = entries->constFind(id);
        if (it == entries->cend() || seen.contains(id)) continue;
        seen.insert(id);
        assets.push_back(it->asset(id));
    }
    return assets;
}

void LivePhotoAssetProvider::refreshIndex(bool evenWithoutReportedChange) const {
    if (m_followsFolderChanges.load()) {
        // Callers that come while a listing runs wait for it rather than read the snapshot before it.
        const std::lock_guard gate(m_watchedListingGate);
        // The exchange stands first so that it runs on a forced listing too. With the operands
        // swapped, `||` would skip it, the flag would stay set and the next fetch would list the
        // folder once more for nothing.
        if (m_changedSinceListing.exchange(false) || evenWithoutReportedChange) m_index.refresh();
        return;
    }
    // Observers hear only of a listing that changed something, so one that reacts by fetching does
    // not set off an endless round of notifications.
    if (m_index.refresh()) tellObservers();
}

// The observers run on the answer pool, not in the fetch that found the change. Their mutex is
// held meanwhile and is not recursive, so an observer must not register or unregister from within
// photoLibraryDidChange.
void LivePhotoAssetProvider::tellObservers() const {
    m_answerPool.start([this] {
        const std::lock_guard lock(m_observersMutex);
        for (PhotoLibraryChangeObserver* observer : m_observers) observer->photoLibraryDidChange();
    });
}

void LivePhotoAssetProvider::followFolderChanges(bool followed) {
    m_changedSinceListing = true; // what happened while nobody watched is unknown
    // Switched after the flag is set: a fetch that already sees the folder as followed then also
    // finds the flag and lists the folder, instead of relying on an index from before the watch.
    m_followsFolderChanges = followed;
}

void LivePhotoAssetProvider::folderChanged() {
    // Marked before the observers are told, so that one fetching in response gets a new listing
    // and not the old index.
    m_changedSinceListing = true;
    tellObservers();
}

void LivePhotoAssetProvider::registerChangeObserver(PhotoLibraryChangeObserver& observer) {
    const std::lock_guard lock(m_observersMutex);
    // Registering twice has no further effect, so a single unregister is enough. Only the pointer
    // is kept: the observer must unregister before it is destroyed.
    if (std::find(m_observers.begin(), m_observers.end(), &observer) == m_observers.end()) m_observers.push_back(&observer);
}

void LivePhotoAssetProvider::unregisterChangeObserver(PhotoLibraryChangeObserver& observer) {
    const std::lock_guard lock(m_observersMutex);
    std::erase(m_observers, &observer);
}

std::optional<PhotoLibraryEntry> LivePhotoAssetProvider::entry(const QString& localIdentifier) const {
    // Looks at the index as it stands and never lists the folder, so a file added since the last
    // listing is not found. The entry is returned as a copy that does not depend on the snapshot.
    const auto entries = m_index.snapshot();
    const auto it = entries->constFind(localIdentifier);
    if (it == entries->cend()) return std::nullopt;
    return *it;
}

QString LivePhotoAssetProvider::absolutePath(const PhotoLibraryEntry& entry) const {
    return m_folder + QLatin1Char('/') + entry.relativePath;
}

std::shared_ptr<LivePhotoAssetProvider::Request> LivePhotoAssetProvider::startRequest(std::function<void()> cancelledDelivery) {
    auto request = std::make_shared<Request>();
    // Identifiers count up from 1, leaving the default 0 of Request unused. The request enters the
    // map before its task is started, so a cancel can find it from the first moment.
    request->id = ++m_lastRequestID;
    request->cancelledDelivery = std::move(cancelledDelivery);
    const std::lock_guard lock(m_requestsMutex);
    m_requests.emplace(request->id, request);
    return request;
}

// The work task and a cancel task may both arrive with a final delivery; whichever takes the mutex
// first sets `ended`, the other gets false. The flag is looked at again here, so an image finished
// just after a cancel is still answered as cancelled.
bool LivePhotoAssetProvider::deliver(Request& request, Delivery kind, const std::function<void()>& call) {
    {
        const std::lock_guard lock(request.deliveryMutex);
        if (request.ended) return false;
        if (kind == Delivery::interim) {
            if (request.cancelRequested.load()) return false;
            call();
            return true;
        }
        request.ended = true;
        if (request.cancelRequested.load()) {
            request.cancelledDelivery();
        } else {
            call();
        }
    }
    // Taken only after deliveryMutex is released, so the two locks are never held together and a
    // slow handler does not block other requests from starting or being cancelled. The caller's
    // shared_ptr keeps `request` alive past the erase.
    const std::lock_guard lock(m_requestsMutex);
    m_requests.erase(request.id);
    return true;
}

void LivePhotoAssetProvider::cancelRequest(PhotoRequestID requestID) {
    std::shared_ptr<Request> request;
    {
        const std::lock_guard lock(m_requestsMutex);
        const auto it = m_requests.find(requestID);
        // Unknown or finished requests have left the map, so a late cancel does nothing.
        if (it == m_requests.end()) return;
        request = it->second;
    }
    // Only the first cancel queues an answer. Nothing here waits for the delivery mutex, so a
    // handler may cancel its own request.
    if (request->cancelRequested.exchange(true)) return;
    // Answered at once on its own pool: the request's read may be stuck on a dead mount.
    m_answerPool.start([this, request] { deliver(*request, Delivery::final, request->cancelledDelivery); });
}

PhotoRequestID LivePhotoAssetProvider::requestImage(const PhotoAsset& asset, QSizeF targetSize,
                                                    const PhotoImageRequestOptions& options, ImageHandler handler) {
    // Captures a copy of the handler, since the original is moved into the task below; the order
    // of the two statements matters. The task may finish before this method returns, so the
    // handler can run before the caller knows the identifier.
    auto request = startRequest([handler] {
        PhotoResultInfo info;
        info.cancelled = true;
        handler(QImage(), info);
    });
    m_workPool.start([this, request, id = asset.localIdentifier, targetSize, options, handler = std::move(handler)] {
        runImageRequest(*request, id, targetSize, options, handler);
    });
    return request->id;
}

// Each way out makes one final delivery: failure, cancelled or image. The degraded thumbnail
// before it is optional, and its absence is no error.
void LivePhotoAssetProvider::runImageRequest(Request& request, const QString& localIdentifier, QSizeF targetSize,
                                             PhotoImageRequestOptions options, const ImageHandler& handler) {
    const auto fail = [&](PhotoRequestError error) {
        deliver(request, Delivery::final, [&] { handler(QImage(), failure(std::move(error))); });
    };
    const std::optional<PhotoLibraryEntry> found = entry(localIdentifier);
    if (!found) return fail(readError(ENOENT));
    const QString path = absolutePath(*found);
    const bool fullSize = isFullSize(targetSize, options.resizeMode);
    const int longSide = fullSize ? INT_MAX : fittedLongSide(found->pixelWidth, found->pixelHeight, targetSize);

    if (options.deliveryMode == PhotoDeliveryMode::opportunistic && !request.cancelRequested.load()) {
        // For a full-size request longSide is INT_MAX, which says nothing about the size to look
        // for, so the indexed dimensions are used instead.
        const int wanted = fullSize ? std::max(found->pixelWidth, found->pixelHeight) : longSide;
        // The file as it is now, not as last indexed: a thumbnail must show what the final image will.
        struct stat st {};
        const QImage thumbnail = ::stat(encodeFileName(path).constData(), &st) == 0
                                     ? m_thumbnails.freshThumbnail(path, st.st_mtim.tv_sec, wanted)
                                     : QImage();
        if (!thumbnail.isNull()) {
            PhotoResultInfo info;
            info.degraded = true;
            const QImage degraded = fullSize ? thumbnail : fitInto(thumbnail, targetSize);
            deliver(request, Delivery::interim, [&] { handler(degraded, info); });
        }
    }

    QByteArray data;
    const ReadOutcome read = readInChunks(path, request.cancelRequested, maxImageFileBytes, [&](QByteArray chunk) {
        data += chunk;
        return true;
    });
    // The consumer above never asks to stop, so this can only be a cancel. The cancel task may
    // have answered already, in which case deliver drops this one.
    if (read.stopped) {
        deliver(request, Delivery::final, request.cancelledDelivery);
        return;
    }
    if (read.errorNumber != 0) return fail(readError(read.errorNumber));
    // The decode is not interrupted by a cancel; its result is then discarded in deliver.
    QImage image = m_decoder(data, longSide);
    if (image.isNull()) return fail(undecodableImage());
    // The decoder limits only the longest side, and not at all when the indexed size is unknown
    // (INT_MAX), so the box is enforced here.
    if (!fullSize) image = fitInto(image, targetSize);
    deliver(request, Delivery::final, [&] { handler(image, PhotoResultInfo{}); });
}

// Hands over the file's bytes undecoded and ignores the options, so no degraded delivery comes
// first. An empty file gives empty data, not nullopt, which stands for failure or cancelling.
PhotoRequestID LivePhotoAssetProvider::requestImageData(const PhotoAsset& asset, const PhotoImageRequestOptions&,
                                                        ImageDataHandler handler) {
    auto request = startRequest([handler] {
        PhotoResultInfo info;
        info.cancelled = true;
        handler(std::nullopt, info);
    });
    m_workPool.start([this, request, id = asset.localIdentifier, handler = std::move(handler)] {
        const auto fail = [&](PhotoRequestError error) {
            deliver(*request, Delivery::final, [&] { handler(std::nullopt, failure(std::move(error))); });
        };
        const std::optional<PhotoLibraryEntry> found = entry(id);
        if (!found) return fail(readError(ENOENT));
        QByteArray data;
        const ReadOutcome read =
            readInChunks(absolutePath(*found), request->cancelRequested, maxImageFileBytes, [&](QByteArray chunk) {
                data += chunk;
                return true;
            });
        if (read.stopped) {
            deliver(*request, Delivery::final, request->cancelledDelivery);
            return;
        }
        if (read.errorNumber != 0) return fail(readError(read.errorNumber));
        deliver(*request, Delivery::final, [&] { handler(std::move(data), PhotoResultInfo{}); });
    });
    return request->id;
}

std::vector<PhotoAssetResource> LivePhotoAssetProvider::resources(const PhotoAsset& asset) const {
    // Answered from the index alone, without touching the file, so a later request for the
    // resource can still fail.
    if (!entry(asset.localIdentifier)) return {};
    return {PhotoAssetResource{PhotoAssetResource::photoType, asset.localIdentifier}};
}

// Chunks are handed over on the reading thread, so a slow receiver holds back the reading instead
// of piling up data. Chunks already received are not taken back when a later read fails: only a
// completion without error means the data is whole.
PhotoRequestID LivePhotoAssetProvider::requestResourceData(const PhotoAssetResource& resource, bool,
                                                           DataChunkHandler dataReceived,
                                                           DataCompletionHandler completion) {
    auto request = startRequest([completion] {
        completion(PhotoRequestError{PhotoRequestError::urlDomain, PhotoRequestError::urlCancelledCode,
                                     QStringLiteral("cancelled")});
    });
    m_workPool.start([this, request, id = resource.assetLocalIdentifier, dataReceived = std::move(dataReceived),
                      completion = std::move(completion)] {
        const auto finish = [&](std::optional<PhotoRequestError> error) {
            deliver(*request, Delivery::final, [&] { completion(std::move(error)); });
        };
        const std::optional<PhotoLibraryEntry> found = entry(id);
        if (!found) return finish(readError(ENOENT));
        const ReadOutcome read =
            readInChunks(absolutePath(*found), request->cancelRequested, std::numeric_limits<std::int64_t>::max(),
                         [&](QByteArray chunk) {
                             // After a cancel deliver answers false, which ends the read without
                             // passing on another chunk.
                             return deliver(*request, Delivery::interim, [&] { dataReceived(std::move(chunk)); });
                         });
        if (read.errorNumber != 0) return finish(readError(read.errorNumber));
        finish(std::nullopt); // after a stop, the cancelled completion takes its place
    });
    return request->id;
}

// A deletion has no request identifier and cannot be cancelled; the destructor waits for it to
// finish.
void LivePhotoAssetProvider::deleteAssets(const std::vector<PhotoAsset>& assets, ChangeCompletion completion) {
    m_workPool.start([this, assets, completion = std::move(completion)] {
        std::optional<PhotoRequestError> error;
        {
            // The work pool could otherwise run several changes side by side. The lock ends before
            // the completion, so a slow one does not hold up the next change.
            const std::lock_guard changing(m_deletionMutex);
            error = trashAll(assets);
        }
        completion(!error, std::move(error));
    });
}

std::optional<PhotoRequestError> LivePhotoAssetProvider::trashAll(const std::vector<PhotoAsset>& assets) {
    // Each item once, in the order given.
    std::vector<const PhotoAsset*> items;
    std::vector<QString> ids;
    QSet<QString> seen;
    for (const PhotoAsset& asset : assets) {
        if (seen.contains(asset.localIdentifier)) continue;
        seen.insert(asset.localIdentifier);
        items.push_back(&asset);
        ids.push_back(asset.localIdentifier);
    }
    // Through the fetch, so that an index behind the folder is listed again first.
    QHash<QString, PhotoAsset> current;
    for (PhotoAsset& asset : fetchAssets(ids)) current.insert(asset.localIdentifier, std::move(asset));

    std::size_t trashed = 0;
    std::optional<PhotoRequestError> error;
    // `trashed` is both the position and the count: the loop ends at the first failure, so all
    // items before it have been moved. With 5 items and a failure at position 2, 2 are trashed and
    // 5 - 2 - 1 = 2 untouched.
    for (; trashed < items.size(); ++trashed) {
        const PhotoAsset& item = *items[trashed];
        const std::size_t untouched = items.size() - trashed - 1;
        const auto found = current.constFind(item.localIdentifier);
        if (found == current.cend()) {
            error = notTrashed(itemName(item.relativePath) + QStringLiteral(" is no longer in the library."), trashed,
                               untouched);
            break;
        }
        // The current entry's path is used, not the one in the caller's asset, which may be out of
        // date. It is made absolute because the library folder may be given as a relative path.
        const QString path = QFileInfo(m_folder + QLatin1Char('/') + found->relativePath).absoluteFilePath();
        const FreedesktopTrash::Outcome outcome = m_trash.moveToTrash(path, QDateTime::currentDateTime());
        if (outcome.error) {
            error = notTrashed(itemName(found->relativePath) + QStringLiteral(" could not be moved to the Trash: ") +
                                   QString::fromStdString(outcome.error.message()) + QLatin1Char('.'),
                               trashed, untouched);
            break;
        }
    }
    if (trashed > 0) {
        // The trashed items leave the index now rather than when a watch reports them; a watched
        // listing tells nobody, so the observers are told here.
        const bool watched = m_followsFolderChanges.load();
        refreshIndex(true);
        // Without a watch refreshIndex has the observers told itself, so telling them here as well
        // would notify them twice.
        if (watched) tellObservers();
    }
    return error;
}

} // namespace glimmerdeck::platform
