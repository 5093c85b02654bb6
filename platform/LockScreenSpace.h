#pragma once
// Lock-screen spaces: while the Mac is locked the login interface covers every
// ordinary window; a window shows there only on a private window-server space
// whose absolute level puts it above or below that interface.

#include <cstdint>

class QWidget;

namespace zazur::platform {

enum class LockScreenLayer { belowLoginInterface, aboveLoginInterface };

// The absolute level of a layer's space: 300 below, 400 above.
constexpr std::int32_t spaceLevel(LockScreenLayer layer) {
  return layer == LockScreenLayer::aboveLoginInterface ? 400 : 300;
}

// "belowLoginInterface" / "aboveLoginInterface", for log lines.
const char* name(LockScreenLayer layer);

// A provider of lock-screen spaces; each lock-screen controller owns one.
class LockScreenSpace {
 public:
  virtual ~LockScreenSpace() = default;
  // Whether the provider can work at all.
  virtual bool isAvailable() const = 0;
  // Moves an ordered-front window onto a new space of the layer and remembers
  // it; false when a step failed (the caller then orders the window out).
  virtual bool prepare(QWidget* window, LockScreenLayer layer) = 0;
  // Re-applies level and visibility of every space this provider prepared.
  virtual void reassertSpaces() = 0;
};

}  // namespace zazur::platform
