/*
 * Pins the rules that turn system readings into overlay alerts: the active focus mode, the
 * listening mode named by a log line, when a peripheral is worth announcing, and the phase of a
 * scroll event. The parsers and the phase mapping are called as plain functions on literal input.
 * The trackers and the gate remember earlier calls, so the order of calls inside their tests is
 * part of what is checked. Time is handed in as an offset from one fixed instant, so no test waits
 * on the clock.
 */
#include "core/overlay/FocusDatabaseParser.h"
#include "core/overlay/ListeningModeLog.h"
#include "core/overlay/PeripheralAlerts.h"
#include "core/overlay/ScrollPhase.h"

#include <gtest/gtest.h>

using namespace zazur;

namespace {
const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'767'225'600, Qt::UTC);
QDateTime at(double s) { return t0.addMSecs(qint64(s * 1000)); }
}  // namespace

// The search has to pass an element without records and then a record whose identifier is empty
// before it reaches the one that counts.
TEST(FocusDatabaseParser, TakesFirstNonEmptyIdentifierAcrossElements) {
  const QByteArray json = R"({"data":[{"other":1},
      {"storeAssertionRecords":[{"assertionDetails":{"assertionDetailsModeIdentifier":""}},
                                {"assertionDetails":{"assertionDetailsModeIdentifier":"com.apple.focus.work"}}]}]})";
  EXPECT_EQ(FocusDatabaseParser::activeModeIdentifier(json), QStringLiteral("com.apple.focus.work"));
}

// The reader returns an optional inside an optional. The outer one is empty when the input could
// not be read; the inner one is empty when it was read and no focus is active.
TEST(FocusDatabaseParser, NoFocusAndUnparsableAreToldApart) {
  // A wrong type below a readable top-level object, such as a string for "data" or a number for a
  // record, still means no focus.
  for (const char* noFocus : {R"({"data":[]})", R"({})", R"({"data":"x"})", R"({"data":[{"storeAssertionRecords":[1]}]})"}) {
    auto r = FocusDatabaseParser::readActiveModeIdentifier(noFocus);
    ASSERT_TRUE(r.has_value()) << noFocus;
    EXPECT_FALSE(r->has_value()) << noFocus;
  }
  // Valid JSON is not enough: "[1,2]" parses, but its top level is an array, so it counts as
  // unreadable like the truncated text.
  for (const char* broken : {R"({"data":[{"storeAsse)", "", "[1,2]", "not json"}) {
    EXPECT_FALSE(FocusDatabaseParser::readActiveModeIdentifier(broken).has_value()) << broken;
    // The flat form folds both outcomes into nullopt, so callers that must tell them apart need
    // the nested one.
    EXPECT_EQ(FocusDatabaseParser::activeModeIdentifier(broken), std::nullopt);
  }
}

TEST(FocusDatabaseParser, ModeName) {
  const QByteArray json = R"({"data":[{"modeConfigurations":{
      "a":{"mode":{"name":"Trabalho"}}, "b":{"other":{}}, "c":{"mode":{"name":""}}}}]})";
  EXPECT_EQ(FocusDatabaseParser::modeName("a", json), QStringLiteral("Trabalho"));
  EXPECT_EQ(FocusDatabaseParser::modeName("b", json), std::nullopt);
  EXPECT_EQ(FocusDatabaseParser::modeName("c", json), std::nullopt);
  EXPECT_EQ(FocusDatabaseParser::modeName("z", json), std::nullopt);
  EXPECT_EQ(FocusDatabaseParser::modeName("a", "{broken"), std::nullopt);
}

TEST(ListeningModeLog, PredicateText) {
  // The length catches an accidental edit anywhere in the text, which the prefix check alone would
  // miss.
  EXPECT_EQ(ListeningModeLog::predicate.size(), 112);
  EXPECT_TRUE(ListeningModeLog::predicate.startsWith(QStringLiteral("subsystem == \"com.apple.bluetooth\" AND ")));
}

TEST(ListeningModeLog, ParsesLines) {
  struct Case {
    QString line;
    std::optional<ListeningMode> mode;
  };
  // The last occurrence in a line wins, so 1 followed by 4 gives adaptive. Digits are read up to
  // the first other character, so "3a" is 3. Values outside the known modes, a sign, non-ASCII
  // digits and a number too large to hold all give nullopt.
  const Case cases[] = {
      {QStringLiteral("bluetoothd: ListeningMode value 2 for device"), ListeningMode::noiseCancellation},
      {QStringLiteral("ListeningMode value 0"), std::nullopt},
      {QStringLiteral("ListeningMode value 5"), std::nullopt},
      {QStringLiteral("ListeningMode value -1"), std::nullopt},
      {QStringLiteral("ListeningMode value 1 then ListeningMode value 4"), ListeningMode::adaptive},
      {QStringLiteral("listeningmode value 2"), std::nullopt},
      {QStringLiteral("ListeningMode value 3a"), ListeningMode::transparency},
      {QStringLiteral("ListeningMode value "), std::nullopt},
      {QStringLiteral("ListeningMode value \u0663"), std::nullopt},  // an Arabic-Indic three
      {QStringLiteral("ListeningMode value 99999999999999999999"), std::nullopt},
      {QStringLiteral("nothing here"), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ListeningModeLog::mode(c.line), c.mode) << c.line.toStdString();
}

// A reading shortly after connecting is remembered but not announced. That is why the same mode at
// 10 s is already a repeat, while transparency at 11 s is news. A tracker that saw no connection
// announces its first reading.
TEST(ListeningModeTracker, WindowPrimesAndRepeatsAreDropped) {
  ListeningModeTracker t;
  t.connected(at(0));
  EXPECT_EQ(t.receive(ListeningMode::noiseCancellation, at(1)), std::nullopt);
  EXPECT_EQ(t.receive(ListeningMode::noiseCancellation, at(10)), std::nullopt);
  EXPECT_EQ(t.receive(ListeningMode::transparency, at(11)), ListeningMode::transparency);
  EXPECT_EQ(t.receive(ListeningMode::transparency, at(12)), std::nullopt);
  ListeningModeTracker fresh;
  EXPECT_EQ(fresh.receive(ListeningMode::off, at(0)), ListeningMode::off);
  t.connected(at(100));
  EXPECT_EQ(t.receive(ListeningMode::adaptive, at(99)), std::nullopt);  // a negative difference is inside
}

// "Keyboard with Trackpad" contains both words and must come out as a trackpad, so the order of
// the checks matters. The internal keyboard is left out although its name contains the same words.
TEST(PeripheralAlerts, IdentifiesKinds) {
  EXPECT_EQ(identifyPeripheral(QStringLiteral("Magic MOUSE")), PeripheralKind::mouse);
  EXPECT_EQ(identifyPeripheral(QStringLiteral("Magic Keyboard")), PeripheralKind::keyboard);
  EXPECT_EQ(identifyPeripheral(QStringLiteral("Teclado da Ana")), PeripheralKind::keyboard);
  EXPECT_EQ(identifyPeripheral(QStringLiteral("Internal Keyboard/Trackpad")), std::nullopt);
  EXPECT_EQ(identifyPeripheral(QStringLiteral("Keyboard with Trackpad")), PeripheralKind::trackpad);
  EXPECT_EQ(identifyPeripheral(QString()), std::nullopt);
}

TEST(PeripheralAlerts, LowBatteryTrackerSequence) {
  LowBatteryTracker t;
  // 18 warns once, and 9 warns again at a lower level. After climbing through 12 to 15 the lower
  // warning is armed again, so the next 9 warns, and after 30 so is the upper one, which makes 19
  // warn.
  const std::pair<int, bool> steps[] = {{50, false}, {18, true}, {15, false}, {9, true}, {12, false},
                                        {15, false}, {9, true},  {30, false}, {19, true}};
  for (auto [level, warns] : steps) EXPECT_EQ(t.record("k", level), warns) << level;
  LowBatteryTracker u;
  EXPECT_TRUE(u.record("m", 5));
  EXPECT_FALSE(u.record("m", 8));
  // The tracker stores the level it warned at, not the reading: a first reading of 5 stores 10,
  // which keeps 8 quiet.
  EXPECT_EQ(u.warned.at("m"), 10);
}

TEST(PeripheralAlerts, GateAndCombinedRule) {
  PeripheralConnectGate g;
  EXPECT_TRUE(g.allows("a", at(0)));
  EXPECT_FALSE(g.allows("a", at(9)));
  // The refusal at 9 s must not restart the wait. Ten seconds are counted from the announcement at
  // 0 s.
  EXPECT_TRUE(g.allows("a", at(10)));
  g.didWake(at(100));
  EXPECT_FALSE(g.allows("b", at(129)));
  // A refusal during the 30 s after waking leaves no record. Otherwise the attempt at 129 s would
  // also block the one at 130 s.
  EXPECT_FALSE(g.lastAnnounced.contains("b"));
  EXPECT_TRUE(g.allows("b", at(130)));

  PeripheralAlerts alerts;
  // A low battery takes precedence over the plain connection notice, and the gate records that
  // announcement too, so reconnecting at 5 s says nothing.
  EXPECT_EQ(alerts.connected("k", 15, at(0)), PeripheralBattery::Reason::low);
  EXPECT_TRUE(alerts.gate.lastAnnounced.contains("k"));
  EXPECT_EQ(alerts.connected("k", 15, at(5)), std::nullopt);
  EXPECT_EQ(alerts.connected("m", 80, at(5)), PeripheralBattery::Reason::connected);
}

// Momentum wins over whatever gesture phase comes with it. A possible begin already counts as
// began, a cancel counts as ended, and a resting finger gives no phase.
TEST(ScrollPhase, Order) {
  using namespace scroll_phase_bits;
  EXPECT_EQ(scrollPhase(began, changed), ScrollPhase::momentum);
  EXPECT_EQ(scrollPhase(mayBegin, 0), ScrollPhase::began);
  EXPECT_EQ(scrollPhase(changed, 0), ScrollPhase::changed);
  EXPECT_EQ(scrollPhase(cancelled, 0), ScrollPhase::ended);
  EXPECT_EQ(scrollPhase(0, 0), ScrollPhase::none);
  EXPECT_EQ(scrollPhase(stationary, 0), ScrollPhase::none);
}
