// Liveness cue scoring, the light/heavy evaluator and the windowed analyzer.

#include "LivenessTestSupport.h"
#include "VizelFaceID/liveness/LivenessAnalysis.h"

#include <QImage>

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

namespace vizel {
namespace {

using Decision = LivenessDecision;

// The arguments come as fraction, cluster, width, while GlareSample takes the width first.
LivenessFrame glareFrame(float fraction, float cluster, double width) {
  LivenessFrame f;
  f.glare = GlareSample{width, fraction, cluster};
  return f;
}

TEST(LivenessCues, GlossGlareReading) {
  struct Case {
    float fraction, cluster;
    double width;
    float level, confidence;
  };
  // The rows fit a level that rises with the fraction from 0.01 to 0.08 and is then scaled by the
  // cluster: 0.02 gives (0.02 - 0.01) / 0.07 = 1/7, times 0.3 for a cluster of 0.2. Width touches
  // only the confidence, which is halved at 90 and gone at 50 while the level stays at 1.
  const Case cases[] = {
      {0.02f, 0.2f, 200, 0.3f / 7, 1},  // just above the default threshold 0.04
      {0.08f, 0.2f, 200, 0.3f, 1},
      {0.08f, 1.f, 200, 1, 1},
      {0.5f, 1.f, 200, 1, 1},
      {0.08f, 1.f, 90, 1, 0.5f},
      {0.08f, 1.f, 50, 1, 0},
      {0.005f, 1.f, 200, 0, 1},
  };
  for (const auto& c : cases) {
    const LivenessFrame f = glareFrame(c.fraction, c.cluster, c.width);
    const auto r = LivenessCues::glossGlare(&f);
    EXPECT_NEAR(r.level, c.level, 1e-6) << c.fraction << " " << c.cluster;
    EXPECT_NEAR(r.confidence, c.confidence, 1e-6) << c.width;
  }
  // No frame and a frame without a glare sample read the same: level 0 with confidence 0, which is
  // no evidence either way.
  EXPECT_EQ(LivenessCues::glossGlare(nullptr), CueReading{});
  const LivenessFrame none;
  EXPECT_EQ(LivenessCues::glossGlare(&none), CueReading{});
}

LivenessFrame poseFrame(double yaw, double offset) {
  LivenessFrame f;
  f.yaw = float(yaw);
  f.noseOffsetRatio = offset;
  f.hasReliableLandmarks = true;
  return f;
}

TEST(LivenessScoring, PoseDepthConsistency) {
  const double yaws[] = {-0.2, -0.1, 0.1, 0.2};
  std::vector<LivenessFrame> with, against, flat;
  for (double y : yaws) {
    // The offset follows tan(yaw) exactly, as a nose standing out from the face would. The
    // reversed sign gives a level of 0, and an offset that does not vary gives no reading, since a
    // constant has no correlation with anything.
    with.push_back(poseFrame(y, 0.5 * std::tan(y)));
    against.push_back(poseFrame(y, -0.5 * std::tan(y)));
    flat.push_back(poseFrame(y, 0.1));
  }
  auto r = LivenessScoring::poseDepthConsistency(with);
  EXPECT_NEAR(r.level, 1, 1e-6);
  // The yaws span 0.4 rad. The two constants are 12° and 15° in radians, so confidence starts at a
  // span of 12° and would reach 1 at 27°.
  EXPECT_NEAR(r.confidence, (0.4 - 0.20943951023931953) / 0.2617993877991494, 1e-4);  // ≈ 0.73
  EXPECT_NEAR(LivenessScoring::poseDepthConsistency(against).level, 0, 1e-6);
  EXPECT_EQ(LivenessScoring::poseDepthConsistency(flat), CueReading{});
  // The three frames left still span 0.3 rad, about 17°, so it is the number of frames and not the
  // angle that refuses them.
  with.pop_back();
  EXPECT_EQ(LivenessScoring::poseDepthConsistency(with), CueReading{});  // three frames
  // A turn of 12° or less gives no evidence.
  std::vector<LivenessFrame> narrow;
  // These span 0.2 rad, about 11.5°, just under the limit, although the offsets follow the yaw
  // perfectly.
  for (double y : {-0.1, -0.05, 0.05, 0.1}) narrow.push_back(poseFrame(y, std::tan(y)));
  EXPECT_EQ(LivenessScoring::poseDepthConsistency(narrow), CueReading{});
  // Frames without reliable landmarks do not count.
  for (auto& f : against) f.hasReliableLandmarks = false;
  EXPECT_EQ(LivenessScoring::poseDepthConsistency(against), CueReading{});
}

std::vector<LivenessFrame> eyeSeries(const std::vector<double>& openness) {
  std::vector<LivenessFrame> out;
  for (double v : openness) {
    LivenessFrame f;
    // Both eyes get the same value, so these series say nothing about a wink. Position in the list
    // stands for time, as no timestamps are set.
    f.leftEyeAspectRatio = v;
    f.rightEyeAspectRatio = v;
    out.push_back(f);
  }
  return out;
}

TEST(LivenessScoring, BlinkDynamics) {
  const CueReading blink{1, 1}, none{};
  // The eye falls from 0.31 to 0.12, about 39 % of its open value, and is open again on the next
  // frame. The cases below take away one condition at a time: open frames before, open frames
  // after, a deep enough dip, enough values, and a quick reopening.
  EXPECT_EQ(LivenessScoring::blinkDynamics(eyeSeries({0.30, 0.31, 0.12, 0.29, 0.30})), blink);
  EXPECT_EQ(LivenessScoring::blinkDynamics(eyeSeries({0.12, 0.31, 0.30, 0.29, 0.30})), none);  // dip first
  EXPECT_EQ(LivenessScoring::blinkDynamics(eyeSeries({0.30, 0.31, 0.30, 0.29, 0.12})), none);  // dip last
  EXPECT_EQ(LivenessScoring::blinkDynamics(eyeSeries({0.30, 0.31, 0.21, 0.29, 0.30})), none);  // only to 68 %
  EXPECT_EQ(LivenessScoring::blinkDynamics(eyeSeries({0.31, 0.12, 0.30})), none);              // three values
  EXPECT_EQ(LivenessScoring::blinkDynamics(eyeSeries({0.30, 0.31, 0.12, 0.20, 0.30})), blink);  // open within three
  EXPECT_EQ(LivenessScoring::blinkDynamics(eyeSeries({0.30, 0.31, 0.12, 0.2, 0.2, 0.2, 0.30})), none);  // too late
  EXPECT_NEAR(*LivenessScoring::pearsonCorrelation({1, 2, 3}, {2, 4, 6}), 1.0, 1e-12);
  // The first series has no spread, so the coefficient would be 0 / 0.
  EXPECT_EQ(LivenessScoring::pearsonCorrelation({1, 1}, {2, 4}), std::nullopt);
}

TEST(LivenessCues, DeviceReadingIsClampedOverlap) {
  LivenessFrame f;
  f.deviceOverlapFraction = 1.7;
  // An overlap outside 0 to 1 is clamped into the level. Confidence stays at 1 even for a level of
  // 0, because a measured absence of a device is still a measurement.
  EXPECT_EQ(LivenessCues::readings({f}, GeometryLivenessResult::empty()).at(LivenessCue::deviceDetected),
            (CueReading{1, 1}));
  f.deviceOverlapFraction = -0.2;
  EXPECT_EQ(LivenessCues::readings({f}, GeometryLivenessResult::empty()).at(LivenessCue::deviceDetected),
            (CueReading{0, 1}));
  const auto empty = LivenessCues::readings({}, GeometryLivenessResult::empty());
  // Every cue has an entry even without frames, which is why callers can use at() on the map.
  EXPECT_EQ(empty.size(), 5u);
  for (const auto& [cue, reading] : empty) EXPECT_EQ(reading, CueReading{}) << rawValue(cue).toStdString();
}

using Readings = std::map<LivenessCue, CueReading>;

TEST(LivenessEvaluator, LightModeCountsFramesAndDenialsWin) {
  LivenessEvaluator e;
  // An observation without readings still counts as a frame, and light mode needs only three
  // frames without a denial to confirm.
  EXPECT_EQ(e.observe({}).decision, Decision::pending());
  EXPECT_EQ(e.observe({}).decision, Decision::pending());
  const auto third = e.observe({});
  EXPECT_EQ(third.decision, Decision::confirmed());
  EXPECT_EQ(third.frameCount, 3);
  EXPECT_EQ(third.cueStates.size(), 5u);

  LivenessEvaluator glare;
  // The level 0.05 passes the glare threshold of 0.04 as it stands; confidence 0.5 does not scale
  // it down, or 0.025 would fall short.
  const Readings glaring{{LivenessCue::glossGlare, {0.05f, 0.5f}}};
  EXPECT_EQ(glare.observe(glaring).decision, Decision::pending());
  EXPECT_EQ(glare.observe(glaring).decision, Decision::pending());
  // On the third frame the light-mode confirmation and the denial fall due together, and the
  // denial must win.
  EXPECT_EQ(glare.observe(glaring).decision, Decision::denied(LivenessCue::glossGlare));
  // Latched: clean frames keep the denial.
  EXPECT_EQ(glare.observe({}).decision, Decision::denied(LivenessCue::glossGlare));
  // Four frames were observed but three counted: the clean one neither adds to the count nor
  // resets it.
  EXPECT_EQ(glare.states.at(LivenessCue::glossGlare).framesCounted, 3);

  // Both denying cues fired: glare first. Not enabled: it stays out.
  LivenessEvaluator both;
  const Readings denying{{LivenessCue::glossGlare, {1, 1}}, {LivenessCue::deviceDetected, {1, 1}}};
  for (int i = 0; i < 3; ++i) both.observe(denying);
  EXPECT_EQ(both.currentDecision(), Decision::denied(LivenessCue::glossGlare));
  // Changing the enabled cues or the mode alters the decision at once, without a new frame,
  // because it is worked out from the stored states each time. With both denying cues removed, the
  // three frames already seen are enough for light mode but not for heavy.
  both.enabledCues.erase(LivenessCue::glossGlare);
  EXPECT_EQ(both.currentDecision(), Decision::denied(LivenessCue::deviceDetected));
  both.enabledCues.erase(LivenessCue::deviceDetected);
  EXPECT_EQ(both.currentDecision(), Decision::confirmed());
  both.mode = LivenessMode::heavy;
  EXPECT_EQ(both.currentDecision(), Decision::pending());
}

TEST(LivenessEvaluator, HeavyModeWaitsForAConfirmingCue) {
  LivenessEvaluator e;
  e.mode = LivenessMode::heavy;
  // Confidence 0 never counts, whatever the level.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(e.observe({{LivenessCue::flatVs3D, {1, 0}}}).decision, Decision::pending());
  EXPECT_EQ(e.states.at(LivenessCue::flatVs3D).framesCounted, 0);
  // A blink fires at once (threshold 0.5, one frame).
  EXPECT_EQ(e.observe({{LivenessCue::blink, {1, 1}}}).decision, Decision::confirmed(LivenessCue::blink));
  // flatVs3D needs two counted frames; once fired it comes first.
  e.observe({{LivenessCue::flatVs3D, {0.3f, 0.2f}}});
  EXPECT_EQ(e.currentDecision(), Decision::confirmed(LivenessCue::blink));
  e.observe({{LivenessCue::flatVs3D, {0.24f, 1}}});  // below the level: no count
  // This is the second counted frame: 0.3 counted, 0.24 did not, and 0.25 sits exactly on the
  // limit, which is inclusive. Counted frames need not follow each other, and a confidence as low
  // as 0.2 is enough.
  e.observe({{LivenessCue::flatVs3D, {0.25f, 1}}});
  EXPECT_EQ(e.currentDecision(), Decision::confirmed(LivenessCue::flatVs3D));
  // The state keeps the latest reading, not the strongest, which was 0.3.
  EXPECT_EQ(e.states.at(LivenessCue::flatVs3D).reading, (CueReading{0.25f, 1}));
}

TEST(LivenessAnalyzer, WindowModeSwitchAndReset) {
  LivenessAnalyzer a(2);
  for (double t : {0.0, 1.0, 2.0}) a.observe(LivenessFrame{.timestamp = t});
  EXPECT_EQ(a.frames().size(), 3u);  // the first is exactly 2 s old
  a.observe(LivenessFrame{.timestamp = 2.5});
  ASSERT_EQ(a.frames().size(), 3u);
  // At 2.5 the window reaches back to 0.5, so only the frame at 0.0 drops out.
  EXPECT_EQ(a.frames().front().timestamp, 1.0);
  EXPECT_EQ(a.lastSnapshot().decision, Decision::confirmed());
  // The frame count covers all frames observed, including the one that has left the window.
  EXPECT_EQ(a.lastSnapshot().frameCount, 4);

  a.modeProvider = [] { return LivenessMode::heavy; };
  // The provider's new mode takes hold with the next frame, and the confirmation earned in light
  // mode does not carry over.
  auto s = a.observe(LivenessFrame{.timestamp = 2.6});
  EXPECT_EQ(s.mode, LivenessMode::heavy);
  EXPECT_EQ(s.decision, Decision::pending());

  a.reset();
  EXPECT_EQ(a.lastSnapshot(), LivenessSnapshot::empty());
  EXPECT_EQ(a.lastGeometry(), GeometryLivenessResult::empty());
  a.modeProvider = [] { return LivenessMode::light; };
  // Counting starts again after a reset, so three new frames are needed before light mode
  // confirms.
  EXPECT_EQ(a.observe(LivenessFrame{.timestamp = 10}).frameCount, 1);
  EXPECT_EQ(a.observe(LivenessFrame{.timestamp = 10.1}).decision, Decision::pending());
  EXPECT_EQ(a.observe(LivenessFrame{.timestamp = 10.2}).decision, Decision::confirmed());
}

// ---- Whole road: features → analyzer -------------------------------------------

LivenessFrame headFrame(const FaceLandmarks& l, float yaw, double t, const cv::Mat& image = {},
                        const std::optional<QImage>& crop = std::nullopt) {
  // An empty picture and a missing crop are allowed, so each test below can supply just the input
  // its cue needs: landmarks alone, a face crop for glare, or the whole picture for a phone.
  return LivenessFeatureExtractor::extract(test::resultFor(l, yaw), image, crop, t);
}

TEST(LivenessAnalyzer, TurningHeadConfirmsByGeometryInHeavyMode) {
  LivenessAnalyzer a(2);
  a.modeProvider = [] { return LivenessMode::heavy; };
  std::mt19937 rng(11);
  const auto model = test::HeadModel::generic();
  int firstFlat = -1;
  for (int i = 0; i < 60; ++i) {
    // The head swings 0.3 rad, about 17°, to each side and completes a turn cycle in 1.5 s, or 45
    // frames, so the 60 frames hold more than one full cycle.
    const double t = i / 30.0, yaw = 0.3 * std::sin(2 * std::numbers::pi * t / 1.5);
    const auto s = a.observe(headFrame(test::project(model, yaw, rng), float(yaw), t));
    // Records only the first frame on which the cue has fired; -1 means it never did.
    if (firstFlat < 0 && s.cueStates.at(LivenessCue::flatVs3D).hasFired) firstFlat = i;
  }
  EXPECT_EQ(a.lastSnapshot().decision, Decision::confirmed(LivenessCue::flatVs3D));
  EXPECT_GE(firstFlat, 0);
  EXPECT_LT(firstFlat, 30) << "the geometry should confirm within a second of turning";
  EXPECT_GT(a.lastGeometry().planarResidualScore, 0.25f);
}

TEST(LivenessAnalyzer, PhotoOnAPlaneStaysPending) {
  LivenessAnalyzer a(2);
  a.modeProvider = [] { return LivenessMode::heavy; };
  std::mt19937 rng(13);
  const auto frontal = test::project(test::HeadModel::generic().flattened(), 0, rng, 0);
  for (int i = 0; i < 60; ++i) {
    const double t = i / 30.0, p = 2 * std::numbers::pi * t / 1.5;
    // Shifted, rotated in its plane, scaled and tilted back and forth, while
    // the detector reports a turning head.
    const double rot = 0.05 * std::sin(p), s = 1 + 0.15 * std::cos(p), tilt = 0.0005 * std::sin(p);
    // The last row makes w equal 1 at y = 240 whatever the tilt, so the card hinges about that
    // line. With a tilt of 0.0005, w is 0.88 at the top and 1.12 at the bottom of a 480-pixel
    // picture.
    const std::array<double, 9> h{s * std::cos(rot), -s * std::sin(rot), 40 * std::sin(p),
                                  s * std::sin(rot), s * std::cos(rot), 15 * std::cos(p),
                                  0, tilt, 1 - tilt * 240};
    // The reported yaw spans up to 0.6 rad, about 34°, far more than a turn needs to be scored, so
    // staying pending must come from the flat geometry and not from too small a turn.
    const float reportedYaw = float(0.3 * std::sin(p));
    const auto snap = a.observe(headFrame(test::warp(frontal, h, rng), reportedYaw, t));
    ASSERT_EQ(snap.decision, Decision::pending()) << "frame " << i;
    // Landmark noise alone leaves a trace of excess (the probe points are
    // not in the fit), far below what counts.
    ASSERT_LT(a.lastGeometry().planarResidualScore, LivenessTuning::defaultTuning().flatVs3DLevel / 2) << "frame " << i;
  }
  EXPECT_EQ(a.lastSnapshot().cueStates.at(LivenessCue::flatVs3D).framesCounted, 0);
  // Shows that pairs really were measured; without this the test would also pass if all of them
  // had been rejected.
  EXPECT_GE(a.lastGeometry().pairsAnalyzed, 6);
}

TEST(LivenessAnalyzer, GlareOnTheFaceDeniesOnTheThirdFrame) {
  LivenessAnalyzer a(2);
  QImage crop(200, 200, QImage::Format_RGB32);
  crop.fill(QColor(190, 150, 120));
  // The bright patch is 50 by 40 pixels, or 5 % of the crop, in one solid block, so it is both
  // large enough and clustered.
  for (int y = 20; y < 60; ++y)
    for (int x = 120; x < 170; ++x) crop.setPixelColor(x, y, QColor(252, 252, 250));  // a screen's reflection
  std::mt19937 rng(2);
  const auto l = test::project(test::HeadModel::generic(), 0, rng);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(a.observe(headFrame(l, 0, i / 30.0, {}, crop)).decision, Decision::pending());
  // No mode is set, so light mode applies, and this third frame would have confirmed if not for
  // the glare.
  EXPECT_EQ(a.observe(headFrame(l, 0, 2 / 30.0, {}, crop)).decision, Decision::denied(LivenessCue::glossGlare));
}

TEST(LivenessAnalyzer, PhoneHeldUpIsDenied) {
  // A drawn phone: black rounded bezel round a lit screen showing a face.
  cv::Mat img(480, 640, CV_8UC3, cv::Scalar(110, 120, 125));
  cv::rectangle(img, cv::Rect(205, 20, 230, 440), cv::Scalar(15, 15, 15), cv::FILLED, cv::LINE_AA);
  // Leaves a dark border 12 pixels wide at the sides and 30 at the top and bottom.
  cv::rectangle(img, cv::Rect(217, 50, 206, 380), cv::Scalar(190, 200, 210), cv::FILLED);
  cv::ellipse(img, cv::Point(320, 250), cv::Size(70, 90), 0, 0, 360, cv::Scalar(120, 150, 200), cv::FILLED);
  std::mt19937 rng(4);
  const auto l = test::project(test::HeadModel::generic(), 0, rng);
  for (auto mode : {LivenessMode::light, LivenessMode::heavy}) {
    // Each mode needs its own analyzer, as a denial latches and would carry over into the second
    // round.
    LivenessAnalyzer a(2);
    a.modeProvider = [mode] { return mode; };
    for (int i = 0; i < 2; ++i) EXPECT_EQ(a.observe(headFrame(l, 0, i / 30.0, img)).decision, Decision::pending());
    // Heavy mode denies on the same third frame as light mode: a denial does not wait for a
    // confirming cue.
    EXPECT_EQ(a.observe(headFrame(l, 0, 2 / 30.0, img)).decision, Decision::denied(LivenessCue::deviceDetected));
    EXPECT_FLOAT_EQ(a.lastSnapshot().cueStates.at(LivenessCue::deviceDetected).reading.level, 1.f);
  }
}

}  // namespace
}  // namespace vizel
