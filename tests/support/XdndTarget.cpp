/*
 * Plays the target side of an XDND drag: a mapped window that announces itself as taking drops,
 * and a loop that answers the source. A position message is accepted, a drop starts a request for
 * the file list, and the selection notification that follows brings the data, after which the
 * source is told the outcome. The constructor completes the window before it returns, so a source
 * may look for it right away. Receiving needs the connection it opened.
 */
#include "support/XdndTarget.h"

#include "support/XdndMessages.h"

#include <xcb/xcb.h>

#include <thread>

namespace glimmerdeck::test {

XdndTarget::XdndTarget(const QByteArray &displayName, QRect place) {
  xcb_connection_t *connection = xcb_connect(displayName.constData(), nullptr);
  if (xcb_connection_has_error(connection)) {
    xcb_disconnect(connection);
    return;
  }
  m_connection = connection;
  const xcb_screen_t *screen =
      xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
  // Above the window manager's windows and out of its hands, where the test put
  // it.
  m_window = xcb_generate_id(m_connection);
  // The values must follow the order of the mask bits, lowest first: the background pixel, then
  // override-redirect.
  const std::uint32_t values[] = {screen->white_pixel, 1};
  xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root,
                    std::int16_t(place.x()), std::int16_t(place.y()),
                    std::uint16_t(place.width()), std::uint16_t(place.height()),
                    0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
  // The property's value is the protocol version. It is set before the window is mapped, so a
  // source that sees the window also finds it ready for drops.
  xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window,
                      xdnd::atom(m_connection, "XdndAware"), XCB_ATOM_ATOM, 32,
                      1, &xdnd::version);
  xcb_map_window(m_connection, m_window);
  // This round trip makes sure that the server has processed the requests above before another
  // client searches for the window.
  std::free(xcb_get_input_focus_reply(
      m_connection, xcb_get_input_focus(m_connection), nullptr));
}

XdndTarget::~XdndTarget() {
  if (m_connection)
    xcb_disconnect(m_connection);
}

std::optional<QList<QUrl>>
XdndTarget::receiveDrop(std::chrono::milliseconds timeout) {
  const std::uint32_t position = xdnd::atom(m_connection, "XdndPosition");
  const std::uint32_t drop = xdnd::atom(m_connection, "XdndDrop");
  const std::uint32_t copy = xdnd::atom(m_connection, "XdndActionCopy");
  const std::uint32_t uriList = xdnd::atom(m_connection, "text/uri-list");
  // The property on this window in which the source is asked to leave the file list.
  const std::uint32_t received =
      xdnd::atom(m_connection, "GLIMMERDECK_DROPPED");
  std::uint32_t source = XCB_WINDOW_NONE;
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    const xdnd::Reply<xcb_generic_event_t> event(
        xcb_poll_for_event(m_connection));
    if (!event) {
      std::this_thread::sleep_for(std::chrono::milliseconds(
          10)); // the source's next message: nothing to wait on but time
      continue;
    }
    const std::uint8_t kind = event->response_type & 0x7f;
    if (kind == XCB_CLIENT_MESSAGE) {
      const auto *message =
          reinterpret_cast<const xcb_client_message_event_t *>(event.get());
      // XDND messages from a source carry its window in the first word. It is kept because the
      // selection notification does not name it, yet the final message must go there.
      source = message->data.data32[0];
      if (message->type == position) {
        // Accepted, a copy, and positions wanted all over the window.
        xdnd::send(m_connection, source, xdnd::atom(m_connection, "XdndStatus"),
                   {m_window, 1 | 2, 0, 0, copy});
      } else if (message->type == drop) {
        // The conversion only starts here; its result arrives as a selection notification in a
        // later pass. The time is the one the drop message carries.
        xcb_convert_selection(m_connection, m_window,
                              xdnd::atom(m_connection, "XdndSelection"),
                              uriList, received, message->data.data32[2]);
        xcb_flush(m_connection);
      }
    } else if (kind == XCB_SELECTION_NOTIFY) {
      const auto *notify =
          reinterpret_cast<const xcb_selection_notify_event_t *>(event.get());
      QList<QUrl> files;
      // No property means that the source could not supply the list. `files` stays empty, and the
      // caller gets an empty list, not the nullopt that stands for a timeout.
      if (notify->property != XCB_ATOM_NONE) {
        // Reading also deletes the property. The length counts 4-byte units, so up to 4 MiB are
        // read.
        const xdnd::Reply<xcb_get_property_reply_t> property(
            xcb_get_property_reply(
                m_connection,
                xcb_get_property(m_connection, 1, m_window, received,
                                 XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20),
                nullptr));
        if (property) {
          const QByteArray list(
              static_cast<const char *>(xcb_get_property_value(property.get())),
              xcb_get_property_value_length(property.get()));
          for (const QByteArray &line : list.split('\n'))
            if (!line.trimmed().isEmpty() && !line.startsWith('#'))
              files << QUrl::fromEncoded(line.trimmed());
        }
      }
      // Flag 1 with the copy action reports success; an empty list sends 0 and no action. The
      // source hears this before the caller gets the files.
      xdnd::send(m_connection, source, xdnd::atom(m_connection, "XdndFinished"),
                 {m_window, files.isEmpty() ? 0u : 1u,
                  files.isEmpty() ? 0u : copy, 0, 0});
      return files;
    }
  }
  return std::nullopt;
}

} // namespace glimmerdeck::test
