/*
 * Checks what the idle pill displays, which numbers map to an expanded page, and that an update
 * prompt appears once for each version.
 */
#include "core/notch/IdlePillPolicy.h"

#include <gtest/gtest.h>

using namespace zazur;
using C = IdlePillContent;

TEST(IdlePillPolicy, ActiveContentTable) {
  struct Row {
    C choice;
    bool music, overlay, weather, ai;
    C content;
  };
  // Music or an overlay always wins. Otherwise the chosen content needs its own data: missing
  // weather gives nothing, even when the other kind is available.
  const Row rows[] = {
      {C::weather, false, false, true, true, C::weather}, {C::weather, false, false, false, true, C::nothing},
      {C::aiUsage, false, false, true, true, C::aiUsage}, {C::aiUsage, false, false, true, false, C::nothing},
      {C::weather, true, false, true, true, C::nothing},  {C::aiUsage, false, true, true, true, C::nothing},
      {C::nothing, false, false, true, true, C::nothing},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(IdlePillPolicy::activeContent(r.choice, r.music, r.overlay, r.weather, r.ai), r.content);
    EXPECT_EQ(IdlePillPolicy::shows(r.choice, r.music, r.overlay, r.weather, r.ai), r.content != C::nothing);
  }
  EXPECT_EQ(expandedPage(4), std::nullopt);
  EXPECT_EQ(expandedPage(3), ExpandedPage::tray);
}

TEST(UpdatePrompt, OffersEachVersionOncePerRun) {
  // The same object must be asked each time, because it remembers the version it has offered.
  UpdatePrompt prompt;
  EXPECT_TRUE(prompt.shouldShow(QStringLiteral("2.0")));
  EXPECT_FALSE(prompt.shouldShow(QStringLiteral("2.0")));
  EXPECT_TRUE(prompt.shouldShow(QStringLiteral("2.1")));
}
