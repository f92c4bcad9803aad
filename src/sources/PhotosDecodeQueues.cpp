/*
 * Picks a decode pool by comparing the priority with two thresholds, highest first; whatever falls
 * below medium shares the pool that utility() hands out directly.
 */
#include "sources/PhotosDecodeQueues.h"

#include <QThreadPool>

namespace glimmerdeck::sources::PhotosDecodeQueues {

namespace {

// A named pool; at exit its destructor waits for the decodes still running.
class NamedPool : public QThreadPool {
public:
    explicit NamedPool(const char* label) { setObjectName(QString::fromLatin1(label)); }
    ~NamedPool() override { waitForDone(); }
};

} // namespace

QThreadPool& forPriority(library::TaskPriority priority) {
    // Both statics are built on the first call whatever its priority, so even a low-priority
    // request creates these two pools.
    static NamedPool interactive("com.qvx.glimmerdeck.photos.decode.interactive");
    static NamedPool initiated("com.qvx.glimmerdeck.photos.decode.initiated");
    if (priority >= library::TaskPriority::high) return interactive;
    if (priority >= library::TaskPriority::medium) return initiated;
    return utility();
}

QThreadPool& utility() {
    static NamedPool queue("com.qvx.glimmerdeck.photos.decode.utility");
    return queue;
}

} // namespace glimmerdeck::sources::PhotosDecodeQueues
