/*
 * Plays the source side of an XDND drag with protocol messages alone, without moving the real
 * pointer. A drop finds the window that takes drops, claims the drag selection, announces the data
 * and a position, then polls for events until the target answers or time runs out. The target
 * fetches the file list through selection requests, which are served from the same loop. The
 * constructor's window identifies the source in every message, so a drop needs a live connection.
 */
#include "support/XdndSource.h"

#include "support/XdndMessages.h"

#include <xcb/xcb.h>

#include <thread>

namespace glimmerdeck::test {

XdndSource::XdndSource(const QByteArray &displayName) {
  xcb_connection_t *connection = xcb_connect(displayName.constData(), nullptr);
  if (xcb_connection_has_error(connection)) {
    xcb_disconnect(connection);
    return;
  }
  m_connection = connection;
  m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
  // The drag's own window: never mapped, it owns the dragged data and receives
  // the target's answers.
  m_window = xcb_generate_id(m_connection);
  // Override-redirect keeps a window manager from taking charge of the window.
  const std::uint32_t overrideRedirect = 1;
  xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, m_root, -10,
                    -10, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT,
                    &overrideRedirect);
  xcb_flush(m_connection);
}

XdndSource::~XdndSource() {
  if (m_connection)
    xcb_disconnect(m_connection);
}

// The window under `at` that announces it takes drops: from the root down, the
// first with XdndAware (a toplevel's client window below its window manager's
// frame).
std::uint32_t XdndSource::dropTargetAt(QPoint at) const {
  const std::uint32_t aware = xdnd::atom(m_connection, "XdndAware");
  std::uint32_t window = m_root;
  // Each pass goes one level down, to the child that contains the point, and the walk ends where
  // no child does. The root itself is not tested for the property.
  for (;;) {
    const xdnd::Reply<xcb_translate_coordinates_reply_t> below(
        xcb_translate_coordinates_reply(
            m_connection,
            xcb_translate_coordinates(m_connection, m_root, window,
                                      std::int16_t(at.x()),
                                      std::int16_t(at.y())),
            nullptr));
    if (!below || below->child == XCB_WINDOW_NONE)
      return XCB_WINDOW_NONE;
    window = below->child;
    const xdnd::Reply<xcb_get_property_reply_t> property(xcb_get_property_reply(
        m_connection,
        xcb_get_property(m_connection, 0, window, aware, XCB_ATOM_ATOM, 0, 1),
        nullptr));
    if (property && property->value_len > 0)
      return window;
  }
}

// Serves one request for the dragged data: stores the answer as a property on the requestor's
// window, then notifies it. The property must be written before the notification is sent, as the
// requestor reads it on being notified.
void XdndSource::answerSelectionRequest(const void *event,
                                        const QByteArray &uriList) {
  const auto *request =
      static_cast<const xcb_selection_request_event_t *>(event);
  const std::uint32_t uriListType = xdnd::atom(m_connection, "text/uri-list");
  xcb_selection_notify_event_t notify{};
  notify.response_type = XCB_SELECTION_NOTIFY;
  notify.time = request->time;
  notify.requestor = request->requestor;
  notify.selection = request->selection;
  notify.target = request->target;
  // None tells the requestor that the conversion was refused; it stays so for any target other
  // than the two handled below.
  notify.property = XCB_ATOM_NONE;
  // A requestor following the older convention may name no property; the target atom then serves
  // as the property's name.
  const std::uint32_t property =
      request->property != XCB_ATOM_NONE ? request->property : request->target;
  if (request->target == uriListType) {
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request->requestor,
                        property, uriListType, 8, std::uint32_t(uriList.size()),
                        uriList.constData());
    notify.property = property;
  } else if (request->target == xdnd::atom(m_connection, "TARGETS")) {
    // The list of formats on offer has one entry, so a target that asks first learns to request
    // text/uri-list.
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request->requestor,
                        property, XCB_ATOM_ATOM, 32, 1, &uriListType);
    notify.property = property;
  }
  xcb_send_event(m_connection, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char *>(&notify));
  xcb_flush(m_connection);
}

XdndSource::Outcome XdndSource::dropFiles(QPoint at, const QList<QUrl> &files,
                                          std::chrono::milliseconds timeout) {
  const std::uint32_t target = dropTargetAt(at);
  if (target == XCB_WINDOW_NONE)
    return Outcome::noTarget;
  QByteArray uriList;
  for (const QUrl &file : files)
    uriList += file.toEncoded() + "\r\n";

  const std::uint32_t selection = xdnd::atom(m_connection, "XdndSelection");
  // Ownership comes before the first message, because the target may ask for the data as soon as
  // it hears of the drag.
  xcb_set_selection_owner(m_connection, m_window, selection, XCB_CURRENT_TIME);
  // x goes in the high 16 bits and y in the low ones: (300, 200) becomes 0x012C00C8. The mask
  // keeps the upper bits of y out of x.
  const std::uint32_t position =
      (std::uint32_t(at.x()) << 16) | std::uint32_t(at.y() & 0xffff);
  // The protocol version sits in the top byte, so 5 becomes 0x05000000. The lowest bit is left
  // clear: the types are all in this message, and there is no longer list to read.
  xdnd::send(m_connection, target, xdnd::atom(m_connection, "XdndEnter"),
             {m_window, xdnd::version << 24,
              xdnd::atom(m_connection, "text/uri-list"), 0, 0});
  xdnd::send(m_connection, target, xdnd::atom(m_connection, "XdndPosition"),
             {m_window, 0, position, XCB_CURRENT_TIME,
              xdnd::atom(m_connection, "XdndActionCopy")});

  const std::uint32_t status = xdnd::atom(m_connection, "XdndStatus");
  const std::uint32_t finished = xdnd::atom(m_connection, "XdndFinished");
  bool dropped = false;
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    const xdnd::Reply<xcb_generic_event_t> event(
        xcb_poll_for_event(m_connection));
    if (!event) {
      std::this_thread::sleep_for(std::chrono::milliseconds(
          10)); // the target's answer: nothing to wait on but time
      continue;
    }
    // The top bit marks events sent by another client, as the target's answers are: a client
    // message then arrives as 161 and is 33 once masked.
    const std::uint8_t kind = event->response_type & 0x7f;
    // Requests are served before and after the drop alike, since a target may read the data at
    // either time.
    if (kind == XCB_SELECTION_REQUEST) {
      answerSelectionRequest(event.get(), uriList);
    } else if (kind == XCB_CLIENT_MESSAGE) {
      const auto *message =
          reinterpret_cast<const xcb_client_message_event_t *>(event.get());
      // Only the first status counts. Its bit 0 says whether the target would accept; once the
      // drop is sent, further statuses are ignored so that it is not sent twice.
      if (message->type == status && !dropped) {
        if ((message->data.data32[1] & 1) == 0) {
          xdnd::send(m_connection, target,
                     xdnd::atom(m_connection, "XdndLeave"),
                     {m_window, 0, 0, 0, 0});
          return Outcome::refused;
        }
        xdnd::send(m_connection, target, xdnd::atom(m_connection, "XdndDrop"),
                   {m_window, 0, XCB_CURRENT_TIME, 0, 0});
        dropped = true;
      } else if (message->type == finished) {
        // Bit 0 of the second word reports whether the target really took the drop, which may
        // differ from its earlier acceptance.
        return (message->data.data32[1] & 1) ? Outcome::dropped
                                             : Outcome::refused;
      }
    }
  }
  // Time ran out before the target answered, so it is told that the drag is over. After a drop no
  // leave is sent, as the drop has already ended the drag.
  if (!dropped)
    xdnd::send(m_connection, target, xdnd::atom(m_connection, "XdndLeave"),
               {m_window, 0, 0, 0, 0});
  return Outcome::refused;
}

} // namespace glimmerdeck::test
