#pragma once

#include "core/ActorThread.h"
#include "core/Clock.h"
#include "core/TaskScope.h"
#include "platform/photos/PhotoAssetProvider.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace glimmerdeck::test {

// A photo library whose answers a test writes down in advance: what each request delivers and when
// (on the injected clock), degraded images before the final one, items only in the cloud, errors of
// any domain and code, requests never answered and answers that arrive after a cancel. It records
// every request and every cancel, so tests can count what reached the library.
//
// Scheduled deliveries run on the provider's own thread; deliverImage() and friends let a test answer
// a request from a thread of its own choosing. Without a script an item's request delivers the item's
// image (or its PNG bytes) at once, and an item with an image has one photo resource holding its PNG
// bytes; a deletion succeeds at once. Thread-safe.
class ScriptedPhotoAssetProvider final : public platform::PhotoAssetProvider {
public:
    // One delivery of an image or image-data request, `at` after the request was issued.
    struct Delivery {
        Nanoseconds at{0};
        QImage image;                   // image requests
        std::optional<QByteArray> data; // image-data requests
        platform::PhotoResultInfo info;
    };
    // How requests of one item are answered. Deliveries run in order; the request ends with the first
    // delivery that is not degraded, and one that has none never ends. `ignoresCancel`: a cancel is
    // recorded but the scripted answers still arrive (a late answer). `atOnce`: deliveries due at
    // time 0 run inside the request call, before it returns the request id.
    struct Script {
        std::vector<Delivery> deliveries;
        bool ignoresCancel = false;
        bool atOnce = false;
    };
    struct ResourceScript {
        struct Chunk {
            Nanoseconds at{0};
            QByteArray bytes;
        };
        std::vector<Chunk> chunks;
        // When the completion comes (none: never), and with which error.
        std::optional<Nanoseconds> completesAt = Nanoseconds{0};
        std::optional<platform::PhotoRequestError> error;
    };

    // How deleteAssets answers, `at` after the call: success (the items leave the library and are
    // recorded as deleted) or not, with or without an error.
    struct DeletionScript {
        bool success = true;
        std::optional<platform::PhotoRequestError> error;
        Nanoseconds at{0};
    };

    enum class Kind { image, imageData, resourceData };
    struct Request {
        platform::PhotoRequestID id = 0;
        Kind kind = Kind::image;
        QString localIdentifier;
        QSizeF targetSize;
        platform::PhotoImageRequestOptions options;
        bool networkAccessAllowed = false;
    };

    explicit ScriptedPhotoAssetProvider(std::shared_ptr<Clock> clock = Clock::system());
    ~ScriptedPhotoAssetProvider() override;

    void addAsset(const platform::PhotoAsset& asset, QImage image = {});
    void removeAsset(const QString& localIdentifier);
    // Lists `asset` once more in fetches by query, beside whatever item carries its identifier: a
    // library that reports one identifier on several rows.
    void addDuplicateListing(const platform::PhotoAsset& asset);
    void setImageScript(const QString& localIdentifier, Script script);
    void setDataScript(const QString& localIdentifier, Script script);
    void setResources(const QString& localIdentifier, std::vector<platform::PhotoAssetResource> resources);
    void setResourceScript(const QString& localIdentifier, ResourceScript script);
    void setAuthorizationStatus(platform::PhotoAuthorizationStatus status);
    void setDeletionScript(DeletionScript script);
    // How a request for access is answered: the status granted `after` the request (the current
    // status changes with it), or never.
    void setAuthorizationAnswer(std::optional<platform::PhotoAuthorizationStatus> answer, Nanoseconds after = {});

    // Answers a request now, on the calling thread, as the library would from one of its threads.
    // Returns false when the request had ended already (nothing is called).
    bool deliverImage(platform::PhotoRequestID id, QImage image, platform::PhotoResultInfo info);
    bool deliverImageData(platform::PhotoRequestID id, std::optional<QByteArray> data, platform::PhotoResultInfo info);

    std::vector<Request> requests() const;
    std::vector<Request> requests(Kind kind) const;
    // How many times cancelRequest was called for `id`.
    int cancelCount(platform::PhotoRequestID id) const;
    int totalCancelCount() const;
    int authorizationRequestCount() const;
    // The identifiers of every deleteAssets call, in call order, and those deleted so far.
    std::vector<std::vector<QString>> deletionRequests() const;
    std::vector<QString> deletedIdentifiers() const;
    // Fetches by local identifier so far.
    int identifierFetchCount() const;
    // Fetches by query so far, in order (counts are not fetches).
    std::vector<platform::PhotoAssetQuery> queryFetches() const;
    // Requests of a kind issued and not yet ended, now and at most at any moment so far.
    std::size_t inFlight(Kind kind) const;
    std::size_t maxInFlight(Kind kind) const;

    platform::PhotoAuthorizationStatus authorizationStatus() const override;
    void requestAuthorization(AuthorizationHandler handler) override;
    std::vector<platform::PhotoAsset> fetchAssets(const platform::PhotoAssetQuery& query) const override;
    std::int64_t countAssets(const platform::PhotoAssetQuery& query) const override;
    std::vector<platform::PhotoAsset> fetchAssets(const std::vector<QString>& localIdentifiers) const override;
    platform::PhotoRequestID requestImage(const platform::PhotoAsset& asset, QSizeF targetSize,
                                          const platform::PhotoImageRequestOptions& options,
                                          ImageHandler handler) override;
    platform::PhotoRequestID requestImageData(const platform::PhotoAsset& asset,
                                              const platform::PhotoImageRequestOptions& options,
                                              ImageDataHandler handler) override;
    std::vector<platform::PhotoAssetResource> resources(const platform::PhotoAsset& asset) const override;
    platform::PhotoRequestID requestResourceData(const platform::PhotoAssetResource& resource,
                                                 bool networkAccessAllowed, DataChunkHandler dataReceived,
                                                 DataCompletionHandler completion) override;
    void cancelRequest(platform::PhotoRequestID requestID) override;
    void deleteAssets(const std::vector<platform::PhotoAsset>& assets, ChangeCompletion completion) override;

private:
    struct Item {
        platform::PhotoAsset asset;
        QImage image;
        std::optional<Script> imageScript;
        std::optional<Script> dataScript;
        std::optional<std::vector<platform::PhotoAssetResource>> resources;
        std::optional<ResourceScript> resourceScript;
    };
    struct Live;

    std::vector<platform::PhotoAsset> matching(const platform::PhotoAssetQuery& query) const;
    Script scriptFor(const Item& item, Kind kind, QSizeF targetSize) const;
    std::shared_ptr<Live> begin(Request request, bool ignoresCancel);
    void end(Live& live);
    // Runs the deliveries due at once (when the script says so), schedules the rest; returns the id.
    platform::PhotoRequestID start(std::shared_ptr<Live> live, Script script);
    // Runs the deliveries of `script` from `from` on, on the provider thread.
    void schedule(std::shared_ptr<Live> live, Script script, std::size_t from);
    void scheduleResource(std::shared_ptr<Live> live, ResourceScript script);
    bool deliver(Live& live, const Delivery& delivery);
    void spawn(TaskScope::TaskFunction fn);

    std::shared_ptr<Clock> m_clock;
    mutable std::mutex m_mutex;
    std::map<QString, Item> m_items;
    std::vector<platform::PhotoAsset> m_duplicateListings;
    platform::PhotoAuthorizationStatus m_status = platform::PhotoAuthorizationStatus::authorized;
    std::optional<platform::PhotoAuthorizationStatus> m_authorizationAnswer = platform::PhotoAuthorizationStatus::authorized;
    Nanoseconds m_authorizationDelay{0};
    int m_authorizationRequests = 0;
    DeletionScript m_deletionScript;
    std::vector<std::vector<QString>> m_deletionRequests;
    std::vector<QString> m_deleted;
    mutable int m_identifierFetches = 0;
    mutable std::vector<platform::PhotoAssetQuery> m_queryFetches;
    platform::PhotoRequestID m_nextID = 1;
    std::vector<Request> m_requests;
    std::map<platform::PhotoRequestID, int> m_cancels;
    std::map<platform::PhotoRequestID, std::shared_ptr<Live>> m_live;
    std::map<Kind, std::size_t> m_inFlight;
    std::map<Kind, std::size_t> m_maxInFlight;

    ActorThread m_thread{QStringLiteral("scripted photo library")};
    std::unique_ptr<TaskScope> m_scope; // lives on m_thread
};

} // namespace glimmerdeck::test
