/*
 * Answers the bridge's window-server calls from maps held in memory. skyLight() and coreGraphics()
 * hand out sets of closures that count each call by name and read or change one shared State,
 * which the read-back methods then look up. The closures share ownership of that State, but those
 * that consult the public driving fields hold a plain pointer to the server. Library presence and
 * missing names are settled when a set is built, while statuses and the active space are read at
 * each call.
 */
#include "platform/SimulatedWindowServer.h"

namespace zazur::platform {

SimulatedWindowServer::SimulatedWindowServer() : state_(std::make_shared<State>()) {}

// Both libraries have an absolute-level function; each counts under its name.
std::function<std::int32_t(std::int32_t, std::uint64_t, std::int32_t)> SimulatedWindowServer::setAbsoluteLevel(
    const QString& name) const {
  auto st = state_;
  auto* self = this;
  return [st, self, name](std::int32_t, std::uint64_t space, std::int32_t level) {
    // Counted before the status is looked at, so refused calls show up in calls() too.
    ++st->calls[name];
    // The lookup comes first because operator[] would otherwise invent a space for an unknown id.
    if (self->levelStatus == 0 && st->spaces.count(space)) st->spaces[space].level = level;
    return self->levelStatus;
  };
}

std::optional<SkyLightEntryPoints::SkyLight> SimulatedWindowServer::skyLight() const {
  if (!skyLightPresent) return std::nullopt;
  auto st = state_;
  auto* self = this;  // the server outlives the bridges of a test
  SkyLightEntryPoints::SkyLight lib;
  // A missing name leaves its std::function empty, which is how the bridge recognises an absent
  // function.
  if (has("SLSMainConnectionID"))
    lib.slsMainConnectionID = [st] {
      ++st->calls[QStringLiteral("SLSMainConnectionID")];
      return std::int32_t(7);
    };
  if (has("SLSGetActiveSpace"))
    lib.slsGetActiveSpace = [st, self](std::int32_t) {
      ++st->calls[QStringLiteral("SLSGetActiveSpace")];
      return self->activeSpace;
    };
  if (has("SLSShowSpaces"))
    lib.slsShowSpaces = [st, self](std::int32_t, const SkyLightEntryPoints::SpaceList& spaces) {
      ++st->calls[QStringLiteral("SLSShowSpaces")];
      if (self->showStatus == 0)
        for (auto id : spaces)
          if (st->spaces.count(id)) st->spaces[id].shown = true;
      return self->showStatus;
    };
  if (has("SLSSpaceSetAbsoluteLevel"))
    lib.slsSpaceSetAbsoluteLevel = setAbsoluteLevel(QStringLiteral("SLSSpaceSetAbsoluteLevel"));
  if (has("SLSSetWindowLevel"))
    lib.slsSetWindowLevel = [st](std::int32_t, std::int32_t window, std::int32_t level) {
      ++st->calls[QStringLiteral("SLSSetWindowLevel")];
      st->windowLevels[window] = level;
      return std::int32_t(0);
    };
  return lib;
}

std::optional<SkyLightEntryPoints::CoreGraphics> SimulatedWindowServer::coreGraphics() const {
  if (!coreGraphicsPresent) return std::nullopt;
  auto st = state_;
  // The creation closure may write activeSpace, which this const method could not otherwise allow.
  auto* self = const_cast<SimulatedWindowServer*>(this);
  SkyLightEntryPoints::CoreGraphics lib;
  if (has("CGSSpaceCreate"))
    lib.cgsSpaceCreate = [st, self](std::int32_t, std::int32_t, void*) -> std::uint64_t {
      ++st->calls[QStringLiteral("CGSSpaceCreate")];
      if (self->spaceCreationFails) return 0;
      // Ids count up from 100, so they differ from the default active space 1. A failed creation
      // returns earlier and uses up no id.
      const std::uint64_t id = st->nextSpace++;
      st->spaces[id] = {};
      // Produces the case where the new space is already active and prepare() must not take the
      // window out of it.
      if (self->nextSpaceBecomesActive) self->activeSpace = id;
      return id;
    };
  if (has("CGSSpaceSetAbsoluteLevel"))
    lib.cgsSpaceSetAbsoluteLevel = setAbsoluteLevel(QStringLiteral("CGSSpaceSetAbsoluteLevel"));
  if (has("CGSAddWindowsToSpaces"))
    lib.cgsAddWindowsToSpaces = [st](std::int32_t, const SkyLightEntryPoints::WindowList& windows,
                                     const SkyLightEntryPoints::SpaceList& spaces) {
      ++st->calls[QStringLiteral("CGSAddWindowsToSpaces")];
      // Adding never takes a window out of its other spaces: one in {1} added to 100 is in {1,
      // 100}.
      for (auto w : windows) st->windows[w].insert(spaces.begin(), spaces.end());
    };
  if (has("CGSRemoveWindowsFromSpaces"))
    lib.cgsRemoveWindowsFromSpaces = [st](std::int32_t, const SkyLightEntryPoints::WindowList& windows,
                                          const SkyLightEntryPoints::SpaceList& spaces) {
      ++st->calls[QStringLiteral("CGSRemoveWindowsFromSpaces")];
      for (auto w : windows)
        for (auto s : spaces) st->windows[w].erase(s);
    };
  return lib;
}

std::set<std::uint64_t> SimulatedWindowServer::spacesOf(std::int32_t window) const {
  // find() keeps a mere query from adding an empty entry for the window.
  auto it = state_->windows.find(window);
  return it == state_->windows.end() ? std::set<std::uint64_t>{} : it->second;
}

std::optional<std::int32_t> SimulatedWindowServer::windowLevel(std::int32_t window) const {
  auto it = state_->windowLevels.find(window);
  if (it == state_->windowLevels.end()) return std::nullopt;
  return it->second;
}

int SimulatedWindowServer::calls(const QString& name) const {
  auto it = state_->calls.find(name);
  return it == state_->calls.end() ? 0 : it->second;
}

int SimulatedWindowServer::totalCalls() const {
  int n = 0;
  for (const auto& [name, count] : state_->calls) n += count;
  return n;
}

void SimulatedWindowServer::orderFront(std::int32_t window) {
  // With no active space the window is put nowhere. This is not counted as a call.
  if (activeSpace != 0) state_->windows[window].insert(activeSpace);
}

}  // namespace zazur::platform
