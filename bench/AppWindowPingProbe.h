#pragma once

#include <QByteArray>
#include <QElapsedTimer>

#include <xcb/xcb.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

namespace glimmerdeck::bench {

// The longest time another program's main thread went without turning its event loop, seen from the X
// display: another client pings the program's window (_NET_WM_PING, the window manager's own liveness
// check) every 2 ms and waits for the answer, which the program sends from its event loop. Measures from
// the first window with the program's _NET_WM_PID that takes pings until stop().
class AppWindowPingProbe {
public:
    AppWindowPingProbe(const QByteArray& displayName, qint64 pid) : m_pid(pid) {
        m_connection = xcb_connect(displayName.constData(), nullptr);
        if (xcb_connection_has_error(m_connection)) return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        m_protocols = atom("WM_PROTOCOLS");
        m_ping = atom("_NET_WM_PING");
        m_pidAtom = atom("_NET_WM_PID");
        // The answers go to the root window, to the clients that watch its structure (Qt's choice of mask).
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
        m_thread = std::thread([this] { run(); });
    }
    ~AppWindowPingProbe() {
        stop();
        xcb_disconnect(m_connection);
    }
    AppWindowPingProbe(const AppWindowPingProbe&) = delete;
    AppWindowPingProbe& operator=(const AppWindowPingProbe&) = delete;

    void stop() {
        m_stopping = true;
        if (m_thread.joinable()) m_thread.join();
    }
    // Whether a window of the program answered at all.
    bool sawWindow() const { return m_answers > 0; }
    double longestStallMs() const { return double(m_longestNs.load()) / 1e6; }

private:
    xcb_atom_t atom(const char* name) const {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    }

    std::optional<uint32_t> cardinal(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, xcb_atom_t wanted = 0) const {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, property, type, 0, 32), nullptr);
        std::optional<uint32_t> found;
        if (reply && reply->format == 32) {
            const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply));
            const int count = xcb_get_property_value_length(reply) / 4;
            for (int i = 0; i < count && !found; ++i) {
                if (!wanted || values[i] == wanted) found = values[i];
            }
        }
        std::free(reply);
        return found;
    }

    bool exists(xcb_window_t window) const {
        xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
        const bool found = geometry != nullptr;
        std::free(geometry);
        return found;
    }

    // A window of the program that takes pings: a top-level or a window manager frame's client; 0 for none.
    xcb_window_t findWindow(xcb_window_t parent, int depth) const {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, parent), nullptr);
        if (!tree) return 0;
        xcb_window_t found = 0;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
            if (cardinal(children[i], m_pidAtom, XCB_ATOM_CARDINAL) == uint32_t(m_pid) &&
                cardinal(children[i], m_protocols, XCB_ATOM_ATOM, m_ping)) {
                found = children[i];
            } else if (depth > 0) {
                found = findWindow(children[i], depth - 1);
            }
        }
        std::free(tree);
        return found;
    }

    void run() {
        xcb_window_t window = 0;
        uint32_t stamp = 0x7a000000; // apart from the window manager's own times
        while (!m_stopping) {
            if (!window) {
                window = findWindow(m_root, 3);
                if (!window) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    continue;
                }
            }
            xcb_client_message_event_t ping{};
            ping.response_type = XCB_CLIENT_MESSAGE;
            ping.format = 32;
            ping.window = window;
            ping.type = m_protocols;
            ping.data.data32[0] = m_ping;
            ping.data.data32[1] = ++stamp;
            ping.data.data32[2] = window;
            QElapsedTimer roundTrip;
            roundTrip.start();
            xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ping));
            xcb_flush(m_connection);
            bool answered = false;
            while (!answered && !m_stopping && window) {
                pollfd descriptor{xcb_get_file_descriptor(m_connection), POLLIN, 0};
                ::poll(&descriptor, 1, 5);
                while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
                    if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                        const auto* answer = reinterpret_cast<const xcb_client_message_event_t*>(event);
                        answered = answered || (answer->data.data32[0] == m_ping && answer->data.data32[1] == stamp);
                    }
                    std::free(event);
                }
                if (xcb_connection_has_error(m_connection)) return;
                // A window that went away answers nothing: its silence is no stall.
                if (!answered && roundTrip.elapsed() > 250 && !exists(window)) window = 0;
            }
            if (answered || m_stopping) note(roundTrip.nsecsElapsed());
            if (answered) ++m_answers;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    void note(qint64 ns) {
        if (ns > m_longestNs) m_longestNs = ns;
    }

    const qint64 m_pid;
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
    xcb_atom_t m_protocols = 0;
    xcb_atom_t m_ping = 0;
    xcb_atom_t m_pidAtom = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_answers{0};
    std::atomic<qint64> m_longestNs{0};
    std::thread m_thread;
};

} // namespace glimmerdeck::bench
