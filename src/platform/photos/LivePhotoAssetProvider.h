#pragma once

#include "platform/photos/FreedesktopThumbnailCache.h"
#include "platform/photos/FreedesktopTrash.h"
#include "platform/photos/PhotoAssetProvider.h"
#include "platform/photos/PhotoLibraryIndex.h"

#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace glimmerdeck::platform {

// The photo library kept as a folder of image files (the user's screenshots folder): every image
// file in it is one screenshot.
//
// - Items: the folder's index (PhotoLibraryIndex), listed again by every fetch by query and count,
//   and by a fetch by identifiers that names an item not listed or no longer there.
// - Access: authorized while the folder is readable, else denied; nobody is ever asked.
// - Images: read from the file in chunks (a cancelled request stops between two chunks), then
//   decoded by the injected decoder. An opportunistic request first delivers, as degraded, a
//   desktop thumbnail made from the file's current content, when one exists.
// - Errors: a read that fails for network reasons (the folder is on a network file system) is an
//   error of PhotoRequestError::urlDomain; any other read error is one of posixDomain with the
//   errno as its code; bytes that do not decode are undecodableImageCode of the library domain.
// - Changes: a listing that finds the items changed tells the change observers, on the second pool.
//   While the folder is watched (followFolderChanges: the app's inotify watch calls folderChanged),
//   the watch tells them instead, and the folder is listed again only after a reported change: one
//   listing per burst of changes, however many fetches and counts follow it.
// - Deletion: each item's file goes into the user's freedesktop trash (FreedesktopTrash), in the
//   order given, one change at a time; the first item that cannot go ends the change with an error
//   of the library domain and notTrashedCode, the files trashed before it staying in the trash. The
//   folder is listed again before the completion, and the observers are told.
// - Threads: reads and decodes run on a pool of the provider; cancelled deliveries, authorization
//   answers and change calls on a second one, so a read that hangs on a dead network mount delays none.
class LivePhotoAssetProvider final : public PhotoAssetProvider {
public:
    // Decodes encoded image bytes into an image turned upright by its orientation, its longest side
    // at most maxPixelSize (never enlarged); a null image when the bytes do not decode. Called on
    // several provider threads at once. (Platform layers do not use each other: the app passes the
    // image-source layer's decoding here.)
    using ImageDecoder = std::function<QImage(const QByteArray& data, int maxPixelSize)>;

    static inline const QString posixDomain = QStringLiteral("POSIX");
    static constexpr std::int64_t undecodableImageCode = 1;
    // An item that could not be moved to the trash, or that the library no longer has.
    static constexpr std::int64_t notTrashedCode = 2;
    // Files above this size are not read whole for an image or its data (resource data streams).
    static constexpr std::int64_t maxImageFileBytes = 512LL * 1024 * 1024;

    // The library in `libraryFolder`; desktop thumbnails from the freedesktop layout under
    // `thumbnailFolder` (FreedesktopThumbnailCache::defaultFolder() in the app); deleted items go to
    // the trash in `trashFolder`.
    LivePhotoAssetProvider(QString libraryFolder, QString thumbnailFolder, ImageDecoder decoder,
                           QString trashFolder = FreedesktopTrash::homeFolder());
    ~LivePhotoAssetProvider() override;

    const QString& folder() const { return m_folder; }

    // The error a failed read with `errorNumber` is reported as.
    static PhotoRequestError readError(int errorNumber);

    PhotoAuthorizationStatus authorizationStatus() const override;
    void requestAuthorization(AuthorizationHandler handler) override;

    std::vector<PhotoAsset> fetchAssets(const PhotoAssetQuery& query) const override;
    std::int64_t countAssets(const PhotoAssetQuery& query) const override;
    std::vector<PhotoAsset> fetchAssets(const std::vector<QString>& localIdentifiers) const override;

    PhotoRequestID requestImage(const PhotoAsset& asset, QSizeF targetSize, const PhotoImageRequestOptions& options,
                                ImageHandler handler) override;
    PhotoRequestID requestImageData(const PhotoAsset& asset, const PhotoImageRequestOptions& options,
                                    ImageDataHandler handler) override;

    std::vector<PhotoAssetResource> resources(const PhotoAsset& asset) const override;
    PhotoRequestID requestResourceData(const PhotoAssetResource& resource, bool networkAccessAllowed,
                                       DataChunkHandler dataReceived, DataCompletionHandler completion) override;

    void cancelRequest(PhotoRequestID requestID) override;

    void deleteAssets(const std::vector<PhotoAsset>& assets, ChangeCompletion completion) override;

    void registerChangeObserver(PhotoLibraryChangeObserver& observer) override;
    void unregisterChangeObserver(PhotoLibraryChangeObserver& observer) override;

    // From now on (true) the folder's watch reports its changes; false when the watch failed or ended,
    // and every fetch lists the folder again, as without a watch.
    void followFolderChanges(bool followed);
    // The watch saw the folder change: the next fetch or count lists it again, and the observers are told.
    void folderChanged();

private:
    struct Request;
    enum class Delivery { interim, final };

    std::shared_ptr<Request> startRequest(std::function<void()> cancelledDelivery);
    // Runs `call` as a delivery of `request` unless the request has ended; a final delivery ends it.
    // A final delivery after cancelRequest becomes the cancelled one. False when nothing was delivered.
    bool deliver(Request& request, Delivery kind, const std::function<void()>& call);
    // Lists the folder again unless a watch says nothing changed since the last listing (a fetch of an
    // item not listed yet lists it even so: its change may still be on its way); without a watch, has
    // the change observers told when its items changed.
    void refreshIndex(bool evenWithoutReportedChange = false) const;
    void tellObservers() const;
    std::optional<PhotoLibraryEntry> entry(const QString& localIdentifier) const;
    QString absolutePath(const PhotoLibraryEntry& entry) const;
    void runImageRequest(Request& request, const QString& localIdentifier, QSizeF targetSize,
                         PhotoImageRequestOptions options, const ImageHandler& handler);
    // Trashes the items' files; the error of the first that could not go, none when all went.
    std::optional<PhotoRequestError> trashAll(const std::vector<PhotoAsset>& assets);

    const QString m_folder;
    const FreedesktopThumbnailCache m_thumbnails;
    const ImageDecoder m_decoder;
    const FreedesktopTrash m_trash;
    std::mutex m_deletionMutex; // held through one change, so changes never interleave
    mutable PhotoLibraryIndex m_index;
    std::atomic<bool> m_followsFolderChanges{false};
    // A change was reported since the last listing (or none was made yet). Cleared, under the gate,
    // before the listing starts, so a change reported during it leads to another.
    mutable std::atomic<bool> m_changedSinceListing{true};
    mutable std::mutex m_watchedListingGate;

    std::atomic<PhotoRequestID> m_lastRequestID{0};
    std::mutex m_requestsMutex;
    std::unordered_map<PhotoRequestID, std::shared_ptr<Request>> m_requests;

    // Held while the observers are told, so that unregistering waits for a call under way.
    mutable std::mutex m_observersMutex;
    std::vector<PhotoLibraryChangeObserver*> m_observers;

    // Last, so they are gone (every task finished) before anything a task uses. The answer pool also
    // takes change calls from the const listings.
    QThreadPool m_workPool;
    mutable QThreadPool m_answerPool;
};

} // namespace glimmerdeck::platform
