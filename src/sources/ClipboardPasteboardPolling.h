#pragma once

#include <QByteArray>
#include <QCoroTask>

#include <optional>

namespace glimmerdeck::sources {

// The capture service's view of a running clipboard worker: one copied image at a time.
class ClipboardPasteboardPolling {
public:
    virtual ~ClipboardPasteboardPolling() = default;

    // The next copied image; nothing at a clean end of the stream. Throws when the stream is
    // broken. Awaited from the main thread, one call at a time.
    virtual QCoro::Task<std::optional<QByteArray>> nextImage() = 0;
    // Asks the worker to end when it is still running, without waiting; a pending nextImage() then
    // ends.
    virtual void terminate() = 0;
};

} // namespace glimmerdeck::sources
