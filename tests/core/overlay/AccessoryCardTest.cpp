/*
 * Covers what happens when an accessory connects or reports: whether the following output switch
 * is suppressed, whether a large card is shown, and what the card contains. The handoff keeps
 * state between calls, so its events must be given in time order. The card rule and the card
 * content depend only on their arguments.
 */
#include "core/overlay/AccessoryCard.h"

#include <gtest/gtest.h>

using namespace zazur;
using E = OverlayEvent;

namespace {
const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'767'225'600, Qt::UTC);
QDateTime at(double s) { return t0.addMSecs(qint64(s * 1000)); }
// Levels come in the order left, right, case, then the single battery of a headset without
// separate sides; an empty value means no reading.
E::AirPods airPods(const char* name, std::optional<int> l, std::optional<int> r, std::optional<int> c,
                   std::optional<int> single = {}) {
  return {{QString::fromUtf8(name), l, r, c, single, HeadphoneModel::airPodsPro}};
}
E::AudioOutput output(const char* name) { return {QString::fromUtf8(name), QStringLiteral("airpodspro")}; }
}  // namespace

// An AirPods event records its name and time, and an output event with the same name is refused
// for the next 5 s. After the connection at 10 the refusal covers 14.9 but no longer 15.0.
TEST(HeadphoneHandoff, DropsTheOutputSwitchRightAfterAConnection) {
  HeadphoneHandoff h;
  EXPECT_TRUE(h.allows(output("AirPods de Ana"), at(1)));  // nothing recorded yet
  EXPECT_TRUE(h.allows(airPods("AirPods de Ana", 80, 80, 50), at(10)));
  // Only the matching name is held back; another device inside the window passes.
  EXPECT_TRUE(h.allows(output("Fones do Bia"), at(11)));
  EXPECT_FALSE(h.allows(output("AirPods de Ana"), at(12)));
  EXPECT_FALSE(h.allows(output("AirPods de Ana"), at(14.9)));
  EXPECT_TRUE(h.allows(output("AirPods de Ana"), at(15.0)));
  // Events that are not output switches pass even inside the window.
  EXPECT_TRUE(h.allows(E::Volume{0.5, false}, at(12)));
}

TEST(AccessoryCardRule, CardsOnlyForAccessoryEventsOnAnUntouchedNotch) {
  const OverlayEvent card[] = {airPods("A", 1, 1, 1), E::ListeningMode{ListeningMode::off, "A"},
                               E::Peripheral{{"M", PeripheralKind::mouse, 9, PeripheralBattery::Reason::low}}};
  const OverlayEvent plain[] = {output("A"), E::Battery{{50, false, false}}, E::Unlocked{}};
  for (auto style : allCases<AccessoryAlertStyle>())
    for (auto notch : {NotchOpenState::closed, NotchOpenState::autoPeek, NotchOpenState::openedByPerson}) {
      // A card needs a style other than compact and a notch the person has not opened; an
      // automatic peek does not block it.
      const bool expected = style != AccessoryAlertStyle::compact && notch != NotchOpenState::openedByPerson;
      for (const auto& e : card) EXPECT_EQ(AccessoryCardRule::showsCard(style, e, notch), expected);
      for (const auto& e : plain) EXPECT_FALSE(AccessoryCardRule::showsCard(style, e, notch));
    }
  // The pairs sit on both sides of each limit: red up to 14, yellow from 15 to 29, green from 30.
  const std::pair<int, BatteryRingColor> colors[] = {{0, BatteryRingColor::red},
                                                     {14, BatteryRingColor::red},
                                                     {15, BatteryRingColor::yellow},
                                                     {29, BatteryRingColor::yellow},
                                                     {30, BatteryRingColor::green}};
  for (auto [level, color] : colors) EXPECT_EQ(BatteryRing::color(level), color) << level;
}

TEST(AccessoryCardContent, MakeFromEvents) {
  using Rings = std::vector<BatteryRing>;
  struct Row {
    OverlayEvent event;
    Rings rings, bars;
  };
  // Rings keep each side apart, while bars merge both sides into one entry holding the lower
  // level, so 80 and 60 give 60. A missing side is left out, and a single battery replaces the
  // sides in both lists. Without any level a card is still made, with empty lists.
  const Row rows[] = {
      {airPods("A", 80, 60, 40), {{"E", 80}, {"D", 60}, {"Estojo", 40}}, {{"Fones", 60}, {"Estojo", 40}}},
      {airPods("A", {}, 55, {}), {{"D", 55}}, {{"Fones", 55}}},
      {airPods("A", {}, {}, 20, 70), {{"Bateria", 70}, {"Estojo", 20}}, {{"Bateria", 70}, {"Estojo", 20}}},
      {airPods("A", {}, {}, 90), {{"Estojo", 90}}, {{"Estojo", 90}}},
      {airPods("A", {}, {}, {}), {}, {}},
  };
  for (const auto& r : rows) {
    const auto c = AccessoryCardContent::make(r.event);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->rings, r.rings);
    EXPECT_EQ(c->bars, r.bars);
    EXPECT_EQ(c->subtitle, QStringLiteral("Conectado"));
    EXPECT_EQ(c->symbolName, QStringLiteral("airpodspro"));
  }

  const auto low = AccessoryCardContent::make(
      E::Peripheral{{QStringLiteral("Magic Mouse"), PeripheralKind::mouse, 9, PeripheralBattery::Reason::low}});
  ASSERT_TRUE(low);
  // A peripheral has one battery, so the same entry appears as ring and bar, and the symbol is
  // given explicitly because the model is other.
  EXPECT_EQ(*low, AccessoryCardContent(QStringLiteral("Magic Mouse"), QStringLiteral("Bateria baixa"),
                                       HeadphoneModel::other, {{"Bateria", 9}}, {{"Bateria", 9}}, std::nullopt,
                                       QStringLiteral("magicmouse.fill")));

  const auto mode =
      AccessoryCardContent::make(E::ListeningMode{ListeningMode::transparency, QStringLiteral("Beats Fit Pro")});
  ASSERT_TRUE(mode);
  // No symbol is passed here, so the one checked below follows from the headphone model.
  EXPECT_EQ(*mode, AccessoryCardContent(QStringLiteral("Beats Fit Pro"), QStringLiteral("Transparência"),
                                        HeadphoneModel::beats, {}, {}, ListeningMode::transparency));
  EXPECT_EQ(mode->symbolName, QStringLiteral("beats.headphones"));

  // Events that are not about an accessory give no content at all, unlike a connection without
  // levels.
  EXPECT_FALSE(AccessoryCardContent::make(E::Volume{0.5, false}));
  EXPECT_FALSE(AccessoryCardContent::make(E::Unlocked{}));
}
