#include "sources/PhotosDecodeQueues.h"

#include <QThreadPool>

namespace glimmerdeck::sources::PhotosDecodeQueues {

namespace {

QThreadPool& pool(const char* label) {
    // Kept past static destruction on purpose: a decode may still be running then.
    auto* created = new QThreadPool;
    created->setObjectName(QString::fromLatin1(label));
    return *created;
}

} // namespace

QThreadPool& forPriority(library::TaskPriority priority) {
    static QThreadPool& interactive = pool("com.qvx.glimmerdeck.photos.decode.interactive");
    static QThreadPool& initiated = pool("com.qvx.glimmerdeck.photos.decode.initiated");
    if (priority >= library::TaskPriority::high) return interactive;
    if (priority >= library::TaskPriority::medium) return initiated;
    return utility();
}

QThreadPool& utility() {
    static QThreadPool& queue = pool("com.qvx.glimmerdeck.photos.decode.utility");
    return queue;
}

} // namespace glimmerdeck::sources::PhotosDecodeQueues
