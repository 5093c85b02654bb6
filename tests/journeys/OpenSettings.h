#pragma once
// A running Zazur's settings window, opened as a user opens it without a
// status item: Zazur started again (from the applications menu).

#include "Rig.h"

#include <gtest/gtest.h>

#include <optional>

namespace zazur::journey {

// Starts Zazur, waits for its pill, starts it again and returns the settings
// window the running copy opens (none, with a failure noted, when it does not).
inline std::optional<XWindowInfo> startAndOpenSettings(Rig& rig) {
  rig.startZazur();
  if (!rig.waitForPixel({rig.display().size().width() / 2, 4}, Qt::black)) {
    ADD_FAILURE() << "the pill never showed";
    return std::nullopt;
  }
  Child& second = rig.startZazur();
  EXPECT_EQ(second.waitForExit(patience), 0) << "the second start did not end by itself";
  auto settings = rig.waitForWindow(QStringLiteral("Ajustes do Zazur"));
  if (!settings) ADD_FAILURE() << "a second start did not open the settings";
  return settings;
}

}  // namespace zazur::journey
