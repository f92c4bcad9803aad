#pragma once

#include "core/SharedResult.h"
#include "core/VirtualClock.h"
#include "library/CustomAsset.h"
#include "library/PhotosAsset.h"
#include "support/EventLoopWait.h"
#include "support/FakeMemoryPressureSource.h"
#include "ui/images/DetailImageCoordinator.h"

#include <QCoreApplication>
#include <QHash>
#include <QImage>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace glimmerdeck::ui::rigs {

using library::ScreenshotSource;
using platform::PhotoAuthorizationStatus;

inline const QSizeF detailSize{1400, 1400};

// One call of the scripted load: what it was asked, and the latch the test opens with its result. A
// call ends with nothing as soon as its token is cancelled, unless it ignores cancellation.
struct LoadCall {
    QString assetID;
    QSizeF size;
    bool networkAllowed = false;
    CancellationToken token;
    bool ignoresCancellation = false;
    bool returned = false;
    std::shared_ptr<SharedResult<std::optional<QImage>>> latch = std::make_shared<SharedResult<std::optional<QImage>>>();

    void finish(std::optional<QImage> image) { latch->setValue(std::move(image)); }
};

// A load the test drives: each call waits at its latch. Like the real load it records the Photos item
// it fetched (the library's current snapshot) in the recorder.
class ScriptedLoad {
public:
    DetailImageCoordinator::Load function() {
        return [this](ScreenshotSource asset, QSizeF size, bool networkAllowed,
                      std::shared_ptr<library::ResolvedAssetRegistry> recorder, CancellationToken token) {
            auto call = std::make_shared<LoadCall>();
            call->assetID = asset.id();
            call->size = size;
            call->networkAllowed = networkAllowed;
            call->token = token;
            call->ignoresCancellation = ignoreCancellation;
            if (const auto* item = asset.photosAsset(); item && recorder && fetch) {
                if (const auto fetched = fetch(item->localIdentifier)) recorder->record(*fetched);
            }
            calls.push_back(call);
            return run(call);
        };
    }

    // The calls that have not returned yet.
    std::vector<std::shared_ptr<LoadCall>> running() const {
        std::vector<std::shared_ptr<LoadCall>> open;
        for (const auto& call : calls) {
            if (!call->returned) open.push_back(call);
        }
        return open;
    }
    std::shared_ptr<LoadCall> last() const { return calls.empty() ? nullptr : calls.back(); }

    // Ends every call, so no coroutine is left waiting.
    void finishAll() {
        for (const auto& call : calls) call->finish(std::nullopt);
    }

    std::vector<std::shared_ptr<LoadCall>> calls;
    bool ignoreCancellation = false;
    DetailImagePhotosObserver::Fetch fetch;

private:
    static QCoro::Task<std::optional<QImage>> run(std::shared_ptr<LoadCall> call) {
        std::optional<QImage> image;
        try {
            auto waiting = call->latch->result(call->ignoresCancellation ? CancellationToken() : call->token);
            image = co_await std::move(waiting);
        } catch (const CancellationError&) {
        }
        call->returned = true;
        co_return image;
    }
};

// One caller of image(): how often it was resumed and with what.
struct Caller {
    int resumed = 0;
    std::optional<QImage> image;
    bool done() const { return resumed > 0; }
};

inline QCoro::Task<> askInto(DetailImageCoordinator& coordinator, ScreenshotSource asset, QSizeF size,
                             CancellationToken token, std::shared_ptr<Caller> caller) {
    auto asking = coordinator.image(std::move(asset), size, std::move(token));
    caller->image = co_await std::move(asking);
    ++caller->resumed;
}

inline std::shared_ptr<Caller> ask(DetailImageCoordinator& coordinator, const ScreenshotSource& asset,
                                   QSizeF size = detailSize, CancellationToken token = {}) {
    auto caller = std::make_shared<Caller>();
    askInto(coordinator, asset, size, std::move(token), caller);
    return caller;
}

inline ScreenshotSource fileAsset(int n, qint64 size = 4096) {
    const QString path = QStringLiteral("/screenshots/shot-%1.png").arg(n);
    return library::CustomAsset(path, QUrl::fromLocalFile(path), std::nullopt, size,
                                QDateTime::fromSecsSinceEpoch(1'700'000'000 + n, QTimeZone::utc()));
}

inline library::PhotosAsset photosItem(const QString& localIdentifier, qint64 width = 2880, qint64 height = 1800) {
    return library::PhotosAsset{localIdentifier, QDateTime::fromSecsSinceEpoch(1'710'000'000, QTimeZone::utc()), width, height};
}

// An image of `width` × `height` whose rows take 4 bytes a pixel: 1408 × 1400 costs exactly the
// 7,884,800 bytes estimated for a 1400 × 1400 target.
inline QImage pictureOf(int width = 1408, int height = 1400, QColor colour = Qt::darkCyan) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

// Runs the event loop a few turns: enough for queued tasks that the test expects not to do anything.
inline void settle() {
    for (int turn = 0; turn < 8; ++turn) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// A coordinator with scripted collaborators: the load, a virtual clock, a pressure source, the main
// window's visibility and a photo library the test changes.
class DetailImageRig {
public:
    struct Options {
        std::int64_t byteLimit = DetailImageCoordinator::productionByteLimit;
        int concurrencyLimit = DetailImageCoordinator::productionConcurrencyLimit;
        bool observesSystemEvents = true;
    };

    explicit DetailImageRig(Options options) { make(options); }
    DetailImageRig() : DetailImageRig(Options{}) {}
    ~DetailImageRig() { shutDown(); }

    void make(Options options) {
        DetailImageCoordinator::Configuration configuration;
        configuration.byteLimit = options.byteLimit;
        configuration.concurrencyLimit = options.concurrencyLimit;
        configuration.observesSystemEvents = options.observesSystemEvents;
        auto source = std::make_unique<glimmerdeck::test::FakeMemoryPressureSource>();
        pressure = options.observesSystemEvents ? source.get() : nullptr; // dropped when not observing
        configuration.pressureSource = std::move(source);
        configuration.observeMainWindowHidden = [this](std::function<void(bool)> handler) {
            hiddenHandler = std::move(handler);
            return std::function<void()>([this] {
                hiddenHandler = nullptr;
                ++hideObservationsStopped;
            });
        };
        configuration.photos = {
            [this] { return photosStatus; },
            [this](DetailImagePhotosObserver& observer) {
                registeredObserver = &observer;
                ++registrations;
            },
            [this](DetailImagePhotosObserver& observer) {
                EXPECT_EQ(&observer, registeredObserver);
                registeredObserver = nullptr;
                ++unregistrations;
            },
        };
        configuration.fetchPhotosAsset = [this](const QString& localIdentifier) -> std::optional<library::PhotosAsset> {
            const std::lock_guard lock(libraryMutex);
            const auto it = photosLibrary.constFind(localIdentifier);
            if (it == photosLibrary.cend()) return std::nullopt;
            return *it;
        };
        load.fetch = configuration.fetchPhotosAsset;
        configuration.load = load.function();
        configuration.clock = clock;
        coordinator = std::make_unique<DetailImageCoordinator>(std::move(configuration));
    }

    // Releases the coordinator and lets every load and caller run out.
    void shutDown() {
        coordinator.reset();
        settle(); // worker tasks queued before the release start now, with their tokens cancelled
        load.finishAll();
        glimmerdeck::test::drainBackgroundWork();
    }

    void putInLibrary(const library::PhotosAsset& asset) {
        const std::lock_guard lock(libraryMutex);
        photosLibrary.insert(asset.localIdentifier, asset);
    }
    void removeFromLibrary(const QString& localIdentifier) {
        const std::lock_guard lock(libraryMutex);
        photosLibrary.remove(localIdentifier);
    }

    void deliverPressure(platform::MemoryPressureEvents events) {
        pressure->deliver(events);
        settle();
    }
    void setHidden(bool hidden) {
        ASSERT_TRUE(hiddenHandler);
        hiddenHandler(hidden);
        settle();
    }

    // The registered observer told of a library change, from a thread of its own as the provider does.
    void announceLibraryChange() {
        ASSERT_NE(registeredObserver, nullptr);
        DetailImagePhotosObserver* observer = registeredObserver;
        std::thread([observer] { observer->photoLibraryDidChange(); }).join();
        settle();
    }

    bool waitForCalls(std::size_t count) {
        return glimmerdeck::test::waitUntil([&] { return load.calls.size() >= count; });
    }

    DetailImageCoordinator& operator*() { return *coordinator; }
    DetailImageCoordinator* operator->() { return coordinator.get(); }

    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    ScriptedLoad load;
    glimmerdeck::test::FakeMemoryPressureSource* pressure = nullptr;
    std::function<void(bool)> hiddenHandler;
    int hideObservationsStopped = 0;
    PhotoAuthorizationStatus photosStatus = PhotoAuthorizationStatus::authorized;
    DetailImagePhotosObserver* registeredObserver = nullptr;
    int registrations = 0;
    int unregistrations = 0;
    std::mutex libraryMutex;
    QHash<QString, library::PhotosAsset> photosLibrary;
    std::unique_ptr<DetailImageCoordinator> coordinator;
};

} // namespace glimmerdeck::ui::rigs
