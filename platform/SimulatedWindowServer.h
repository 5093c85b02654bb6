#pragma once
// A window server with lock-screen spaces, kept in memory, for driving the
// SkyLight bridge: it records which window is in which space, at which level,
// and every call made of it.

#include "platform/SkyLightBridge.h"

#include <QSet>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <set>

namespace zazur::platform {

class SimulatedWindowServer {
 public:
  struct Space {
    std::int32_t level = 0;  // absolute level, 0 until set
    bool shown = false;
  };

  SimulatedWindowServer();

  // The two libraries as the bridge finds them. A name in `missing` is not
  // found; a library that is not present cannot be opened.
  std::optional<SkyLightEntryPoints::SkyLight> skyLight() const;
  std::optional<SkyLightEntryPoints::CoreGraphics> coreGraphics() const;
  SkyLightEntryPoints entryPoints() const { return SkyLightEntryPoints::from(skyLight(), coreGraphics()); }

  // Driving.
  bool skyLightPresent = true;
  bool coreGraphicsPresent = true;
  QSet<QString> missing;             // names not found, e.g. "SLSSetWindowLevel"
  bool spaceCreationFails = false;   // creation gives id 0
  std::int32_t levelStatus = 0;      // what setting an absolute level answers
  std::int32_t showStatus = 0;       // what showing spaces answers
  std::uint64_t activeSpace = 1;     // the user's current space (0 = none)
  // The space created next becomes the active one.
  bool nextSpaceBecomesActive = false;

  // Reading back.
  const std::map<std::uint64_t, Space>& spaces() const { return state_->spaces; }
  // The spaces a window is in (the active space holds every window added to it).
  std::set<std::uint64_t> spacesOf(std::int32_t window) const;
  std::optional<std::int32_t> windowLevel(std::int32_t window) const;
  int calls(const QString& name) const;  // by looked-up name
  int totalCalls() const;
  // Puts a window on the active space, as ordering it front does.
  void orderFront(std::int32_t window);

 private:
  struct State {
    std::map<std::uint64_t, Space> spaces;
    std::map<std::int32_t, std::set<std::uint64_t>> windows;
    std::map<std::int32_t, std::int32_t> windowLevels;
    std::map<QString, int> calls;
    std::uint64_t nextSpace = 100;
  };
  std::shared_ptr<State> state_;
  std::function<std::int32_t(std::int32_t, std::uint64_t, std::int32_t)> setAbsoluteLevel(const QString& name) const;
  bool has(const char* name) const { return !missing.contains(QString::fromLatin1(name)); }
};

}  // namespace zazur::platform
