#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

// What both ends of an XDND drag in the tests say to each other, over their own
// connections.
namespace glimmerdeck::test::xdnd {

inline constexpr std::uint32_t version = 5;

struct FreeDeleter {
  void operator()(void *pointer) const { std::free(pointer); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

inline std::uint32_t atom(xcb_connection_t *connection, const char *name) {
  const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      connection,
      xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name),
      nullptr));
  return reply ? reply->atom : std::uint32_t(XCB_ATOM_NONE);
}

// One of the protocol's client messages (XdndEnter, XdndStatus, …) to `target`.
inline void send(xcb_connection_t *connection, std::uint32_t target,
                 std::uint32_t type, const std::uint32_t (&data)[5]) {
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = target;
  message.type = type;
  std::memcpy(message.data.data32, data, sizeof(data));
  xcb_send_event(connection, 0, target, XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char *>(&message));
  xcb_flush(connection);
}

} // namespace glimmerdeck::test::xdnd
