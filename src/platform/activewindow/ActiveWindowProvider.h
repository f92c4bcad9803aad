#pragma once

#include "platform/activewindow/RunningApplication.h"

#include <functional>
#include <optional>
#include <vector>

namespace glimmerdeck::platform {

// Which application is in front, which ones have windows, and which ones could be started: the
// part of the desktop's window manager and application registry the window capture needs.
// Every query is answered from the current state of the display (nothing is cached but the
// installed applications) and may be made from any thread.
class ActiveWindowProvider {
public:
    using ActivationHandler = std::function<void(const RunningApplication&)>;

    virtual ~ActiveWindowProvider() = default;

    // The application of the active window; nothing when no window is active or there is no display.
    virtual std::optional<RunningApplication> frontmostApplication() = 0;
    // The applications of the managed top-level windows, one entry per window.
    virtual std::vector<RunningApplication> runningApplications() = 0;
    // True when an application of that name could be started: a desktop entry of that Name, or a
    // program on PATH named after it (lower-cased, spaces as dashes).
    virtual bool isInstalled(const QString& applicationName) = 0;

    // Calls `handler` on the provider's own thread each time a window becomes active, with that
    // window's application. Called at most once before stopObserving.
    virtual void startObserving(ActivationHandler handler) = 0;
    // Once this returns the handler is never called again; it waits for a call that is running, so
    // the handler must not block on the thread that stops the observation.
    virtual void stopObserving() = 0;
};

} // namespace glimmerdeck::platform
