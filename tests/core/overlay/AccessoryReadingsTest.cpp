/*
 * Checks how raw accessory and power values become the tones, texts, models and symbols shown to
 * the user. Battery levels are normalized and summarized, headphones are identified from a product
 * number, a name or an output symbol, and raw values are mapped to enums. Input that is not
 * recognized gives an empty optional or the other model, depending on the function.
 */
#include "core/overlay/AccessoryReadings.h"
#include "core/overlay/PowerStatus.h"

#include <gtest/gtest.h>

using namespace zazur;

TEST(PowerStatus, ToneFollowsAdapterThenLevel) {
  // The fields are percentage, charging and plugged. Being plugged in outranks the level, so 5
  // percent shows as charging, while the charging flag alone leaves 50 percent at normal. On
  // battery, low ends at 10 and medium at 20.
  const std::tuple<int, bool, bool, BatteryTone> rows[] = {
      {10, false, false, BatteryTone::low},      {11, false, false, BatteryTone::medium},
      {20, false, false, BatteryTone::medium},   {21, false, false, BatteryTone::normal},
      {5, false, true, BatteryTone::charging},   {100, false, true, BatteryTone::charging},
      {50, true, false, BatteryTone::normal},
  };
  for (auto [percentage, charging, plugged, tone] : rows)
    EXPECT_EQ((PowerStatus{percentage, charging, plugged}.tone()), tone) << percentage << " plugged " << plugged;
}

TEST(AirPodsBattery, SummaryDetailAndNormalizing) {
  AirPodsBattery b{QStringLiteral("AirPods"), 80, 60, 10, {}, HeadphoneModel::airPods};
  // The summary is the lower of the two sides; the case at 10 is ignored, though it is lower
  // still.
  EXPECT_EQ(b.summaryLevel(), 60);
  b = {QStringLiteral("AirPods"), 80, 75, 40, {}, HeadphoneModel::airPods};
  EXPECT_EQ(b.detailText(), QStringLiteral("E 80% \u00B7 D 75% \u00B7 Estojo 40%"));
  b = {QStringLiteral("AirPods"), {}, {}, 40, {}, HeadphoneModel::airPods};
  // A case level alone gives no summary, yet it counts as a reading and appears in the detail
  // text.
  EXPECT_EQ(b.summaryLevel(), std::nullopt);
  EXPECT_TRUE(b.hasAnyReading());
  EXPECT_EQ(b.detailText(), QStringLiteral("Estojo 40%"));
  b = {QStringLiteral("Beats Solo"), {}, {}, 20, 80, HeadphoneModel::beats};
  // With a single battery the detail is just that level, and the case at 20 is left out.
  EXPECT_EQ(b.detailText(), QStringLiteral("80%"));
  EXPECT_EQ(b.summaryLevel(), 80);
  b = {QStringLiteral("Fones"), {}, {}, {}, {}, HeadphoneModel::other};
  EXPECT_FALSE(b.hasAnyReading());
  // With nothing to report, the detail falls back to the device name.
  EXPECT_EQ(b.detailText(), QStringLiteral("Fones"));

  // Valid levels run from 1 to 100. Zero is treated as no reading, not as an empty battery.
  EXPECT_EQ(AirPodsBattery::normalizedLevel(0), std::nullopt);
  EXPECT_EQ(AirPodsBattery::normalizedLevel(101), std::nullopt);
  EXPECT_EQ(AirPodsBattery::normalizedLevel(-3), std::nullopt);
  EXPECT_EQ(AirPodsBattery::normalizedLevel(std::nullopt), std::nullopt);
  EXPECT_EQ(AirPodsBattery::normalizedLevel(1), 1);
  EXPECT_EQ(AirPodsBattery::normalizedLevel(100), 100);
}

TEST(HeadphoneModel, IdentifyByProductIDThenName) {
  // Pins the size of the product table, so adding or removing an entry means updating this number.
  EXPECT_EQ(headphoneProductIDs().size(), 22u);
  // A known product number wins even against a contradicting name; an unknown one such as 0x9999
  // falls back to the name. Names match without regard to case, and AirPods is preferred when
  // Beats is also mentioned. The generation needs a space before its number, so "AirPods3" is only
  // plain AirPods.
  const std::tuple<std::optional<int>, const char*, HeadphoneModel> rows[] = {
      {0x2014, "Beats de Ana", HeadphoneModel::airPodsPro},
      {0x9999, "AirPods Pro de Ana", HeadphoneModel::airPodsPro},
      {{}, "AIRPODS MAX", HeadphoneModel::airPodsMax},
      {{}, "AirPods e Beats", HeadphoneModel::airPods},
      {{}, "AirPods 3ª geração", HeadphoneModel::airPods3},
      {{}, "AirPods3", HeadphoneModel::airPods},
      {{}, "AirPods 4", HeadphoneModel::airPods4},
      {{}, "Powerbeats", HeadphoneModel::beats},
      {{}, "", HeadphoneModel::other},
      {0x2012, "", HeadphoneModel::beats},
  };
  for (const auto& [id, name, model] : rows)
    EXPECT_EQ(identifyHeadphone(id, QString::fromUtf8(name)), model) << name;
}

TEST(HeadphoneModel, ForOutputDevice) {
  // The symbol is the first clue: a computer symbol means no headphones, and a known AirPods
  // symbol names the model whatever the device is called. The generic headphones symbol leaves the
  // choice to the name. An unknown AirPods variant with no clue in its name becomes other.
  const std::tuple<const char*, const char*, std::optional<HeadphoneModel>> rows[] = {
      {"Alto-falantes do MacBook Pro", "laptopcomputer", std::nullopt},
      {"Meus fones", "airpods.gen3", HeadphoneModel::airPods3},
      {"Meus fones", "airpods", HeadphoneModel::airPods},
      {"Beats Studio", "headphones", HeadphoneModel::beats},
      {"Headset", "headphones", HeadphoneModel::other},
      {"Meus fones", "airpods.unknown", HeadphoneModel::other},
  };
  for (const auto& [name, symbol, model] : rows)
    EXPECT_EQ(headphoneForOutput(QString::fromUtf8(name), QString::fromUtf8(symbol)), model) << name << " " << symbol;
}

TEST(ListeningModeAndPeripheral, RawValuesAndTexts) {
  // 0 and 5 lie outside the accepted raw values and give no mode.
  EXPECT_EQ(listeningMode(0), std::nullopt);
  EXPECT_EQ(listeningMode(5), std::nullopt);
  EXPECT_EQ(listeningMode(3), ListeningMode::transparency);
  EXPECT_EQ(title(ListeningMode::transparency), QStringLiteral("Transparência"));
  EXPECT_EQ(symbolName(ListeningMode::adaptive), QStringLiteral("circle.lefthalf.filled"));
  EXPECT_EQ(fromRaw<PeripheralKind>(QStringLiteral("trackpad")), PeripheralKind::trackpad);
  // Raw names must match exactly, so the capital letter makes this one unknown.
  EXPECT_EQ(fromRaw<PeripheralKind>(QStringLiteral("Mouse")), std::nullopt);
  EXPECT_EQ(fromRaw<HeadphoneModel>(QStringLiteral("airpods")), std::nullopt);
  EXPECT_EQ(symbolName(PeripheralKind::trackpad), QStringLiteral("rectangle.and.hand.point.up.left.fill"));
}
