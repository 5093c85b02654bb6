#pragma once

#include "platform/LockScreenSpace.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace zazur::platform {

// The private window-server functions, each absent when its library or name
// is missing. Lists stand for the number arrays the functions take (window
// numbers as 32-bit signed, space ids as unsigned 64-bit).
struct SkyLightEntryPoints {
  using WindowList = std::vector<std::int32_t>;
  using SpaceList = std::vector<std::uint64_t>;

  std::function<std::int32_t()> mainConnectionID;                                       // SLSMainConnectionID
  std::function<std::uint64_t(std::int32_t)> getActiveSpace;                             // SLSGetActiveSpace, 0 = none
  std::function<std::int32_t(std::int32_t, const SpaceList&)> showSpaces;                // SLSShowSpaces, 0 = ok
  std::function<std::uint64_t(std::int32_t, std::int32_t, void*)> spaceCreate;           // CGSSpaceCreate, 0 = failed
  std::function<std::int32_t(std::int32_t, std::uint64_t, std::int32_t)> spaceSetAbsoluteLevel;  // 0 = ok
  std::function<std::int32_t(std::int32_t, std::int32_t, std::int32_t)> setWindowLevel;  // SLSSetWindowLevel, optional
  std::function<void(std::int32_t, const WindowList&, const SpaceList&)> addWindowsToSpaces;       // CGSAddWindowsToSpaces
  std::function<void(std::int32_t, const WindowList&, const SpaceList&)> removeWindowsFromSpaces;  // CGSRemoveWindowsFromSpaces

  // What the SkyLight framework offers by name.
  struct SkyLight {
    decltype(mainConnectionID) slsMainConnectionID;
    decltype(getActiveSpace) slsGetActiveSpace;
    decltype(showSpaces) slsShowSpaces;
    decltype(spaceSetAbsoluteLevel) slsSpaceSetAbsoluteLevel;
    decltype(setWindowLevel) slsSetWindowLevel;
  };
  // What Core Graphics offers by name.
  struct CoreGraphics {
    decltype(spaceCreate) cgsSpaceCreate;
    decltype(spaceSetAbsoluteLevel) cgsSpaceSetAbsoluteLevel;
    decltype(addWindowsToSpaces) cgsAddWindowsToSpaces;
    decltype(removeWindowsFromSpaces) cgsRemoveWindowsFromSpaces;
  };

  // Picks the entry points from the two libraries (absent = not opened); the
  // absolute level comes from SkyLight, else from Core Graphics.
  static SkyLightEntryPoints from(const std::optional<SkyLight>& skyLight,
                                  const std::optional<CoreGraphics>& coreGraphics);

  // This system's window server: neither library exists here, so nothing
  // resolves (logged once per process) and lock-screen spaces are off.
  static SkyLightEntryPoints resolve();

  // All required entry points were found (the window level one is optional).
  bool isComplete() const;
};

// Puts windows on private lock-screen spaces through the window server's
// private functions. Remembers only the spaces it prepared itself, at most one
// per layer and one per window.
class SkyLightBridge final : public LockScreenSpace {
 public:
  struct PreparedSpace {
    std::uint64_t space = 0;
    std::int32_t windowNumber = 0;
    std::int32_t windowLevel = 0;  // the window's level when it was prepared
    LockScreenLayer layer = LockScreenLayer::aboveLoginInterface;
    bool operator==(const PreparedSpace&) const = default;
  };
  // A window's number and current level as the window server knows them.
  struct WindowIdentity {
    std::int32_t number = 0;
    std::int32_t level = 0;
  };
  using WindowReader = std::function<WindowIdentity(const QWidget*)>;

  // By default the entry points of this system and the window's native id as
  // its number (its level reads as 0 where none is recorded).
  SkyLightBridge();
  explicit SkyLightBridge(SkyLightEntryPoints entryPoints, WindowReader readWindow = {});

  bool isAvailable() const override { return fn_.isComplete(); }
  bool prepare(QWidget* window, LockScreenLayer layer) override;
  void reassertSpaces() override;

  const std::vector<PreparedSpace>& preparedSpaces() const { return prepared_; }

  // The reader used by default: the native window id and the level stored in
  // the window's "zazurWindowLevel" property (0 when unset).
  static WindowIdentity nativeWindowIdentity(const QWidget* window);

 private:
  SkyLightEntryPoints fn_;
  WindowReader readWindow_;
  std::vector<PreparedSpace> prepared_;
};

}  // namespace zazur::platform
