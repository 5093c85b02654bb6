#pragma once
// Small helpers for speaking to other X clients directly: an atom by name,
// and a client message (32-bit data) sent to a window.

#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace zazur::platform::xcb {

// The atom named `name`, made if it does not exist yet unless
// `onlyIfExists` (then XCB_ATOM_NONE when no client has made it).
inline xcb_atom_t atom(xcb_connection_t* c, const char* name, bool onlyIfExists = false) {
  xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, onlyIfExists ? 1 : 0, std::uint16_t(std::strlen(name)), name), nullptr);
  const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(r);
  return a;
}

// Sent to `to` itself (no event mask), as XDND's messages are; not flushed.
inline void sendMessage(xcb_connection_t* c, xcb_window_t to, xcb_atom_t type, const std::array<std::uint32_t, 5>& data) {
  xcb_client_message_event_t e{};
  e.response_type = XCB_CLIENT_MESSAGE;
  e.format = 32;
  e.window = to;
  e.type = type;
  for (std::size_t i = 0; i < data.size(); ++i) e.data.data32[i] = data[i];
  xcb_send_event(c, 0, to, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
}

}  // namespace zazur::platform::xcb
