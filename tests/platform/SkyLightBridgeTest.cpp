/*
 * Runs the bridge against a simulated window server and checks both what prepare() returns and
 * what it leaves on the server. prepare() has the reader turn a widget into a window number and
 * level, creates a space at the layer's level, shows it and moves the window there. A success
 * leaves an entry in preparedSpaces(), and reassertSpaces() works from those entries alone. The
 * server counts calls, so the tests can also tell when the bridge should have stayed quiet.
 */
#include "platform/SimulatedWindowServer.h"
#include "platform/SkyLightBridge.h"

#include <gtest/gtest.h>

using namespace zazur::platform;

namespace {

// Windows are named by number; their level is number + 1000.
SkyLightBridge::WindowReader byNumber() {
  return [](const QWidget* w) {
    const auto n = std::int32_t(reinterpret_cast<std::intptr_t>(w));
    return SkyLightBridge::WindowIdentity{n, n + 1000};
  };
}
// The pointer only carries a number and must not be dereferenced, so it suits only a bridge built
// with byNumber(): window(5) reads back as number 5, level 1005.
QWidget* window(std::intptr_t n) { return reinterpret_cast<QWidget*>(n); }

constexpr auto above = LockScreenLayer::aboveLoginInterface;
constexpr auto below = LockScreenLayer::belowLoginInterface;

}  // namespace

// Without entry points handed in, the bridge finds none of its own here, yet every call on it
// still has a defined result.
TEST(SkyLightBridge, NothingResolvesHere) {
  SkyLightBridge bridge;
  EXPECT_FALSE(bridge.isAvailable());
  EXPECT_FALSE(bridge.prepare(nullptr, above));
  bridge.reassertSpaces();
  EXPECT_TRUE(bridge.preparedSpaces().empty());
  EXPECT_EQ(spaceLevel(above), 400);
  EXPECT_EQ(spaceLevel(below), 300);
  EXPECT_STREQ(name(below), "belowLoginInterface");
}

TEST(SkyLightBridge, Availability) {
  // One row per combination of present libraries and at most one missing function; an empty
  // `missing` means that nothing is taken away.
  const struct {
    bool skyLight, coreGraphics;
    QString missing;
    bool available;
  } rows[] = {
      {true, true, {}, true},
      {false, true, {}, false},  // Core Graphics alone is not enough
      {true, false, {}, false},
      {true, true, QStringLiteral("SLSSpaceSetAbsoluteLevel"), true},  // Core Graphics' level function stands in
      {true, true, QStringLiteral("SLSSetWindowLevel"), true},         // optional
      {true, true, QStringLiteral("SLSShowSpaces"), false},
      {true, true, QStringLiteral("CGSRemoveWindowsFromSpaces"), false},
  };
  for (const auto& r : rows) {
    // A new server for each row keeps the call count at zero until this row's bridge acts, and it
    // is set up before its entry points are taken.
    SimulatedWindowServer server;
    server.skyLightPresent = r.skyLight;
    server.coreGraphicsPresent = r.coreGraphics;
    if (!r.missing.isEmpty()) server.missing.insert(r.missing);
    SkyLightBridge bridge(server.entryPoints(), byNumber());
    EXPECT_EQ(bridge.isAvailable(), r.available) << r.skyLight << r.coreGraphics << r.missing.toStdString();
    if (!r.available) {
      EXPECT_FALSE(bridge.prepare(window(5), above));
      EXPECT_EQ(server.totalCalls(), 0);  // gives up before any call
    }
  }
}

TEST(SkyLightBridge, PrepareMovesTheWindowOffTheActiveSpace) {
  SimulatedWindowServer server;
  server.activeSpace = 1;
  server.orderFront(5);
  SkyLightBridge bridge(server.entryPoints(), byNumber());
  ASSERT_TRUE(bridge.prepare(window(5), above));
  ASSERT_EQ(bridge.preparedSpaces().size(), 1u);
  const auto entry = bridge.preparedSpaces()[0];
  // The server chooses the space's number, so that field is compared with itself; the check is on
  // the window, its level and the layer.
  EXPECT_EQ(entry, (SkyLightBridge::PreparedSpace{entry.space, 5, 1005, above}));
  // The window is on the new space alone: being added there is not enough, it also has to leave
  // space 1.
  EXPECT_EQ(server.spacesOf(5), std::set<std::uint64_t>{entry.space});
  EXPECT_EQ(server.spaces().at(entry.space).level, 400);
  EXPECT_TRUE(server.spaces().at(entry.space).shown);
  EXPECT_EQ(server.windowLevel(5), 1005);

  // The level through Core Graphics when SkyLight lacks it.
  SimulatedWindowServer cg;
  cg.missing = {QStringLiteral("SLSSpaceSetAbsoluteLevel"), QStringLiteral("SLSSetWindowLevel")};
  SkyLightBridge fallback(cg.entryPoints(), byNumber());
  ASSERT_TRUE(fallback.prepare(window(6), below));
  EXPECT_EQ(cg.calls(QStringLiteral("CGSSpaceSetAbsoluteLevel")), 1);
  EXPECT_EQ(cg.spaces().at(fallback.preparedSpaces()[0].space).level, 300);
  EXPECT_EQ(cg.windowLevel(6), std::nullopt);  // no window-level calls
  fallback.reassertSpaces();
  EXPECT_EQ(cg.calls(QStringLiteral("CGSSpaceSetAbsoluteLevel")), 2);
}

TEST(SkyLightBridge, ActiveSpaceRemovalIsSkippedForTheNewOrNoSpace) {
  // In the first round the new space is itself the active one, and removing the window from it
  // would undo the move. In the second the active space is 0, meaning there is none to leave.
  for (bool newIsActive : {true, false}) {
    SimulatedWindowServer server;
    server.nextSpaceBecomesActive = newIsActive;
    if (!newIsActive) server.activeSpace = 0;
    SkyLightBridge bridge(server.entryPoints(), byNumber());
    EXPECT_TRUE(bridge.prepare(window(5), above));
    EXPECT_EQ(server.calls(QStringLiteral("CGSRemoveWindowsFromSpaces")), 0);
    EXPECT_EQ(server.spacesOf(5).size(), 1u);
  }
}

TEST(SkyLightBridge, Failures) {
  {
    SimulatedWindowServer server;
    server.spaceCreationFails = true;
    SkyLightBridge bridge(server.entryPoints(), byNumber());
    EXPECT_FALSE(bridge.prepare(window(5), above));
    // Without a space there is nothing to set a level on or add a window to, so prepare() stops at
    // once.
    EXPECT_EQ(server.calls(QStringLiteral("SLSSpaceSetAbsoluteLevel")), 0);
    EXPECT_EQ(server.calls(QStringLiteral("CGSAddWindowsToSpaces")), 0);
    EXPECT_TRUE(bridge.preparedSpaces().empty());
  }
  {
    // A refused level still moves the window; nothing is remembered.
    SimulatedWindowServer server;
    server.levelStatus = -1;
    SkyLightBridge bridge(server.entryPoints(), byNumber());
    EXPECT_FALSE(bridge.prepare(window(5), above));
    // So a false from prepare() does not mean that the server is unchanged.
    EXPECT_EQ(server.spacesOf(5).size(), 1u);
    EXPECT_EQ(server.spaces().size(), 1u);  // the space stays behind
    EXPECT_TRUE(bridge.preparedSpaces().empty());
  }
  {
    // A failed show is only logged.
    SimulatedWindowServer server;
    server.showStatus = 1000;
    SkyLightBridge bridge(server.entryPoints(), byNumber());
    EXPECT_TRUE(bridge.prepare(window(5), above));
    EXPECT_EQ(bridge.preparedSpaces().size(), 1u);
  }
}

TEST(SkyLightBridge, OneEntryPerLayerAndPerWindow) {
  SimulatedWindowServer server;
  SkyLightBridge bridge(server.entryPoints(), byNumber());
  ASSERT_TRUE(bridge.prepare(window(1), above));
  ASSERT_TRUE(bridge.prepare(window(2), below));
  ASSERT_TRUE(bridge.prepare(window(3), above));  // replaces window 1's entry
  ASSERT_EQ(bridge.preparedSpaces().size(), 2u);
  // The replaced entry is dropped and the new one goes to the end, which moves window 2 to the
  // front.
  EXPECT_EQ(bridge.preparedSpaces()[0].windowNumber, 2);
  EXPECT_EQ(bridge.preparedSpaces()[1].windowNumber, 3);
  // Window 3's entry goes because the window is the same, window 2's because the layer is the
  // same.
  ASSERT_TRUE(bridge.prepare(window(3), below));  // same window, other layer: both old entries go
  ASSERT_EQ(bridge.preparedSpaces().size(), 1u);
  EXPECT_EQ(bridge.preparedSpaces()[0], (SkyLightBridge::PreparedSpace{bridge.preparedSpaces()[0].space, 3, 1003, below}));

  // Re-asserting touches only the remembered space and the recorded level.
  const auto space = bridge.preparedSpaces()[0].space;
  server.levelStatus = 0;
  // The four prepare() calls have already used these functions, so only the difference from here
  // on counts: one more level call, for the one entry left, and no new add.
  const int levelsBefore = server.calls(QStringLiteral("SLSSpaceSetAbsoluteLevel"));
  const int addsBefore = server.calls(QStringLiteral("CGSAddWindowsToSpaces"));
  bridge.reassertSpaces();
  EXPECT_EQ(server.calls(QStringLiteral("SLSSpaceSetAbsoluteLevel")), levelsBefore + 1);
  EXPECT_EQ(server.calls(QStringLiteral("CGSAddWindowsToSpaces")), addsBefore);
  EXPECT_EQ(server.spaces().at(space).level, 300);
  EXPECT_EQ(server.windowLevel(3), 1003);

  // Two bridges keep their own spaces.
  SkyLightBridge other(server.entryPoints(), byNumber());
  // The other bridge shares the server but has prepared nothing, so its re-assert must not make a
  // single call.
  const int before = server.totalCalls();
  other.reassertSpaces();
  EXPECT_EQ(server.totalCalls(), before);
}
