/*
 * Moves a window onto a newly created window-server space at the level of a lock-screen layer, and
 * can later assert the same levels and visibility again. from() merges two libraries into one
 * table, where an empty std::function means not found, and prepare() does nothing unless the
 * required ones are there. It remembers a space in prepared_ once its level was accepted, and
 * reassertSpaces() replays that list. resolve() gives an empty table, so a default-built bridge
 * prepares nothing.
 */
#include "platform/SkyLightBridge.h"

#include "core/shell/Log.h"

#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <mutex>

namespace zazur::platform {

namespace {

const Logger& logger() {
  static const Logger log("SkyLight");
  return log;
}

}  // namespace

const char* name(LockScreenLayer layer) {
  return layer == LockScreenLayer::aboveLoginInterface ? "aboveLoginInterface" : "belowLoginInterface";
}

SkyLightEntryPoints SkyLightEntryPoints::from(const std::optional<SkyLight>& skyLight,
                                              const std::optional<CoreGraphics>& coreGraphics) {
  SkyLightEntryPoints fn;
  if (skyLight) {
    fn.mainConnectionID = skyLight->slsMainConnectionID;
    fn.getActiveSpace = skyLight->slsGetActiveSpace;
    fn.showSpaces = skyLight->slsShowSpaces;
    fn.spaceSetAbsoluteLevel = skyLight->slsSpaceSetAbsoluteLevel;
    fn.setWindowLevel = skyLight->slsSetWindowLevel;
  }
  if (coreGraphics) {
    fn.spaceCreate = coreGraphics->cgsSpaceCreate;
    // Testing the function, not the library, also covers a SkyLight that opened but lacks this
    // name.
    if (!fn.spaceSetAbsoluteLevel) fn.spaceSetAbsoluteLevel = coreGraphics->cgsSpaceSetAbsoluteLevel;
    fn.addWindowsToSpaces = coreGraphics->cgsAddWindowsToSpaces;
    fn.removeWindowsFromSpaces = coreGraphics->cgsRemoveWindowsFromSpaces;
  }
  return fn;
}

SkyLightEntryPoints SkyLightEntryPoints::resolve() {
  // The libraries are looked at once per process and shared by every bridge.
  static std::once_flag once;
  // Keeps the notice single even when several threads resolve at the same time.
  std::call_once(once, [] {
    logger().notice(QStringLiteral(
        "The SkyLight and Core Graphics window-server functions do not exist here; lock-screen spaces are off"));
  });
  return from(std::nullopt, std::nullopt);
}

bool SkyLightEntryPoints::isComplete() const {
  return mainConnectionID && getActiveSpace && showSpaces && spaceCreate && spaceSetAbsoluteLevel &&
         addWindowsToSpaces && removeWindowsFromSpaces;
}

SkyLightBridge::SkyLightBridge() : SkyLightBridge(SkyLightEntryPoints::resolve()) {}

// Calling an empty std::function throws, so the native reader replaces an omitted one.
SkyLightBridge::SkyLightBridge(SkyLightEntryPoints entryPoints, WindowReader readWindow)
    : fn_(std::move(entryPoints)), readWindow_(readWindow ? std::move(readWindow) : WindowReader(nativeWindowIdentity)) {}

SkyLightBridge::WindowIdentity SkyLightBridge::nativeWindowIdentity(const QWidget* window) {
  if (!window) return {};
  // winId() makes Qt create the native window if there is none yet.
  return {std::int32_t(window->winId()), window->property("zazurWindowLevel").toInt()};
}

bool SkyLightBridge::prepare(QWidget* window, LockScreenLayer layer) {
  // The caller reports missing functions with the window's name.
  if (!fn_.isComplete()) return false;
  const std::int32_t connection = fn_.mainConnectionID();
  const std::uint64_t space = fn_.spaceCreate(connection, 1, nullptr);
  if (space == 0) {
    logger().error(QStringLiteral("Could not create the lock screen space"));
    return false;
  }
  const std::int32_t level = spaceLevel(layer);
  // A refused level does not stop the steps below; it only keeps the space out of prepared_ and
  // makes the result false.
  const std::int32_t levelStatus = fn_.spaceSetAbsoluteLevel(connection, space, level);
  const std::int32_t showStatus = fn_.showSpaces(connection, {space});

  const WindowIdentity identity = readWindow_(window);
  fn_.addWindowsToSpaces(connection, {identity.number}, {space});
  // Tested separately because isComplete() does not require this function.
  if (fn_.setWindowLevel) fn_.setWindowLevel(connection, identity.number, identity.level);
  const std::uint64_t active = fn_.getActiveSpace(connection);
  // Leaving the active space comes after joining the new one, so the window is never in neither:
  // with active 1 and new space 100 it goes from {1} through {1, 100} to {100}. If the new space
  // is itself active, removal would undo the addition.
  if (active != 0 && active != space) fn_.removeWindowsFromSpaces(connection, {identity.number}, {active});

  if (levelStatus == 0) {
    // Either match drops an entry. With window 5 above and window 6 below, preparing window 5 for
    // below drops both and leaves one new entry.
    std::erase_if(prepared_, [&](const PreparedSpace& p) { return p.layer == layer || p.windowNumber == identity.number; });
    prepared_.push_back({space, identity.number, identity.level, layer});
  }
  logger().notice(QStringLiteral("Lock screen space %1 (level %2) level status %3, show status %4")
                      .arg(space)
                      .arg(level)
                      .arg(levelStatus)
                      .arg(showStatus));
  return levelStatus == 0;
}

void SkyLightBridge::reassertSpaces() {
  // Checks just the functions used here; setWindowLevel is tested in the loop.
  if (!fn_.mainConnectionID || !fn_.showSpaces || !fn_.spaceSetAbsoluteLevel || prepared_.empty()) return;
  const std::int32_t connection = fn_.mainConnectionID();
  SkyLightEntryPoints::SpaceList spaces;
  for (const auto& entry : prepared_) {
    fn_.spaceSetAbsoluteLevel(connection, entry.space, spaceLevel(entry.layer));
    if (fn_.setWindowLevel) fn_.setWindowLevel(connection, entry.windowNumber, entry.windowLevel);
    spaces.push_back(entry.space);
  }
  // All levels are set before one call shows every remembered space.
  const std::int32_t showStatus = fn_.showSpaces(connection, spaces);
  logger().debug(QStringLiteral("Reasserted %1 lock screen space(s), show status %2").arg(prepared_.size()).arg(showStatus));
}

}  // namespace zazur::platform
