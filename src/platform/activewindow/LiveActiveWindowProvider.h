#pragma once

#include "platform/activewindow/ActiveWindowProvider.h"
#include "platform/activewindow/DesktopEntries.h"

#include <QByteArray>

#include <memory>
#include <mutex>
#include <thread>

namespace glimmerdeck::platform {

// The X11 provider: its own xcb connection, the EWMH properties a window manager keeps on the root
// window (_NET_ACTIVE_WINDOW, _NET_CLIENT_LIST) and those each client sets on its window
// (_NET_WM_PID, _NET_WM_NAME or WM_NAME, WM_CLASS). An activation is a PropertyNotify of
// _NET_ACTIVE_WINDOW on the root, read on the provider's own thread. Without a display (no X
// server, or a Wayland session, whose XWayland knows only its own clients) every query answers
// "nothing" and no activation is ever reported.
class LiveActiveWindowProvider final : public ActiveWindowProvider {
public:
    // Connects to the display of that name; an empty name connects to nothing.
    LiveActiveWindowProvider(const QByteArray& displayName, DesktopEntries desktopEntries);
    ~LiveActiveWindowProvider() override;
    LiveActiveWindowProvider(const LiveActiveWindowProvider&) = delete;
    LiveActiveWindowProvider& operator=(const LiveActiveWindowProvider&) = delete;

    // The provider of this session: $DISPLAY unless the session is Wayland, and the desktop entries
    // of the XDG data folders.
    static std::unique_ptr<LiveActiveWindowProvider> forSession();

    bool isConnected() const;

    std::optional<RunningApplication> frontmostApplication() override;
    std::vector<RunningApplication> runningApplications() override;
    bool isInstalled(const QString& applicationName) override;
    void startObserving(ActivationHandler handler) override;
    void stopObserving() override;

private:
    struct Connection;

    std::optional<RunningApplication> applicationOfActiveWindow();
    void readEvents(ActivationHandler handler);

    const DesktopEntries m_desktopEntries;
    std::unique_ptr<Connection> m_connection; // null without a display
    std::mutex m_observingMutex;
    std::thread m_reader;
};

} // namespace glimmerdeck::platform
