#include "platform/activewindow/LiveActiveWindowProvider.h"

#include <QStandardPaths>

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <cstdlib>
#include <cstring>

namespace glimmerdeck::platform {

namespace {

template <typename T> struct FreeDeleter {
    void operator()(T* pointer) const { std::free(pointer); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter<T>>;

} // namespace

struct LiveActiveWindowProvider::Connection {
    xcb_connection_t* xcb = nullptr;
    xcb_ewmh_connection_t ewmh{};
    int screen = 0;
    xcb_window_t root = XCB_NONE;
    // A window of our own: an event sent to it with an empty mask reaches only this connection,
    // which is how stopObserving wakes the reader out of xcb_wait_for_event.
    xcb_window_t wakeWindow = XCB_NONE;

    ~Connection() {
        if (ewmh.connection) xcb_ewmh_connection_wipe(&ewmh);
        if (xcb) xcb_disconnect(xcb);
    }

    // Opens the display and reads the EWMH atoms; nothing when either fails.
    static std::unique_ptr<Connection> open(const QByteArray& displayName) {
        auto connection = std::make_unique<Connection>();
        connection->xcb = xcb_connect(displayName.constData(), &connection->screen);
        if (xcb_connection_has_error(connection->xcb)) return nullptr;
        xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(connection->xcb, &connection->ewmh);
        if (!xcb_ewmh_init_atoms_replies(&connection->ewmh, cookies, nullptr)) {
            connection->ewmh.connection = nullptr; // wiped by the failed call
            return nullptr;
        }
        if (connection->screen < 0 || connection->screen >= connection->ewmh.nb_screens) return nullptr;
        connection->root = connection->ewmh.screens[connection->screen]->root;
        connection->wakeWindow = xcb_generate_id(connection->xcb);
        xcb_create_window(connection->xcb, XCB_COPY_FROM_PARENT, connection->wakeWindow, connection->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_flush(connection->xcb);
        return connection;
    }

    // WM_CLASS is "instance\0class\0"; the class is the second string.
    std::optional<QString> windowClass(xcb_get_property_cookie_t cookie) const {
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(xcb, cookie, nullptr));
        if (!reply || reply->format != 8) return std::nullopt;
        const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply.get()));
        const int length = xcb_get_property_value_length(reply.get());
        const QList<QByteArray> parts = QByteArray(bytes, length).split('\0');
        if (parts.size() < 2 || parts[1].isEmpty()) return std::nullopt;
        return QString::fromUtf8(parts[1]);
    }

    // WM_NAME is Latin-1 unless the client typed it UTF8_STRING.
    QString legacyName(xcb_get_property_cookie_t cookie) const {
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(xcb, cookie, nullptr));
        if (!reply || reply->format != 8) return {};
        const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply.get()));
        const int length = xcb_get_property_value_length(reply.get());
        return reply->type == ewmh.UTF8_STRING ? QString::fromUtf8(bytes, length) : QString::fromLatin1(bytes, length);
    }

    // The window's application, its properties asked for together; nothing for a window that has
    // gone (no attribute reply) or for XCB_NONE.
    std::optional<RunningApplication> application(xcb_window_t window, const DesktopEntries& entries) {
        if (window == XCB_NONE) return std::nullopt;
        auto& ewmhConnection = const_cast<xcb_ewmh_connection_t&>(ewmh);
        const auto attributesCookie = xcb_get_window_attributes(xcb, window);
        const auto pidCookie = xcb_ewmh_get_wm_pid(&ewmhConnection, window);
        const auto nameCookie = xcb_ewmh_get_wm_name(&ewmhConnection, window);
        const auto legacyNameCookie =
            xcb_get_property(xcb, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096);
        const auto classCookie = xcb_get_property(xcb, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 1024);

        Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(xcb, attributesCookie, nullptr));
        RunningApplication app;
        app.window = window;
        uint32_t pid = 0;
        if (xcb_ewmh_get_wm_pid_reply(&ewmhConnection, pidCookie, &pid, nullptr)) app.pid = qint32(pid);
        xcb_ewmh_get_utf8_strings_reply_t name{};
        if (xcb_ewmh_get_wm_name_reply(&ewmhConnection, nameCookie, &name, nullptr)) {
            app.windowTitle = QString::fromUtf8(name.strings, int(name.strings_len));
            xcb_ewmh_get_utf8_strings_reply_wipe(&name);
        }
        const QString legacy = legacyName(legacyNameCookie);
        if (app.windowTitle.isEmpty()) app.windowTitle = legacy;
        app.bundleIdentifier = windowClass(classCookie);
        if (!attributes) return std::nullopt;
        if (app.bundleIdentifier) {
            app.localizedName = entries.nameForWindowClass(*app.bundleIdentifier).value_or(*app.bundleIdentifier);
        }
        return app;
    }
};

LiveActiveWindowProvider::LiveActiveWindowProvider(const QByteArray& displayName, DesktopEntries desktopEntries)
    : m_desktopEntries(std::move(desktopEntries)),
      m_connection(displayName.isEmpty() ? nullptr : Connection::open(displayName)) {}

LiveActiveWindowProvider::~LiveActiveWindowProvider() { stopObserving(); }

std::unique_ptr<LiveActiveWindowProvider> LiveActiveWindowProvider::forSession() {
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
                         qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland");
    const QByteArray display = wayland ? QByteArray() : qgetenv("DISPLAY");
    return std::make_unique<LiveActiveWindowProvider>(
        display, DesktopEntries::read(DesktopEntries::dataFoldersFromEnvironment()));
}

bool LiveActiveWindowProvider::isConnected() const { return m_connection != nullptr; }

std::optional<RunningApplication> LiveActiveWindowProvider::frontmostApplication() {
    if (!m_connection) return std::nullopt;
    return applicationOfActiveWindow();
}

std::optional<RunningApplication> LiveActiveWindowProvider::applicationOfActiveWindow() {
    Connection& c = *m_connection;
    xcb_window_t active = XCB_NONE;
    if (!xcb_ewmh_get_active_window_reply(&c.ewmh, xcb_ewmh_get_active_window(&c.ewmh, c.screen), &active, nullptr)) {
        return std::nullopt;
    }
    return c.application(active, m_desktopEntries);
}

std::vector<RunningApplication> LiveActiveWindowProvider::runningApplications() {
    std::vector<RunningApplication> apps;
    if (!m_connection) return apps;
    Connection& c = *m_connection;
    xcb_ewmh_get_windows_reply_t clients{};
    if (!xcb_ewmh_get_client_list_reply(&c.ewmh, xcb_ewmh_get_client_list(&c.ewmh, c.screen), &clients, nullptr)) {
        return apps;
    }
    for (uint32_t i = 0; i < clients.windows_len; ++i) {
        if (auto app = c.application(clients.windows[i], m_desktopEntries)) apps.push_back(std::move(*app));
    }
    xcb_ewmh_get_windows_reply_wipe(&clients);
    return apps;
}

bool LiveActiveWindowProvider::isInstalled(const QString& applicationName) {
    if (applicationName.isEmpty()) return false;
    if (m_desktopEntries.hasEntryNamed(applicationName)) return true;
    const QString program = applicationName.toLower().replace(QLatin1Char(' '), QLatin1Char('-'));
    return !QStandardPaths::findExecutable(program).isEmpty();
}

void LiveActiveWindowProvider::startObserving(ActivationHandler handler) {
    std::lock_guard lock(m_observingMutex);
    if (!m_connection || m_reader.joinable()) return;
    Connection& c = *m_connection;
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // Checked, so that the selection is in force once this returns.
    free(xcb_request_check(c.xcb, xcb_change_window_attributes_checked(c.xcb, c.root, XCB_CW_EVENT_MASK, &mask)));
    m_reader = std::thread([this, handler = std::move(handler)] { readEvents(handler); });
}

void LiveActiveWindowProvider::stopObserving() {
    std::lock_guard lock(m_observingMutex);
    if (!m_reader.joinable()) return;
    Connection& c = *m_connection;
    xcb_client_message_event_t wake{};
    wake.response_type = XCB_CLIENT_MESSAGE;
    wake.format = 32;
    wake.window = c.wakeWindow;
    wake.type = XCB_ATOM_NONE;
    xcb_send_event(c.xcb, 0, c.wakeWindow, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&wake));
    xcb_flush(c.xcb);
    m_reader.join();
    const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
    xcb_change_window_attributes(c.xcb, c.root, XCB_CW_EVENT_MASK, &none);
    xcb_flush(c.xcb);
}

void LiveActiveWindowProvider::readEvents(ActivationHandler handler) {
    Connection& c = *m_connection;
    // xcb_wait_for_event, not poll() on the socket: another thread's reply wait may read our events
    // off the socket into xcb's queue, and only xcb's own wait sees them there.
    while (true) {
        Reply<xcb_generic_event_t> event(xcb_wait_for_event(c.xcb));
        if (!event) return; // the connection broke
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_CLIENT_MESSAGE &&
            reinterpret_cast<const xcb_client_message_event_t*>(event.get())->window == c.wakeWindow) {
            return;
        }
        if (type != XCB_PROPERTY_NOTIFY) continue;
        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
        if (notify->window != c.root || notify->atom != c.ewmh._NET_ACTIVE_WINDOW) continue;
        if (auto app = applicationOfActiveWindow()) handler(*app);
    }
}

} // namespace glimmerdeck::platform
