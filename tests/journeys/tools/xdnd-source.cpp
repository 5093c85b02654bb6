// A small drag source for journeys, as a file manager is one: a window titled
// "Fonte de arrasto"; a press in it starts an XDND drag (version 5) of the
// files given as arguments, which then follows the pointer (moved from
// outside, by XTest) to whatever XDND-aware window is under it, and drops
// there on release. As XDND asks, it sends a position only once the last one
// is answered, and a release waits for the answer still on its way (the drop
// or the leave follows what the target said last). What happens goes to
// standard output, a line each:
//   ready, started, enter <window>, status <window> accept|refuse (a target's
//   first answer, then every change), leave <window>, drop <window>,
//   finished <window> accepted|refused, none (released over no target).
// Usage: zazur-journey-xdnd-source <x> <y> <file>...

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

xcb_connection_t* c;
xcb_window_t root, self;

xcb_atom_t atom(const char* name) {
  auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
  const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(r);
  return a;
}

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

std::optional<std::uint32_t> xdndVersion(xcb_window_t w, xcb_atom_t aware) {
  auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, w, aware, XCB_ATOM_ATOM, 0, 1), nullptr);
  std::optional<std::uint32_t> v;
  if (r && r->type == XCB_ATOM_ATOM && xcb_get_property_value_length(r) >= 4)
    v = *static_cast<std::uint32_t*>(xcb_get_property_value(r));
  std::free(r);
  return v;
}

// The XDND-aware window under the root point, as sources find it: down the
// tree through the windows that contain the point for input.
xcb_window_t targetAt(int x, int y, xcb_atom_t aware) {
  xcb_window_t w = root;
  for (int depth = 0; depth < 16; ++depth) {
    auto* r = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, root, w, std::int16_t(x), std::int16_t(y)),
                                              nullptr);
    const xcb_window_t child = r ? r->child : xcb_window_t(XCB_WINDOW_NONE);
    std::free(r);
    if (child == XCB_WINDOW_NONE) return XCB_WINDOW_NONE;
    if (child != self && xdndVersion(child, aware)) return child;
    w = child;
  }
  return XCB_WINDOW_NONE;
}

void send(xcb_window_t to, xcb_atom_t type, std::uint32_t d0, std::uint32_t d1, std::uint32_t d2, std::uint32_t d3,
          std::uint32_t d4) {
  xcb_client_message_event_t e{};
  e.response_type = XCB_CLIENT_MESSAGE;
  e.format = 32;
  e.window = to;
  e.type = type;
  e.data.data32[0] = d0;
  e.data.data32[1] = d1;
  e.data.data32[2] = d2;
  e.data.data32[3] = d3;
  e.data.data32[4] = d4;
  xcb_send_event(c, 0, to, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
  xcb_flush(c);
}

}  // namespace

int main(int argc, char** argv) {
  const bool text = argc >= 4 && std::strcmp(argv[3], "--text") == 0;
  if (argc < 4 || (text && argc < 5)) {
    std::fprintf(stderr, "usage: %s <x> <y> <file>... | <x> <y> --text <text> [<type>...]\n", argv[0]);
    return 2;
  }
  std::string payload;
  if (text) payload = argv[4];
  else
    for (int i = 3; i < argc; ++i) payload += std::string("file://") + argv[i] + "\r\n";
  c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) return 1;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  root = screen->root;
  const xcb_atom_t aware = atom("XdndAware"), selection = atom("XdndSelection"), enter = atom("XdndEnter"),
                   position = atom("XdndPosition"), status = atom("XdndStatus"), leave = atom("XdndLeave"),
                   drop = atom("XdndDrop"), finished = atom("XdndFinished"), copy = atom("XdndActionCopy"),
                   uriList = atom("text/uri-list"), targets = atom("TARGETS"), wmName = atom("_NET_WM_NAME"),
                   utf8 = atom("UTF8_STRING"), typeList = atom("XdndTypeList");
  // The types offered, in the source's order of preference.
  std::vector<xcb_atom_t> offered;
  if (text && argc > 5)
    for (int i = 5; i < argc; ++i) offered.push_back(atom(argv[i]));
  else if (text)
    offered = {atom("text/plain;charset=utf-8"), utf8, atom("text/plain")};
  else offered = {uriList};

  self = xcb_generate_id(c);
  const std::uint32_t values[] = {screen->white_pixel,
                                  XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                      XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_EXPOSURE};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, self, root, std::int16_t(std::atoi(argv[1])),
                    std::int16_t(std::atoi(argv[2])), 120, 80, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
  const char* title = "Fonte de arrasto";
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, self, wmName, utf8, 8, std::uint32_t(std::strlen(title)), title);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, self, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                      std::uint32_t(std::strlen(title)), title);
  // More than three types go in XdndTypeList, as the protocol has it.
  if (offered.size() > 3)
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, self, typeList, XCB_ATOM_ATOM, 32, std::uint32_t(offered.size()),
                        offered.data());
  xcb_map_window(c, self);
  xcb_flush(c);
  say("ready");

  bool dragging = false;
  xcb_window_t target = XCB_WINDOW_NONE;
  bool accepted = false;
  int said = -1;             // the target's last answer written out (1 accept, 0 refuse, -1 none yet)
  bool answerDue = false;    // a position sent to the target, not answered yet
  std::optional<std::uint32_t> nextPosition;  // where the pointer went meanwhile
  std::optional<xcb_timestamp_t> releasedAt;  // released while an answer was due
  bool dropped = false;  // the drop is sent: waiting for the target to finish
  xcb_timestamp_t lastTime = XCB_CURRENT_TIME;
  auto sendPosition = [&](std::uint32_t at, xcb_timestamp_t time) {
    send(target, position, self, 0, at, time, copy);
    answerDue = true;
  };
  auto endDrag = [&](xcb_timestamp_t time) {
    xcb_set_selection_owner(c, XCB_WINDOW_NONE, selection, time);
    xcb_flush(c);
    dragging = false;
    dropped = false;
    target = XCB_WINDOW_NONE;
    answerDue = false;
    nextPosition.reset();
    releasedAt.reset();
  };
  // On release, or once the answer due at the release has come.
  auto dropOrLeave = [&](xcb_timestamp_t time) {
    if (target != XCB_WINDOW_NONE && accepted) {
      send(target, drop, self, 0, time, 0, 0);
      say("drop " + std::to_string(target));
      dropped = true;
      releasedAt.reset();
      nextPosition.reset();
      return;  // the selection is kept until the target has finished
    }
    if (target != XCB_WINDOW_NONE) send(target, leave, self, 0, 0, 0, 0);
    say(target != XCB_WINDOW_NONE ? "leave " + std::to_string(target) : std::string("none"));
    endDrag(time);
  };
  while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
    const std::uint8_t type = event->response_type & 0x7f;
    if (type == XCB_BUTTON_PRESS && !dragging) {
      auto* press = reinterpret_cast<xcb_button_press_event_t*>(event);
      dragging = true;
      lastTime = press->time;
      xcb_set_selection_owner(c, self, selection, press->time);
      xcb_flush(c);
      say("started");
    } else if (type == XCB_MOTION_NOTIFY && dragging && !releasedAt && !dropped) {
      auto* motion = reinterpret_cast<xcb_motion_notify_event_t*>(event);
      lastTime = motion->time;
      const xcb_window_t under = targetAt(motion->root_x, motion->root_y, aware);
      if (under != target) {
        if (target != XCB_WINDOW_NONE) {
          send(target, leave, self, 0, 0, 0, 0);
          say("leave " + std::to_string(target));
        }
        target = under;
        accepted = false;
        said = -1;
        answerDue = false;
        nextPosition.reset();
        if (target != XCB_WINDOW_NONE) {
          auto type = [&](std::size_t i) { return i < offered.size() ? offered[i] : xcb_atom_t(XCB_ATOM_NONE); };
          send(target, enter, self, 5u << 24 | (offered.size() > 3 ? 1u : 0u), type(0), type(1), type(2));
          say("enter " + std::to_string(target));
        }
      }
      if (target != XCB_WINDOW_NONE) {
        const std::uint32_t at = std::uint32_t(motion->root_x) << 16 | std::uint16_t(motion->root_y);
        if (answerDue) nextPosition = at;
        else sendPosition(at, motion->time);
      }
    } else if (type == XCB_BUTTON_RELEASE && dragging && !releasedAt && !dropped) {
      auto* release = reinterpret_cast<xcb_button_release_event_t*>(event);
      lastTime = release->time;
      if (target != XCB_WINDOW_NONE && answerDue) releasedAt = release->time;  // decided by the answer
      else dropOrLeave(release->time);
    } else if (type == XCB_CLIENT_MESSAGE) {
      auto* m = reinterpret_cast<xcb_client_message_event_t*>(event);
      if (m->type == status && m->data.data32[0] == target && target != XCB_WINDOW_NONE && !dropped) {
        const bool now = m->data.data32[1] & 1;
        if (said != int(now)) say("status " + std::to_string(target) + (now ? " accept" : " refuse"));
        said = int(now);
        accepted = now;
        answerDue = false;
        if (nextPosition) {
          sendPosition(*nextPosition, lastTime);  // also the last one before a release
          nextPosition.reset();
        } else if (releasedAt) {
          dropOrLeave(*releasedAt);
        }
      } else if (m->type == finished) {
        const bool ok = m->data.data32[1] & 1;
        say("finished " + std::to_string(m->data.data32[0]) + (ok ? " accepted" : " refused"));
        endDrag(lastTime);
      }
    } else if (type == XCB_SELECTION_REQUEST) {
      auto* r = reinterpret_cast<xcb_selection_request_event_t*>(event);
      xcb_selection_notify_event_t n{};
      n.response_type = XCB_SELECTION_NOTIFY;
      n.time = r->time;
      n.requestor = r->requestor;
      n.selection = r->selection;
      n.target = r->target;
      n.property = r->property == XCB_ATOM_NONE ? r->target : r->property;
      if (std::find(offered.begin(), offered.end(), r->target) != offered.end()) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, r->requestor, n.property, r->target, 8,
                            std::uint32_t(payload.size()), payload.data());
        say("asked " + std::to_string(r->target));
      } else if (r->target == targets) {
        std::vector<xcb_atom_t> all{targets};
        all.insert(all.end(), offered.begin(), offered.end());
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, r->requestor, n.property, XCB_ATOM_ATOM, 32,
                            std::uint32_t(all.size()), all.data());
      } else {
        n.property = XCB_ATOM_NONE;
      }
      xcb_send_event(c, 0, r->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&n));
      xcb_flush(c);
    }
    std::free(event);
  }
  return 0;
}
