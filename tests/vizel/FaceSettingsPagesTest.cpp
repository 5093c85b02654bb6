// The rules of the face-unlock settings window, driven on its page models
// over in-memory credentials and faces.

#include "VizelFaceID/settings/FaceSettingsPages.h"
#include "VizelFaceID/settings/FaceSettingsWindow.h"
#include "VizelFaceID/settings/SettingsMetrics.h"
#include "VizelFaceID/settings/SimulatedFaceServices.h"

#include "platform/UserDefaults.h"
#include "support/TempHome.h"

#include <QAbstractButton>
#include <QLabel>
#include <QApplication>
#include <QCoreApplication>
#include <QSlider>
#include <QWheelEvent>
#include <QSignalSpy>

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

using namespace vizel;

namespace {

// Handling one event can post another, such as a queued signal that leads to a repaint, so the
// queue is run four times. It does not wait for time to pass; work that finishes later needs
// waitUntil().
void pump() {
  for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
}

const QString loosen = QStringLiteral("deixar o reconhecimento facial menos rigoroso");

// The members depend on those above them: the settings use the defaults, the roster holds the
// address of the credentials, and the environment is built from the settings, credentials, roster
// and host. Keep this order, since C++ destroys members in reverse. The host callbacks capture
// this, so a fixture must stay where it was built.
struct Fixture {
  zazur::platform::InMemoryUserDefaults defaults;
  VizelSettings settings{defaults};
  SimulatedFaceCredentials credentials;
  SimulatedFaceRoster roster{&credentials};
  FaceUnlockHost host;
  std::unique_ptr<FaceSettingsEnvironment> env;
  bool onboarding = false;
  std::vector<QString> started;
  std::vector<CameraDevice> cameras{{QStringLiteral("a"), QStringLiteral("Câmera A")},
                                    {QStringLiteral("b"), QStringLiteral("Câmera B")}};

  Fixture() {
    settings.setHasCompletedOnboarding(true);
    // A plain field write changes the state without a notification; setUnlocked() is the way to
    // make pages hear of it.
    credentials.unlocked = true;
    // Prompts stay open until a test calls answer(), which lets it look at the state between the
    // question and the reply.
    credentials.answerAtOnce = false;
    host.isOnboardingShown = [this] { return onboarding; };
    host.embedderModelIdentifier = [] { return QStringLiteral("arcface-fr_feature-v1"); };
    host.startPasswordOnly = [this] { started.push_back(QStringLiteral("password")); };
    host.startEnrollmentOnly = [this] { started.push_back(QStringLiteral("enroll")); };
    host.startAddIdentity = [this] { started.push_back(QStringLiteral("add")); };
    host.startRecapture = [this](const FaceIdentity& f) { started.push_back(QStringLiteral("again ") + f.name); };
    host.cameras = [this] { return cameras; };
    host.screens = [] {
      zazur::platform::Screen lg;
      lg.displayID = 7;
      lg.name = QStringLiteral("Monitor LG");
      zazur::platform::Screen unnumbered;  // left out of the menu
      unnumbered.name = QStringLiteral("Sem número");
      return std::vector<zazur::platform::Screen>{lg, unnumbered};
    };
    host.inputMonitoringAccess = [] { return InputMonitoringAccess::granted; };
    // Built last, once the host's callbacks are filled in. Tests that replace a callback later do
    // so through env->host().
    env = std::make_unique<FaceSettingsEnvironment>(settings, credentials, roster, host);
  }
};

}  // namespace

TEST(FaceSettingsTabs, VisibleTabsAndRawValues) {
  auto six = visibleTabs(false);
  ASSERT_EQ(six.size(), 6u);
  EXPECT_EQ(six.front(), SettingsTab::general);
  EXPECT_EQ(six.back(), SettingsTab::about);
  auto seven = visibleTabs(true);
  ASSERT_EQ(seven.size(), 7u);
  EXPECT_EQ(seven.back(), SettingsTab::debugFaceLab);
  // The raw value is the enumerator's spelling. Neither the title shown to the user nor a
  // different capital letter is accepted.
  EXPECT_EQ(settingsTabFromRaw(QStringLiteral("debugFaceLab")), SettingsTab::debugFaceLab);
  EXPECT_FALSE(settingsTabFromRaw(QStringLiteral("Geral")));
  EXPECT_FALSE(settingsTabFromRaw(QStringLiteral("General")));
}

// A swipe counts when its summed horizontal movement reaches 36 and is more than 1.5 times the
// vertical one. With 36 across, 23 down gives 34.5 and passes, while 24 down gives exactly 36 and
// does not.
TEST(FaceSettingsTabs, SwipeThresholds) {
  struct Case {
    std::vector<std::pair<double, double>> events;
    std::optional<SwipeDirection> expected;
    int firesAt;
  };
  const std::vector<Case> cases{
      {{{20, 5}, {20, 5}}, SwipeDirection::right, 1},  // 40 against 10, at the second event
      {{{-36, 23}}, SwipeDirection::left, 0},           // 36 > 34.5
      {{{-36, 24}}, std::nullopt, -1},                  // 36 is not more than 36
      {{{36, 0}}, SwipeDirection::right, 0},
      {{{35.9, 0}}, std::nullopt, -1},
  };
  // The first argument of handle() marks the start of a gesture, so it is true for the first event
  // only and the movements after it add up. An index of -1 means that nothing fired.
  for (const auto& c : cases) {
    TabSwipeRecognizer r;
    std::optional<SwipeDirection> fired;
    int at = -1;
    for (std::size_t i = 0; i < c.events.size(); ++i)
      if (auto d = r.handle(i == 0, c.events[i].first, c.events[i].second)) {
        fired = d;
        at = int(i);
      }
    EXPECT_EQ(fired, c.expected);
    EXPECT_EQ(at, c.firesAt);
  }
  // One move per gesture; a new gesture starts afresh; a notched wheel never moves.
  TabSwipeRecognizer r;
  EXPECT_TRUE(r.handle(true, 40, 0));
  EXPECT_FALSE(r.handle(false, 80, 0));
  EXPECT_TRUE(r.handle(true, -40, 0));
  EXPECT_FALSE(r.handle(true, 400, 0, false));

  // Without phases (X11) a quiet gap begins the next gesture: every swipe
  // moves once, not only the window's first.
  TabSwipeRecognizer x11;
  // Six events of -12 reach -36 at the third one; the other three bring the sum to -72 and must
  // not move again. The start flag stays false throughout, so time alone separates the gestures.
  double t = 10;
  for (int gesture = 0; gesture < 3; ++gesture) {
    SCOPED_TRACE(gesture);
    int moves = 0;
    for (int i = 0; i < 6; ++i, t += 0.016)
      if (x11.handle(false, -12, 0, true, t)) ++moves;
    EXPECT_EQ(moves, 1);
    // The loop has already added one 16 ms step, so the next gesture begins gestureGap plus 66 ms
    // after the last event, clearly past the limit.
    t += TabSwipeRecognizer::gestureGap + 0.05;
  }
}

// A wheel over a slider scrolls the page and never changes the setting (nor
// asks the owner); a notched wheel over the page swipes nothing.
TEST(FaceSettingsWindowTest, TheWheelOverASliderScrollsInsteadOfChangingTheSetting) {
  Fixture f;
  zazur::ManualClock clock;
  FaceSettingsWindow window(*f.env, std::nullopt, clock);
  window.select(SettingsTab::recognition);
  pump();
  const auto sliders = window.findChildren<QSlider*>();
  ASSERT_FALSE(sliders.empty());
  const auto before = f.settings.matchThreshold().value();
  // The prompt count is kept as well as the value, because a change that waits for the owner would
  // leave the stored setting untouched and go unnoticed otherwise.
  const auto prompts = f.credentials.reasons.size();
  for (auto* slider : sliders) {
    const int value = slider->value();
    // Qt reports 120 for one wheel notch, so these are one notch up, one down and two up. The
    // empty pixel delta and the missing scroll phase make the events look like a notched mouse
    // wheel, not a touchpad.
    for (int notch : {120, -120, 240}) {
      QWheelEvent wheel(QPointF(5, 5), slider->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, notch), Qt::NoButton,
                        Qt::NoModifier, Qt::NoScrollPhase, false);
      // sendEvent() delivers before it returns, so the slider's value can be read right after the
      // loop.
      QApplication::sendEvent(slider, &wheel);
    }
    EXPECT_EQ(slider->value(), value);
  }
  pump();
  EXPECT_EQ(f.settings.matchThreshold().value(), before);
  EXPECT_EQ(f.credentials.reasons.size(), prompts);
  EXPECT_EQ(window.selection(), SettingsTab::recognition);
}

// A left swipe goes forward through the visible tabs and a right swipe goes back, with no
// wrapping. The flag decides whether the lab is the last tab; while it is hidden, the lab itself
// has no neighbour to return to.
TEST(FaceSettingsTabs, AdjacentTabStopsAtTheEnds) {
  EXPECT_FALSE(adjacentTab(SettingsTab::general, SwipeDirection::right, false));
  EXPECT_EQ(adjacentTab(SettingsTab::general, SwipeDirection::left, false), SettingsTab::yourFace);
  EXPECT_FALSE(adjacentTab(SettingsTab::about, SwipeDirection::left, false));
  EXPECT_EQ(adjacentTab(SettingsTab::about, SwipeDirection::left, true), SettingsTab::debugFaceLab);
  EXPECT_FALSE(adjacentTab(SettingsTab::debugFaceLab, SwipeDirection::right, false));
}

TEST(FaceSettingsKit, HoldToConfirmTiming) {
  // The times are passed in by the caller, so the test can jump to an instant without waiting.
  // Here the hold takes 3 seconds.
  HoldToConfirm hold(3);
  hold.press(0);
  EXPECT_FALSE(hold.tick(2.9));
  EXPECT_NEAR(hold.fill(1.5), 0.5, 1e-9);
  hold.release(2.9);  // early: no action, the fill drains in 0.18 s
  EXPECT_FALSE(hold.tick(10));
  // At release the fill was 2.9 / 3 = 0.9667. Half of the 0.18 s drain has passed, so half of that
  // is left.
  EXPECT_NEAR(hold.fill(2.9 + 0.09), 0.9667 / 2, 1e-3);
  EXPECT_EQ(hold.fill(2.9 + 0.18), 0);

  hold.press(20);
  EXPECT_TRUE(hold.tick(23));
  EXPECT_FALSE(hold.tick(24));  // held longer: once only
  EXPECT_FALSE(hold.tick(30));

  // Pressing again while draining grows from where the fill is, and still
  // needs the whole hold.
  HoldToConfirm again(3);
  again.press(0);
  again.release(1.5);
  again.press(1.59);
  // The first press reached 1.5 / 3 = 0.5 and drained for 0.09 s, which leaves 0.25. The visible
  // fill continues from there, but the 3 seconds are counted from the second press at 1.59.
  EXPECT_NEAR(again.fill(1.59), 0.25, 1e-9);
  EXPECT_FALSE(again.tick(1.59 + 2.99));
  EXPECT_TRUE(again.tick(1.59 + 3));

  // Moving more than 10 points cancels.
  HoldToConfirm moved(3);
  moved.press(0);
  // The straight distance of (10, 1) is about 10.05, yet the press survives, so the limit applies
  // to each axis separately and 10 itself is still within it.
  moved.moved(10, 1);
  EXPECT_TRUE(moved.isPressed());
  moved.moved(10.5, 1);
  // Five seconds would be long enough to confirm, so the answer is false only because the press
  // was cancelled.
  EXPECT_FALSE(moved.tick(5));
}

TEST(FaceSettingsKit, QualityBandsPercentagesAndStrip) {
  // The lower edge belongs to the better band: 0.4 is already fair and 0.5 already good. A sample
  // without a score gets its own band instead of counting as poor.
  EXPECT_EQ(qualityBand(0.39f), QualityBand::poor);
  EXPECT_EQ(qualityBand(0.4f), QualityBand::fair);
  EXPECT_EQ(qualityBand(0.49f), QualityBand::fair);
  EXPECT_EQ(qualityBand(0.5f), QualityBand::good);
  EXPECT_EQ(qualityBand(std::nullopt), QualityBand::unrated);

  // Makes scores well inside the good band (0.8) and the poor band (0.1), plus samples with no
  // score at all.
  auto samples = [](int good, int poor, int unrated = 0) {
    std::vector<std::optional<float>> v(std::size_t(good), 0.8f);
    v.insert(v.end(), std::size_t(poor), 0.1f);
    v.insert(v.end(), std::size_t(unrated), std::nullopt);
    return v;
  };
  // 16 good samples out of 18 are 88.9 %, shown as 89. In the same way 2 of 3 gives 67, and 1 poor
  // beside 3 unrated gives 3 of 4, or 75.
  EXPECT_EQ(CaptureQuality::of(samples(16, 2)).caption, QStringLiteral("Qualidade da captura • 89%"));
  EXPECT_EQ(CaptureQuality::of(samples(2, 1)).percentage, 67);
  EXPECT_EQ(CaptureQuality::of(samples(7, 1)).percentage, 88);  // 87.5 rounds up
  EXPECT_EQ(CaptureQuality::of(samples(0, 1, 3)).percentage, 75);  // unrated count as good
  EXPECT_EQ(CaptureQuality::of({}).caption, QStringLiteral("Nenhuma amostra capturada"));
  // Although unrated samples count as good beside rated ones, a set with no rating at all shows no
  // percentage, since 100 % would claim a quality nobody measured.
  EXPECT_EQ(CaptureQuality::of(samples(0, 0, 4)).caption, QStringLiteral("Qualidade da captura • não registrada"));

  // The strip widens with the number of samples up to 250. Up to 28 ticks keep their full 3.5
  // width; at 30 they have to get thinner to fit.
  EXPECT_EQ(qualityStripWidth(0), 0);
  EXPECT_EQ(qualityStripWidth(1), 3.5);
  EXPECT_EQ(qualityStripWidth(30), 250);
  EXPECT_LT(qualityTickWidth(30), 3.5);
  EXPECT_EQ(qualityTickWidth(28), 3.5);
}

// The first argument says whether the session is unlocked, the second whether an authentication is
// running. While one runs, its text replaces the locked text and the button is disabled, so a
// second prompt cannot be started from it.
TEST(FaceSettingsKit, SessionButtonStates) {
  EXPECT_EQ(SessionButtonState::of(false, false).text, QStringLiteral("Sessão travada"));
  EXPECT_EQ(SessionButtonState::of(false, true).text, QStringLiteral("Autenticando…"));
  EXPECT_FALSE(SessionButtonState::of(false, true).enabled);
  EXPECT_EQ(SessionButtonState::of(true, false).symbol, QStringLiteral("lock.open.fill"));
}

TEST(FaceSettingsGate, FollowsTheSessionNotificationAndShowsUnlockFailures) {
  Fixture f;
  f.credentials.unlocked = false;
  RecognitionPageModel page(*f.env);
  EXPECT_EQ(page.form().state, QStringLiteral("locked"));

  // An unlock elsewhere shows at once.
  QSignalSpy changed(&page, &FacePageModel::changed);
  f.credentials.setUnlocked(true);
  // The events are run before the page is checked, so that a notification delivered through the
  // queue has arrived.
  pump();
  EXPECT_GE(changed.count(), 1);
  EXPECT_EQ(page.form().state, QStringLiteral("unlocked"));
  f.credentials.setUnlocked(false);
  pump();
  EXPECT_EQ(page.form().state, QStringLiteral("locked"));

  // A refused unlock from the page: the button is busy meanwhile, then the
  // failure text stands under it.
  page.unlock();
  // The form is kept in a variable of its own because the block found in it is read over several
  // statements, and what the block refers to must live that long.
  const auto busyForm = page.form();
  auto busy = busyForm.block(FaceBlock::Kind::emptyState);
  EXPECT_EQ(busy->buttonTitle, QStringLiteral("Autenticando…"));
  EXPECT_FALSE(busy->buttonEnabled);
  // Refusing the open prompt ends the busy state. The button must offer unlocking again, or the
  // owner could not retry.
  f.credentials.answer(false);
  const auto failedForm = page.form();
  auto failed = failedForm.block(FaceBlock::Kind::emptyState);
  EXPECT_EQ(failed->buttonTitle, QStringLiteral("Liberar a sessão"));
  EXPECT_EQ(failed->caption, QStringLiteral("A autenticação foi cancelada ou falhou."));
  EXPECT_EQ(f.credentials.reasons.back(), QStringLiteral("configurar ou usar o Face ID"));
}

TEST(FaceSettingsRecognition, NearestLevels) {
  using R = RecognitionPageModel;
  // The strict level is 0.68, only 0.02 from 0.66, while the middle level, 0.63, is 0.03 away.
  EXPECT_EQ(R::nearestLevel(R::thresholds, 0.66f), 2);
  EXPECT_EQ(R::nearestLevel(R::faceWidths, 0.21f), 1);
  EXPECT_EQ(R::nearestLevel(R::faceWidths, 0.17f), 1);  // a tie goes to the earlier level
  EXPECT_EQ(R::levelFromSliderIndex(1.5), 2);
  // An index outside the slider falls back to the middle level; it is not clamped to the nearest
  // end. So neither 7 nor -1 can select the loosest or the strictest setting by accident.
  EXPECT_EQ(R::levelFromSliderIndex(7), 1);
  EXPECT_EQ(R::levelFromSliderIndex(-1), 1);
}

TEST(FaceSettingsRecognition, LooseningAsksTighteningWritesAtOnce) {
  Fixture f;
  RecognitionPageModel page(*f.env);
  // Builds a new form on each call, so the index reflects the stored setting and not what an
  // earlier form showed.
  auto index = [&](const char* title) {
    const auto form = page.form();
    return form.row(QString::fromUtf8(title))->index;
  };
  EXPECT_EQ(index("Nível de semelhança"), 2);  // 0.66 shows as the strict level

  // One change made through the page: what to do, whether it must ask the owner, and a check that
  // the new value has reached the settings.
  struct Step {
    std::function<void()> act;
    bool asks;
    std::function<bool()> stored;  // after an approved prompt
  };
  // The steps share one page and build on each other, so their order matters. Moving the threshold
  // from 0.66 to 0.63 is looser and asks; going from 0.63 to 0.68 is stricter and does not. For
  // distance, a smaller minimum width is the looser direction: 0.23 is written at once, 0.15 only
  // after approval.
  const std::vector<Step> steps{
      {[&] { page.setMatchLevel(1); }, true, [&] { return f.settings.matchThreshold().value() == 0.63f; }},
      {[&] { page.setMatchLevel(2); }, false, [&] { return f.settings.matchThreshold().value() == 0.68f; }},
      {[&] { page.setDistanceLevel(0); }, false, [&] { return f.settings.minimumFaceWidth().value() == 0.23f; }},
      {[&] { page.setDistanceLevel(2); }, true, [&] { return f.settings.minimumFaceWidth().value() == 0.15f; }},
      {[&] { page.setLivenessEnabled(false); }, true, [&] { return !f.settings.livenessChecksEnabled().value(); }},
      {[&] { page.setLivenessEnabled(true); }, false, [&] { return f.settings.livenessChecksEnabled().value(); }},
      {[&] { page.setLivenessMode(LivenessMode::heavy); }, false,
       [&] { return f.settings.livenessMode().value() == LivenessMode::heavy; }},
      {[&] { page.setLivenessMode(LivenessMode::light); }, true,
       [&] { return f.settings.livenessMode().value() == LivenessMode::light; }},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    const auto prompts = f.credentials.reasons.size();
    steps[i].act();
    // Counts only the prompts of this step. It is an ASSERT because the code below answers a
    // prompt, which makes no sense unless one was opened.
    ASSERT_EQ(f.credentials.reasons.size() - prompts, steps[i].asks ? 1u : 0u);
    if (steps[i].asks) {
      // While the prompt is open the old value must still be in force; a page that wrote first and
      // asked later would fail here.
      EXPECT_FALSE(steps[i].stored());
      EXPECT_EQ(f.credentials.reasons.back(), loosen);
      f.credentials.answer(true);
    }
    EXPECT_TRUE(steps[i].stored());
  }

  // A refusal writes nothing, and the slider shows the stored level again.
  page.setMatchLevel(0);
  f.credentials.answer(false);
  EXPECT_EQ(f.settings.matchThreshold().value(), 0.68f);
  EXPECT_EQ(index("Nível de semelhança"), 2);
  // Liveness off greys the rigor row.
  page.setLivenessEnabled(false);
  f.credentials.answer(true);
  EXPECT_FALSE(page.form().row(QStringLiteral("Rigor"))->enabled);
}

TEST(FaceSettingsRecognition, AStaleConfirmationNeverWritesTheLooserValue) {
  Fixture f;
  RecognitionPageModel page(*f.env);
  page.setMatchLevel(0);  // asks: 0.66 → 0.58
  page.setMatchLevel(2);  // tightens at once: 0.68, and supersedes the prompt
  EXPECT_EQ(f.settings.matchThreshold().value(), 0.68f);
  // This approves the old request for 0.58. Carrying it out now would undo the stricter 0.68
  // chosen in the meantime.
  f.credentials.answer(true);
  EXPECT_EQ(f.settings.matchThreshold().value(), 0.68f);

  // The setting moved elsewhere while the owner was asked.
  page.setDistanceLevel(2);  // asks: 0.21 → 0.15
  // Written straight to the settings, so the page has made no newer request that could replace its
  // prompt. The approval must still be dropped, because the value is no longer the 0.21 the owner
  // was asked about.
  f.settings.setMinimumFaceWidth(0.30f);
  f.credentials.answer(true);
  EXPECT_EQ(f.settings.minimumFaceWidth().value(), 0.30f);
}

// The owner answers after the asking page is gone (another tab, the window
// closed): nothing touches the page, and the approved change is stored.
TEST(FaceSettingsKit, AnOwnerAnswerAfterItsPageIsGoneStillStoresTheChange) {
  // Each case makes a page, starts a change that needs approval, and hands the page back with the
  // prompt still open. The second function looks only at the fixture, since the page no longer
  // exists when it runs.
  struct Case {
    const char* name;
    std::function<std::unique_ptr<FacePageModel>(Fixture&)> ask;
    std::function<bool(Fixture&)> stored;
  };
  const std::vector<Case> cases{
      {"match level",
       [](Fixture& f) {
         auto page = std::make_unique<RecognitionPageModel>(*f.env);
         page->setMatchLevel(0);
         return std::unique_ptr<FacePageModel>(std::move(page));
       },
       [](Fixture& f) { return f.settings.matchThreshold().value() == 0.58f; }},
      {"face distance",
       [](Fixture& f) {
         auto page = std::make_unique<RecognitionPageModel>(*f.env);
         page->setDistanceLevel(2);
         return std::unique_ptr<FacePageModel>(std::move(page));
       },
       [](Fixture& f) { return f.settings.minimumFaceWidth().value() == 0.15f; }},
      {"unlock camera",
       [](Fixture& f) {
         auto page = std::make_unique<CameraPageModel>(*f.env);
         // Entry 0 of the menu is the system default, so the cameras start at 1 and entry 2 is the
         // one with identifier "b".
         page->form().row(QStringLiteral("Tela externa"))->onChoose(2);
         return std::unique_ptr<FacePageModel>(std::move(page));
       },
       [](Fixture& f) { return f.settings.externalDisplayCameraID().value() == QStringLiteral("b"); }},
      {"re-lock interval",
       [](Fixture& f) {
         auto page = std::make_unique<PasswordPageModel>(*f.env);
         page->setAutoLockIndex(3);
         return std::unique_ptr<FacePageModel>(std::move(page));
       },
       [](Fixture& f) { return f.settings.autoLockInterval().value() == AutoLockInterval::never; }},
      {"face switched on",
       [](Fixture& f) {
         // The face starts switched off, with the same model identifier that the host reports.
         // Switching it on is the looser direction, so it asks.
         f.roster.faces = {SimulatedFaceRoster::face(QStringLiteral("Ana"), {0.7f}, QStringLiteral("arcface-fr_feature-v1"), false)};
         auto page = std::make_unique<YourFacePageModel>(*f.env);
         page->setEnabled(f.roster.faces[0].id, true);
         return std::unique_ptr<FacePageModel>(std::move(page));
       },
       [](Fixture& f) { return f.roster.faces[0].isEnabled; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    auto page = c.ask(f);
    // Exactly one open prompt and nothing stored yet: without both, the check at the end would
    // prove nothing about the late answer.
    ASSERT_EQ(f.credentials.pendingPrompts.size(), 1u);
    ASSERT_FALSE(c.stored(f));
    // Destroys the page before the owner answers. The reply may therefore use the fixture's
    // settings and roster, which live on, but nothing owned by the page.
    page.reset();
    ASSERT_TRUE(f.credentials.answer(true));
    // Runs whatever the answer left in the event queue, so that a late delivery to the destroyed
    // page would show up here.
    pump();
    EXPECT_TRUE(c.stored(f));
  }
}

TEST(FaceSettingsGeneral, SwitchTriggersDisplayAndDetectionTime) {
  Fixture f;
  f.settings.setFaceUnlockEnabled(false);
  GeneralPageModel page(*f.env);
  auto form = page.form();
  // Switching face unlock on asks the owner; off is at once.
  form.row(QStringLiteral("Ativar Face ID"))->onToggle(true);
  // The switch was flipped, but nothing is stored until the owner has agreed.
  EXPECT_FALSE(f.settings.isFaceUnlockEnabled().value());
  f.credentials.answer(true);
  EXPECT_TRUE(f.settings.isFaceUnlockEnabled().value());
  page.form().row(QStringLiteral("Ativar Face ID"))->onToggle(false);
  EXPECT_FALSE(f.settings.isFaceUnlockEnabled().value());
  // With face unlock off the triggers have no effect, so their row is greyed.
  EXPECT_FALSE(page.form().row(QStringLiteral("Gatilhos"))->enabled);
  f.settings.setFaceUnlockEnabled(true);

  // The last trigger cannot be removed.
  f.settings.setUnlockTriggers({UnlockTrigger::onWake});
  // Takes the tile from a new form for each tap, so its action is based on the triggers stored at
  // that moment.
  auto tap = [&](int tile) { page.form().row(QStringLiteral("Gatilhos"))->tiles[std::size_t(tile)].action(); };
  tap(0);
  EXPECT_EQ(f.settings.unlockTriggers().value(), std::set{UnlockTrigger::onWake});
  // Tile 2 adds the space trigger, so there are two. Removing the wake trigger through tile 0 now
  // works, because one remains; the same tap was ignored above.
  tap(2);
  tap(0);
  EXPECT_EQ(f.settings.unlockTriggers().value(), std::set{UnlockTrigger::onSpace});

  // Display choice and its label.
  const auto displayForm = page.form();
  auto display = displayForm.row(QStringLiteral("Mostrar em"));
  EXPECT_EQ(display->menuLabel, QStringLiteral("Tela principal"));
  EXPECT_EQ(display->menuItems, (QStringList{QStringLiteral("Tela principal"), QStringLiteral("Monitor LG")}));
  display->onChoose(1);
  // The screen's number is stored as text, and its name is stored beside it, which lets the label
  // name the screen later when it is not connected.
  EXPECT_EQ(f.settings.preferredDisplayID().value(), QStringLiteral("7"));
  EXPECT_EQ(page.form().row(QStringLiteral("Mostrar em"))->menuLabel, QStringLiteral("Monitor LG"));
  const std::vector<NamedScreen> none;
  // With no screens connected the label falls back on the stored name, and without a name on a
  // general text, so a chosen screen is never shown as the main one.
  EXPECT_EQ(GeneralPageModel::displayLabel(QStringLiteral("7"), QStringLiteral("Monitor LG"), none),
            QStringLiteral("Monitor LG (desconectada)"));
  EXPECT_EQ(GeneralPageModel::displayLabel(QStringLiteral("7"), std::nullopt, none),
            QStringLiteral("Tela escolhida (desconectada)"));
  page.form().row(QStringLiteral("Mostrar em"))->onChoose(0);
  // Going back to the main screen clears the number and the name together; a name left behind
  // would belong to no chosen screen.
  EXPECT_FALSE(f.settings.preferredDisplayID().value());
  EXPECT_FALSE(f.settings.preferredDisplayName().value());

  // Detection time: index = seconds − 3.
  const auto timeForm = page.form();
  auto time = timeForm.row(QStringLiteral("Tempo para detectar o rosto"));
  EXPECT_EQ(time->valueLabel, QStringLiteral("5s"));
  // Eight stops, 0 to 7, cover 3 to 10 seconds, so the last one stores 7 + 3 = 10.
  EXPECT_EQ(time->stopCount, 8);
  time->onSlide(7);
  EXPECT_EQ(f.settings.faceDetectionSeconds().value(), 10);
  EXPECT_EQ(page.form().row(QStringLiteral("Tempo para detectar o rosto"))->valueLabel, QStringLiteral("10s"));
}

TEST(FaceSettingsGeneral, SpaceTriggerWithoutPermissionShowsTheNotice) {
  Fixture f;
  // The callbacks capture these two variables by reference, so the test can grant the permission
  // later and count how often it was requested.
  InputMonitoringAccess access = InputMonitoringAccess::denied;
  int requests = 0;
  f.env->host().inputMonitoringAccess = [&] { return access; };
  f.env->host().requestInputMonitoringAccess = [&] {
    ++requests;
    return false;
  };
  GeneralPageModel page(*f.env);
  auto notice = QStringLiteral("Abrir ajustes de Acessibilidade");
  // The permission is already denied here, but the space trigger is off and nothing needs it, so
  // there is no notice yet.
  EXPECT_FALSE(page.form().row(notice));
  page.form().row(QStringLiteral("Gatilhos"))->tiles[2].action();
  // Adding the trigger requests the permission once. The request returns false, and the notice
  // takes over from there.
  EXPECT_EQ(requests, 1);
  EXPECT_TRUE(page.form().row(notice));
  access = InputMonitoringAccess::granted;
  // The permission changed outside the page, which is now told to look again; the notice then
  // disappears.
  page.refreshInputMonitoring();
  EXPECT_FALSE(page.form().row(notice));
}

TEST(FaceSettingsCamera, ChangingTheCameraAsksAndThePreviewStops) {
  Fixture f;
  // Opens no camera and only records its state. The start count lives outside the object, so it
  // goes on correctly even if the page makes a new preview for a restart.
  struct FakePreview final : CameraPreview {
    int* starts;
    bool running = false;
    explicit FakePreview(int* s) : starts(s) {}
    void start() override {
      ++*starts;
      running = true;
    }
    void stop() override { running = false; }
    bool isRunning() const override { return running; }
    std::optional<QString> errorMessage() const override { return std::nullopt; }
    QWidget* makeView(QWidget*) override { return nullptr; }
  };
  int starts = 0;
  FakePreview* preview = nullptr;
  f.env->host().makePreview = [&] {
    auto p = std::make_unique<FakePreview>(&starts);
    // The page owns the preview; this pointer only observes it and is set again whenever another
    // one is made.
    preview = p.get();
    return std::unique_ptr<CameraPreview>(std::move(p));
  };
  CameraPageModel page(*f.env);
  EXPECT_TRUE(page.headerAction());
  EXPECT_EQ(page.form().row(QStringLiteral("Tela externa"))->menuLabel, QStringLiteral("Padrão do sistema"));
  page.form().row(QStringLiteral("Tela externa"))->onChoose(2);
  // Until the owner agrees the old choice holds, here none at all, because another camera decides
  // what face unlock gets to see.
  EXPECT_FALSE(f.settings.externalDisplayCameraID().value());
  EXPECT_EQ(f.credentials.reasons.back(), QStringLiteral("trocar a câmera do desbloqueio"));
  f.credentials.answer(true);
  EXPECT_EQ(f.settings.externalDisplayCameraID().value(), QStringLiteral("b"));
  EXPECT_EQ(page.form().row(QStringLiteral("Tela externa"))->menuLabel, QStringLiteral("Câmera B"));
  // An identifier that matches no connected camera is shown as the system default, not as an empty
  // label.
  EXPECT_EQ(CameraPageModel::cameraLabel(QStringLiteral("gone"), f.cameras), QStringLiteral("Padrão do sistema"));

  // Choosing a camera restarts a running preview.
  page.showPreview();
  ASSERT_TRUE(preview && preview->running);
  page.form().row(QStringLiteral("Padrão"))->onChoose(1);
  f.credentials.answer(true);
  pump();
  // One start for showing the preview and one for the restart after the new camera was approved.
  EXPECT_EQ(starts, 2);

  // Hidden or minimised window, locked session, another tab: the camera stops.
  for (auto stop : std::vector<std::function<void()>>{[&] { page.windowVisibilityChanged(false); },
                                                      [&] { f.credentials.setUnlocked(false); },
                                                      [&] { page.disappeared(); }}) {
    // The session is unlocked again in every round because one of the three ways to stop the
    // preview is to lock it.
    f.credentials.setUnlocked(true);
    page.showPreview();
    ASSERT_TRUE(preview->running);
    stop();
    // Checked directly after stop(), with no pump() in between: the camera has to be off by the
    // time the call returns.
    EXPECT_FALSE(preview->running);
    EXPECT_FALSE(page.isPreviewShown());
  }
  f.credentials.setUnlocked(false);
  EXPECT_FALSE(page.headerAction());
}

TEST(FaceSettingsPassword, StatesAndAutoLock) {
  Fixture f;
  PasswordPageModel page(*f.env);
  EXPECT_EQ(page.pageState(), PasswordPageModel::PageState::unlocked);
  // The session is still unlocked at this point, so a missing password takes precedence over the
  // session state when the page chooses what to show.
  f.credentials.storedPassword = false;
  EXPECT_EQ(page.form().state, QStringLiteral("noPassword"));
  page.form().block(FaceBlock::Kind::emptyState)->action();
  EXPECT_EQ(f.started.back(), QStringLiteral("password"));
  f.credentials.storedPassword = true;
  f.credentials.unlocked = false;
  EXPECT_EQ(page.form().state, QStringLiteral("locked"));
  f.credentials.unlocked = true;

  // Rows are read through the form they belong to, so the lambda keeps its latest form here. The
  // next call replaces that form, so a row from an earlier call must not be kept.
  FacePageForm held;
  auto row = [&] {
    held = page.form();
    return held.row(QStringLiteral("Bloquear a sessão automaticamente"));
  };
  EXPECT_EQ(row()->index, 2);
  EXPECT_EQ(row()->valueLabel, QStringLiteral("30 dias"));
  row()->onSlide(3);  // never: longer, asks
  EXPECT_EQ(f.credentials.reasons.back(), QStringLiteral("manter a sessão aberta por mais tempo"));
  EXPECT_EQ(row()->valueLabel, QStringLiteral("30 dias"));
  f.credentials.answer(true);
  EXPECT_EQ(f.settings.autoLockInterval().value(), AutoLockInterval::never);
  const auto prompts = f.credentials.reasons.size();
  // From never to seven days is a shorter interval, which needs no approval, so the value is
  // stored at once and the prompt count stays as it was.
  row()->onSlide(0);  // shorter: at once
  EXPECT_EQ(f.settings.autoLockInterval().value(), AutoLockInterval::sevenDays);
  EXPECT_EQ(row()->valueLabel, QStringLiteral("7 dias"));
  EXPECT_EQ(f.credentials.reasons.size(), prompts);
}

TEST(FaceSettingsPassword, RemovalOrderAndTexts) {
  // Gives the errors that deleting a keychain item or the faces should report, the expected
  // message, and what must be gone afterwards.
  struct Case {
    std::map<QString, QString> keychainErrors;
    std::optional<QString> facesError;
    QString message;
    bool passwordGone, facesGone;
  };
  const QString pw = QStringLiteral("encryptedPassword"), key = QStringLiteral("sessionKey");
  // Removal goes step by step and does not roll back. If the password cannot be deleted, it stops
  // there and the faces stay. If the faces or the session key fail later, the password is already
  // gone and the message says so, naming what was left behind.
  const std::vector<Case> cases{
      {{}, std::nullopt, QStringLiteral("Senha e cadastro do rosto removidos."), true, true},
      {{{pw, QStringLiteral("Erro no chaveiro: negado")}}, std::nullopt,
       QStringLiteral("Não foi possível remover: Erro no chaveiro: negado"), false, false},
      {{}, QStringLiteral("disco cheio"),
       QStringLiteral("A senha foi removida, mas não foi possível apagar os rostos cadastrados (disco cheio)."), true,
       false},
      {{{key, QStringLiteral("Erro no chaveiro: negado")}}, std::nullopt,
       QStringLiteral("A senha foi removida, mas não foi possível apagar a chave da sessão (Erro no chaveiro: negado)."),
       true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message.toStdString());
    Fixture f;
    // One enrolled face is needed, or the roster would be empty from the start and facesGone would
    // mean nothing.
    f.roster.faces.push_back(SimulatedFaceRoster::face(QStringLiteral("Ana"), {0.7f}));
    f.credentials.deleteErrors = c.keychainErrors;
    f.roster.deleteError = c.facesError;
    PasswordPageModel page(*f.env);
    page.removePassword();
    // The keychain answers later; the page says it is working meanwhile.
    EXPECT_EQ(page.statusMessage(), QStringLiteral("Removendo…"));
    // An ASSERT, because the checks below describe the finished removal and would be misleading
    // while it is still running.
    ASSERT_TRUE(zazur::test::waitUntil([&] { return page.statusMessage() != QStringLiteral("Removendo…"); }));
    EXPECT_EQ(page.statusMessage(), c.message);
    EXPECT_EQ(!f.credentials.storedPassword, c.passwordGone);
    EXPECT_EQ(f.roster.faces.empty(), c.facesGone);
    // The password goes first; the session closes once it is gone.
    if (!f.credentials.deleted.empty()) {
      EXPECT_EQ(f.credentials.deleted.front(), pw);
    }
    EXPECT_EQ(f.credentials.unlocked, !c.passwordGone);
    EXPECT_TRUE(page.form().hasText(c.message));
  }
}

TEST(FaceSettingsYourFace, StatesCardsSwitchesAndDeletion) {
  Fixture f;
  f.credentials.unlocked = false;
  YourFacePageModel page(*f.env);
  EXPECT_EQ(page.pageState(), YourFacePageModel::PageState::locked);
  page.unlock();
  EXPECT_EQ(f.credentials.reasons.back(), QStringLiteral("ver o rosto cadastrado"));
  f.credentials.answer(true);
  EXPECT_EQ(page.pageState(), YourFacePageModel::PageState::notEnrolled);
  f.onboarding = true;
  // Another enrolment cannot be started while the onboarding is on screen, so the button is
  // visible but disabled.
  EXPECT_FALSE(page.form().block(FaceBlock::Kind::emptyState)->buttonEnabled);
  f.onboarding = false;

  f.roster.failure = QStringLiteral("O arquivo está corrompido.");
  // The roster is still empty here, but a read failure takes precedence. Showing it as not
  // enrolled would suggest there was never a face.
  EXPECT_EQ(page.pageState(), YourFacePageModel::PageState::unreadable);
  EXPECT_TRUE(page.form().hasText(QStringLiteral("O arquivo está corrompido.")));
  f.roster.failure.reset();

  // Ana has one good and one poor sample, hence the 50 % below. Bia comes from another model,
  // which makes her card stale, and starts switched off.
  f.roster.faces = {SimulatedFaceRoster::face(QStringLiteral("Ana"), {0.7f, 0.1f}),
                    SimulatedFaceRoster::face(QStringLiteral("Bia"), {}, QStringLiteral("outro-modelo"), false)};
  // Copies the cards out of a new form, so they outlive it and each call shows the roster as it is
  // now.
  auto cards = [&] {
    std::vector<FaceCard> out;
    const auto form = page.form();
    for (const auto& b : form.blocks)
      for (const auto& r : b.rows)
        if (r.card) out.push_back(*r.card);
    return out;
  };
  ASSERT_EQ(cards().size(), 2u);
  EXPECT_EQ(cards()[0].qualityCaption, QStringLiteral("Qualidade da captura • 50%"));
  EXPECT_FALSE(cards()[0].isStale);
  EXPECT_TRUE(cards()[1].isStale);
  f.onboarding = true;
  EXPECT_FALSE(cards()[0].canStartFlow);
  EXPECT_FALSE(page.form().block(FaceBlock::Kind::sectionTitle)->buttonEnabled);
  f.onboarding = false;

  // Off at once (the no-active-face caption shows); on asks first.
  const QString noneActive = QStringLiteral(
      "Nenhum rosto cadastrado está ativo. O desbloqueio facial não vai reconhecer ninguém até você ativar um de novo.");
  // Bia is already off, so switching Ana off leaves no active face and the warning appears.
  cards()[0].setEnabled(false);
  EXPECT_FALSE(f.roster.faces[0].isEnabled);
  EXPECT_TRUE(page.form().hasText(noneActive));
  cards()[1].setEnabled(true);
  EXPECT_FALSE(f.roster.faces[1].isEnabled);
  EXPECT_EQ(f.credentials.reasons.back(), QStringLiteral("ativar este rosto"));
  f.credentials.answer(true);
  EXPECT_TRUE(f.roster.faces[1].isEnabled);
  EXPECT_FALSE(page.form().hasText(noneActive));

  // A failed save shows its text.
  f.roster.saveError = QStringLiteral("Não foi possível gravar.");
  // Ana was switched off above, so this asks again. The owner agrees, and only then does the save
  // fail.
  cards()[0].setEnabled(true);
  f.credentials.answer(true);
  EXPECT_TRUE(page.form().hasText(QStringLiteral("Não foi possível gravar.")));
  f.roster.saveError.reset();

  // Deleting asks first; "Cancelar" keeps the face.
  cards()[0].remove();
  // Removing a face only raises a question on the page. The roster changes once
  // answerConfirmation(true) is called.
  auto ask = page.confirmation();
  ASSERT_TRUE(ask);
  EXPECT_EQ(ask->title, QStringLiteral("Apagar este rosto cadastrado?"));
  EXPECT_EQ(ask->message, QStringLiteral("\"Ana\" não será mais reconhecido até você cadastrar esse rosto de novo."));
  page.answerConfirmation(false);
  EXPECT_EQ(f.roster.faces.size(), 2u);
  cards()[0].remove();
  page.answerConfirmation(true);
  ASSERT_EQ(f.roster.faces.size(), 1u);
  EXPECT_EQ(f.roster.faces[0].name, QStringLiteral("Bia"));
  // With Ana gone, Bia is the first card. A stale face can still be captured again.
  cards()[0].recapture();
  EXPECT_EQ(f.started.back(), QStringLiteral("again Bia"));
}

TEST(FaceSettingsAbout, FiveQuickTapsRevealTheFaceLab) {
  Fixture f;
  zazur::ManualClock clock;
  AboutPageModel page(*f.env, clock);
  // The argument is the pause before the tap, not after it.
  auto tap = [&](double after) {
    clock.advance(after);
    page.tapIcon();
  };
  for (int i = 0; i < 4; ++i) tap(0.1);
  // This would be the fifth tap, but 1.01 s is over the limit of one second, so it becomes the
  // first of a new series and nobody is asked.
  tap(1.01);  // a longer pause starts again
  EXPECT_EQ(page.tapCount(), 1);
  EXPECT_TRUE(f.credentials.reasons.empty());

  // One tap is already counted, so these four complete the five. On the fifth the count returns to
  // 0 and the owner is asked once.
  for (int i = 0; i < 4; ++i) tap(i == 0 ? 1.0 : 0.9);  // exactly 1.0 keeps the count
  EXPECT_EQ(page.tapCount(), 0);
  ASSERT_EQ(f.credentials.reasons.size(), 1u);
  EXPECT_EQ(f.credentials.reasons.back(), QStringLiteral("abrir o Face Lab"));
  f.credentials.answer(false);
  EXPECT_FALSE(f.env->isDebugSectionRevealed().value());
  // A refusal does not close the way in: five new taps ask again, and this time the lab is
  // revealed.
  for (int i = 0; i < 5; ++i) tap(0.2);
  f.credentials.answer(true);
  EXPECT_TRUE(f.env->isDebugSectionRevealed().value());
  // The fixed version text is required only when the application has no version set; otherwise the
  // second half makes the condition true.
  EXPECT_TRUE(page.form().hasText(QStringLiteral("Zazur 1.0 (1)")) || !QCoreApplication::applicationVersion().isEmpty());
}

TEST(FaceSettingsWindowTest, TabsSwipesRevealAndFreshStateOnClose) {
  Fixture f;
  f.credentials.answerAtOnce = true;
  FaceSettingsWindow window(*f.env, false);
  EXPECT_EQ(window.size(), QSize(500, 620));
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Face ID"));
  EXPECT_EQ(window.selection(), SettingsTab::general);
  // A hidden tab has no valid rectangle, which is how the test tells whether the lab is in the
  // bar.
  EXPECT_FALSE(window.tabBar()->itemRect(SettingsTab::debugFaceLab).isValid());

  EXPECT_FALSE(window.handleSwipe(true, 40, 0));  // before General: nothing
  EXPECT_TRUE(window.handleSwipe(true, -40, 0));
  EXPECT_EQ(window.selection(), SettingsTab::yourFace);

  window.select(SettingsTab::camera);
  pump();
  EXPECT_FALSE(window.refreshButton()->isHidden());
  f.credentials.setUnlocked(false);
  pump();
  EXPECT_TRUE(window.refreshButton()->isHidden());

  window.select(SettingsTab::about);
  // The cast is valid only because the About tab was selected just before. The five taps below run
  // back to back and so stay within the one-second limit.
  auto* about = static_cast<AboutPageModel*>(window.page());
  for (int i = 0; i < 5; ++i) about->tapIcon();
  pump();
  EXPECT_TRUE(window.tabBar()->itemRect(SettingsTab::debugFaceLab).isValid());
  EXPECT_EQ(window.selection(), SettingsTab::about);  // revealing does not switch
  EXPECT_TRUE(window.handleSwipe(true, -40, 0));
  EXPECT_EQ(window.selection(), SettingsTab::debugFaceLab);

  window.show();
  window.hide();  // closing starts the next opening on General
  EXPECT_EQ(window.selection(), SettingsTab::general);

  // The header's button locks at once, with no prompt.
  f.credentials.setUnlocked(true);
  const auto prompts = f.credentials.reasons.size();
  window.sessionButton()->click();
  EXPECT_FALSE(f.credentials.unlocked);
  EXPECT_EQ(window.sessionButton()->state().text, QStringLiteral("Sessão travada"));
  window.sessionButton()->click();
  EXPECT_TRUE(f.credentials.unlocked);
  // Two clicks, one prompt: locking asked nobody, and unlocking asked once and was answered at
  // once by the fixture.
  EXPECT_EQ(f.credentials.reasons.size(), prompts + 1);

  // Before the first-run onboarding is complete nothing of the window shows.
  f.settings.setHasCompletedOnboarding(false);
  pump();
  EXPECT_TRUE(window.tabBar()->isHidden());
  EXPECT_TRUE(window.sessionButton()->isHidden());
}

// Rows are at least 44 points high, and the About page's "Abrir" is titled in
// the accent colour, in both appearances.
TEST(FaceSettingsWindowTest, RowsAreTallEnoughAndAbrirIsInTheAccentColour) {
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    Fixture f;
    FaceSettingsWindow window(*f.env, dark);
    window.resize(FaceSettingsWindow::windowWidth, FaceSettingsWindow::windowHeight);
    window.select(SettingsTab::about);
    window.show();
    QCoreApplication::processEvents();
    QAbstractButton* abrir = nullptr;
    // Waits until the button is really visible, since layout and painting may need several rounds
    // of events. The parent measured below is its row.
    ASSERT_TRUE(zazur::test::waitUntil([&] {
      for (auto* b : window.findChildren<QAbstractButton*>(QStringLiteral("rowButton")))
        if (b->isVisible() && b->text() == QStringLiteral("Abrir")) abrir = b;
      return abrir != nullptr;
    }));
    EXPECT_GE(abrir->parentWidget()->height(), 44);
    const QImage image = abrir->grab().toImage();
    const QColor accent = SettingsMetrics::accent();
    int accentPixels = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        // Smoothed text edges blend into the background, so a colour within 40 per channel counts
        // as the accent. More than 10 such pixels are enough to show the title is drawn in it.
        if (std::abs(c.red() - accent.red()) < 40 && std::abs(c.green() - accent.green()) < 40 &&
            std::abs(c.blue() - accent.blue()) < 40)
          ++accentPixels;
      }
    EXPECT_GT(accentPixels, 10);
  }
}

namespace {
// Pixels of the tab bar's text colour (the titles and glyphs) inside `box`:
// dark on the light bar, light on the dark one.
int inkIn(QWidget& bar, const QRectF& box, bool dark) {
  // The box is used directly as pixel positions in the grabbed picture, and positions outside the
  // picture are skipped.
  const QImage image = bar.grab().toImage();
  int count = 0;
  for (int y = int(box.top()); y < int(box.bottom()); ++y)
    for (int x = int(box.left()); x < int(box.right()); ++x) {
      if (!image.rect().contains(x, y)) continue;
      const QColor c = image.pixelColor(x, y);
      // Lightness runs from 0 to 255, and the range between 90 and 170 counts as neither.
      // Half-faded or blurred strokes therefore drop out, which the title test relies on.
      if (dark ? c.lightness() > 170 : c.lightness() < 90) ++count;
    }
  return count;
}
}  // namespace

// A new tab's title comes in on the tab spring (response 0.35 s, damping
// 0.82): it fades in, sharpens and slides into place while the old one goes
// the same way and the pill glides across; at rest nothing ticks.
TEST(FaceSettingsWindowTest, TheTabTitleIsRevealedOnTheTabSpring) {
  Fixture f;
  zazur::ManualClock clock;
  FaceSettingsWindow window(*f.env, false, clock);
  window.show();
  pump();
  FaceSettingsTabBar& bar = *window.tabBar();
  // Taken before the tab changes, because it is the starting point from which the pill's movement
  // is calculated.
  const QRectF generalAtRest = bar.pillRect();
  EXPECT_FALSE(bar.isAnimating());
  window.select(SettingsTab::camera);
  const QRectF cameraAtRest = bar.itemRect(SettingsTab::camera);
  const auto spring = zazur::Motion::spring(0.35, 0.82);
  struct Instant {
    double t;
    double revealAtLeast, revealAtMost;  // the new title's reveal
  };
  const Instant instants[] = {{0, 0, 0}, {0.05, 0.05, 0.4}, {0.12, 0.4, 0.95}, {0.25, 0.85, 1}, {0.6, 1, 1}};
  double elapsed = 0;
  for (const Instant& i : instants) {
    SCOPED_TRACE(i.t);
    // The instants count from the selection while the clock moves in steps, so only the difference
    // is added, for example 0.07 between 0.05 and 0.12.
    clock.advance(i.t - elapsed);
    elapsed = i.t;
    const double p = spring.progress(i.t);
    const double reveal = bar.titleReveal(SettingsTab::camera);
    // With damping below 1 the spring overshoots, so progress can pass 1. An opacity cannot, so
    // the reveal is clamped, whereas the pill's width further down follows the raw progress.
    EXPECT_NEAR(reveal, std::clamp(p, 0.0, 1.0), 1e-9);
    EXPECT_GE(reveal, i.revealAtLeast);
    EXPECT_LE(reveal, i.revealAtMost);
    EXPECT_NEAR(bar.titleReveal(SettingsTab::general), 1 - reveal, 1e-9);
    // The pill is where the spring has carried it from General to Camera
    // (the bar is centred on its wider of the two widths meanwhile).
    const QRectF pill = bar.pillRect();
    EXPECT_NEAR(pill.width(), generalAtRest.width() + (cameraAtRest.width() - generalAtRest.width()) * p, 1e-6);
  }
  // At the first instant the new title is not drawn yet; settled, it is.
  ASSERT_TRUE(zazur::test::waitUntil([&] { return !bar.isAnimating(); }));
  EXPECT_EQ(bar.pillRect(), bar.itemRect(SettingsTab::camera));
  // Cuts 14 + 19 + 7 = 40 points from the left, so that only the title is counted and not the
  // glyph before it.
  const QRectF title = bar.itemRect(SettingsTab::camera).adjusted(14 + 19 + 7, 8, -4, -8);
  const int settled = inkIn(bar, title, false);
  EXPECT_GT(settled, 20);
  window.select(SettingsTab::general);
  clock.advance(2);
  ASSERT_TRUE(zazur::test::waitUntil([&] { return !bar.isAnimating(); }));
  window.select(SettingsTab::camera);
  // The clock has not moved since the selection, so the reveal is exactly 0. The rectangle from
  // before still fits, because the same tab is selected again.
  EXPECT_EQ(bar.titleReveal(SettingsTab::camera), 0);
  EXPECT_LT(inkIn(bar, title, false), settled / 4);
  clock.advance(0.08);  // halfway in: faint, blurred, still short of its place
  const int halfway = inkIn(bar, title, false);
  EXPECT_LT(halfway, settled);
  clock.advance(2);
  // The clock is well past the end of the spring, so the animation must stop by itself; one that
  // kept ticking would fail here.
  ASSERT_TRUE(zazur::test::waitUntil([&] { return !bar.isAnimating(); }));
}

// A long subtitle wraps at its 260-point limit, not before, and its row
// grows to hold every line.
TEST(FaceSettingsWindowTest, ALongSubtitleWrapsAtItsLimitAndItsRowGrows) {
  Fixture f;
  FaceSettingsWindow window(*f.env, false);
  window.select(SettingsTab::recognition);
  window.show();
  QLabel* subtitle = nullptr;
  ASSERT_TRUE(zazur::test::waitUntil([&] {
    for (auto* l : window.findChildren<QLabel*>(QStringLiteral("rowSubtitle")))
      if (l->isVisible() && l->text().startsWith(QStringLiteral("Confere se é uma pessoa"))) subtitle = l;
    return subtitle != nullptr;
  }));
  pump();
  const QFontMetrics fm(subtitle->font());
  EXPECT_EQ(subtitle->width(), 260) << "it takes the whole width it may before it wraps";
  EXPECT_GT(fm.horizontalAdvance(subtitle->text()), 260) << "the text is longer than one line";
  // The whole-number division counts full lines, so two or more means that the text really
  // wrapped.
  const int lines = subtitle->height() / fm.lineSpacing();
  EXPECT_GE(lines, 2);
  // A height of 10000 puts no limit on the text, so the result is what it needs when wrapped at
  // the label's own width.
  const int needed = fm.boundingRect(QRect(0, 0, subtitle->width(), 10000), Qt::TextWordWrap, subtitle->text()).height();
  EXPECT_GE(subtitle->height(), needed) << "no line is cut";
  QWidget* row = subtitle->parentWidget();
  // Adds up the title line, a gap of 2 and the wrapped subtitle, with 10 above and below. A row of
  // fixed height would fall short of this.
  EXPECT_GE(row->height(), 10 + QFontMetrics(SettingsMetrics::rowFont()).height() + 2 + needed + 10);
}

// Flipping the desktop between light and dark while the window is open
// recolours the backdrop, the bar and the page, keeping the tab.
TEST(FaceSettingsWindowTest, FollowsTheDesktopAppearanceWhileOpen) {
  // The palette belongs to the whole application, so it is kept here and put back at the end for
  // the tests that follow. The inner block destroys the window before that happens.
  const QPalette before = QApplication::palette();
  QPalette light(QColor(0xEC, 0xEC, 0xEC));
  QPalette dark(QColor(0x32, 0x32, 0x34), QColor(0x1E, 0x1E, 0x20));
  QApplication::setPalette(light);
  {
    Fixture f;
    // No appearance is passed in, unlike in the tests above that give true or false, so the window
    // takes it from the desktop.
    FaceSettingsWindow window(*f.env);
    window.select(SettingsTab::recognition);
    window.show();
    pump();
    ASSERT_TRUE(zazur::test::waitUntil([&] { return !window.tabBar()->isAnimating(); }));
    // Grabs the window anew on each call and reads one pixel at (250, 300), halfway across the
    // 500-point width.
    const auto backdrop = [&] { return window.grab().toImage().pixelColor(250, 300).lightness(); };
    const int lightBackdrop = backdrop();
    EXPECT_GT(lightBackdrop, 128);
    const QRectF glyph = window.tabBar()->itemRect(SettingsTab::general).adjusted(11, 10, 0, -10);
    // Narrows the rectangle to 19 points, the width of the glyph. General is not the selected tab,
    // so the check covers the bar's ordinary ink as well as the backdrop.
    EXPECT_GT(inkIn(*window.tabBar(), glyph.adjusted(0, 0, -glyph.width() + 19, 0), false), 5);
    QApplication::setPalette(dark);
    ASSERT_TRUE(zazur::test::waitUntil([&] { return backdrop() < 128; }));
    EXPECT_EQ(window.selection(), SettingsTab::recognition);
    // The same place must now hold light ink. A bar that kept its dark glyphs would be unreadable
    // on the dark backdrop.
    EXPECT_GT(inkIn(*window.tabBar(), glyph.adjusted(0, 0, -glyph.width() + 19, 0), true), 5);
    QLabel* anyTitle = nullptr;
    for (auto* l : window.pageView()->findChildren<QLabel*>())
      if (l->isVisible() && !l->text().isEmpty()) anyTitle = l;
    ASSERT_TRUE(anyTitle);
    // Reads the label's palette, not its pixels, so the page's text colour is checked separately
    // from the backdrop.
    EXPECT_GT(anyTitle->palette().color(QPalette::WindowText).lightness(), 128) << "light text on dark";
    QApplication::setPalette(light);
    // Switching back as well shows that the window goes on following the desktop and does not
    // react just once.
    ASSERT_TRUE(zazur::test::waitUntil([&] { return backdrop() > 128; }));
  }
  QApplication::setPalette(before);
}
