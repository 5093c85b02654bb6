// The onboarding's motion on virtual time: the enrolment ring's fill, pulse
// and completion ripple, the step transition and the preview's fade. Each
// table lists the instants (seconds after the change) at which the drawn
// state is compared.

#include "OnboardingTestSupport.h"
#include "support/ImageDifference.h"

#include "VizelFaceID/onboarding/EnrollmentRing.h"
#include "VizelFaceID/onboarding/OnboardingNotchView.h"
#include "VizelFaceID/onboarding/VizelTheme.h"


#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <numbers>

using namespace vizel;
using vizel::test::capturePose;
using vizel::test::OnboardingRig;
using zazur::test::waitUntil;

// The centre pose pulses every tick to 20 points for 0.22 s; a captured
// sector fills with the accent, its ticks starting 8 ms apart from the
// sector's tick at a multiple of ten; completion widens the ticks to 3π and
// fades them clockwise (tick i 4 ms after tick 0) while the circle, at the
// radius 105, grows from 92 % and fades in over 0.45 s. At rest nothing
// ticks.
TEST(EnrollmentRingMotion, PulseFillAndCompletionRipple) {
  OnboardingRig rig;
  auto c = OnboardingController::startFlow(rig.environment(), OnboardingStep::selectCamera, {});
  c->advance();
  ASSERT_EQ(c->step(), OnboardingStep::enroll);
  ASSERT_TRUE(waitUntil([&] { return c->camera().isRunning().value(); }));
  EnrollmentRingView ring(*c);
  for (int i : {0, 20, 79}) {
    EXPECT_EQ(ring.tick(i).length, 12);
    EXPECT_EQ(ring.tick(i).width, EnrollmentRing::tickWidth);
    EXPECT_EQ(ring.tick(i).opacity, 1);
  }

  // The pulse of the centre pose.
  ASSERT_TRUE(capturePose(rig, *c, EnrollmentPose::center));
  struct Pulse {
    double t, minLength, maxLength;
  };
  const Pulse pulse[] = {{0, 12, 12.01}, {0.11, 16, 19.99}, {0.22, 19.99, 20}, {0.33, 12.01, 16}, {0.44, 12, 12.01}};
  double elapsed = 0;
  for (const auto& p : pulse) {
    SCOPED_TRACE(p.t);
    rig.clock.advance(p.t - elapsed);
    elapsed = p.t;
    for (int i : {0, 33, 79}) {
      EXPECT_GE(ring.tick(i).length, p.minLength);
      EXPECT_LE(ring.tick(i).length, p.maxLength);
    }
  }

  // The left sector (ticks 55 to 64) fills, each tick (i mod 10) × 8 ms
  // late: 64 starts after 32 ms, 55 after 40 ms (both beyond the head turn's
  // reach, which ends 13.5° from 270°).
  ASSERT_TRUE(capturePose(rig, *c, EnrollmentPose::left));
  struct Fill {
    double t;
    int tick;
    double minLength, maxLength;
  };
  const Fill fill[] = {{0.031, 64, 12, 12}, {0.039, 55, 12, 12}, {0.039, 64, 12.01, 14},
                       {0.2, 55, 15, 19.99}, {0.332, 64, 20, 20}, {0.34, 55, 20, 20}, {0.34, 54, 12, 12}};
  elapsed = 0;
  for (const auto& f : fill) {
    SCOPED_TRACE(testing::Message() << f.t << " s, tick " << f.tick);
    rig.clock.advance(f.t - elapsed);
    elapsed = f.t;
    EXPECT_GE(ring.tick(f.tick).length, f.minLength - 1e-6);
    EXPECT_LE(ring.tick(f.tick).length, f.maxLength + 1e-6);
  }
  EXPECT_EQ(ring.tick(55).color.rgb(), VizelTheme::accent().rgb());

  // Completion.
  for (auto pose : allEnrollmentPoses)
    if (pose != EnrollmentPose::center && pose != EnrollmentPose::left) {
      ASSERT_TRUE(capturePose(rig, *c, pose));
    }
  ASSERT_TRUE(c->enrollmentComplete());
  struct Ripple {
    double t;
    double tick0Opacity, tick79Opacity;  // negative: strictly between 0 and 1
    double circleOpacity, circleScale;
  };
  const double wide = 3 * std::numbers::pi;
  const Ripple ripple[] = {
      {0, 1, 1, 0, 0.92},
      {0.225, 0.5, 1, 0.5, 0.96},
      {0.45, 0, -1, 1, 1},
      {0.766, 0, 0, 1, 1},
  };
  elapsed = 0;
  for (const auto& r : ripple) {
    SCOPED_TRACE(r.t);
    rig.clock.advance(r.t - elapsed);
    elapsed = r.t;
    EXPECT_NEAR(ring.tick(0).opacity, r.tick0Opacity, 1e-3);
    if (r.tick79Opacity < 0) {
      EXPECT_GT(ring.tick(79).opacity, 0.01);
      EXPECT_LT(ring.tick(79).opacity, 0.99);
    } else {
      EXPECT_NEAR(ring.tick(79).opacity, r.tick79Opacity, 1e-3);
    }
    EXPECT_NEAR(ring.tick(0).width, EnrollmentRing::tickWidth + (wide - EnrollmentRing::tickWidth) * (1 - r.tick0Opacity),
                1e-3);
    EXPECT_NEAR(ring.circleOpacity(), r.circleOpacity, 1e-3);
    EXPECT_NEAR(ring.circleScale(), r.circleScale, 1e-3);
  }
  EXPECT_EQ(EnrollmentRing::circleRadius, 105);
  EXPECT_TRUE(waitUntil([&] { return !ring.isTicking(); }));
}

// The completion fades every tick: the fading ticks are laid on through a
// layer where the picture is upright at a plain scale, drawn directly
// otherwise; both give the same picture, at 1x and 2x.
TEST(EnrollmentRingMotion, FadingTicksLookTheSameThroughTheLayer) {
  OnboardingRig rig;
  auto c = OnboardingController::startFlow(rig.environment(), OnboardingStep::selectCamera, {});
  c->advance();
  ASSERT_EQ(c->step(), OnboardingStep::enroll);
  EnrollmentRingView ring(*c);
  c->completeEnrollmentForSnapshot();
  rig.clock.advance(0.2);
  ASSERT_GT(ring.tick(0).opacity, 0.01);
  ASSERT_LT(ring.tick(20).opacity, 0.99);
  for (double scale : {1.0, 2.0}) {
    SCOPED_TRACE(scale);
    // `yScale` a hair off the plain scale takes the direct way.
    auto draw = [&](double yScale) {
      QImage image((QSizeF(ring.size()) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
      image.fill(QColor(30, 30, 34));
      QPainter p(&image);
      p.scale(scale, yScale);
      ring.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
      return image;
    };
    const QImage layered = draw(scale), direct = draw(scale * (1 + 1e-12));
    int painted = 0;
    for (int y = 0; y < direct.height(); ++y)
      for (int x = 0; x < direct.width(); ++x)
        if (direct.pixel(x, y) != qRgb(30, 30, 34)) ++painted;
    EXPECT_GT(painted, 1000 * scale * scale);
    EXPECT_LE(zazur::test::apart(layered, direct, 0).largest, 3);
  }
}

// A step change: forward, the new step rises from one panel height below
// while the old one leaves upwards, each blurred by 12 and faded, on the
// spring 0.42 / 0.8 (so the new step is about 92 % in after 0.21 s and
// overshoots by at most 2 %); back, both move the other way. At rest the
// new step is shown itself and nothing ticks.
TEST(OnboardingStepMotion, StepsSlideBlurAndFadeOnTheSpring) {
  OnboardingRig rig;
  auto c = OnboardingController::startFlow(rig.environment(), OnboardingStep::intro, {});
  OnboardingNotchView view(c);
  EXPECT_FALSE(view.transition());
  c->advance();
  ASSERT_EQ(c->step(), OnboardingStep::permissions);
  const double h = view.stepView()->height();
  EXPECT_EQ(h, 245);
  struct Instant {
    double t, minOffset, maxOffset, minOpacity, maxOpacity;
  };
  const Instant forward[] = {
      {0, 245, 245, 0, 0},
      {0.05, 100, 244, 0.01, 0.6},
      {0.21, 5, 40, 0.85, 0.98},
      {0.35, -5, 5, 0.98, 1},
  };
  double elapsed = 0;
  for (const auto& i : forward) {
    SCOPED_TRACE(i.t);
    rig.clock.advance(i.t - elapsed);
    elapsed = i.t;
    const auto frames = view.transition();
    ASSERT_TRUE(frames);
    const auto& [in, out] = *frames;
    EXPECT_GE(in.offset, i.minOffset);
    EXPECT_LE(in.offset, i.maxOffset);
    EXPECT_GE(in.opacity, i.minOpacity);
    EXPECT_LE(in.opacity, i.maxOpacity);
    if (in.offset >= 0) {
      EXPECT_NEAR(in.blur, 12 * in.offset / 245, 1e-6);
    }
    // The old step moves up by as much as the new one has come in.
    EXPECT_LE(out.offset, 0.5);
    if (in.offset >= 0) {
      EXPECT_NEAR(out.opacity, 1 - in.opacity, 1e-6);
    }
  }
  // Drawn mid-way, the new step shows (its title's white pixels).
  {
    const QImage shown = view.grab().toImage();
    int lit = 0;
    for (int y = 0; y < shown.height(); ++y)
      for (int x = 0; x < shown.width(); ++x) lit += qGray(shown.pixel(x, y)) > 128;
    EXPECT_GT(lit, 500);
  }
  rig.clock.advance(2);
  EXPECT_FALSE(view.transition());
  EXPECT_TRUE(waitUntil([&] { return !view.isTicking() && view.stepView()->pos() == QPoint(0, 0); }));

  // Back to the intro: it comes down from above its own height.
  c->back();
  ASSERT_EQ(c->step(), OnboardingStep::intro);
  const auto first = view.transition();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->first.offset, -view.stepView()->height());
  EXPECT_EQ(first->first.blur, 12);
  EXPECT_EQ(first->second.offset, 0);
  rig.clock.advance(0.21);
  EXPECT_GT(view.transition()->second.offset, 0.85 * 245);  // leaving downwards
  // The table of the two ends.
  EXPECT_EQ(OnboardingNotchView::entering(0, true, 230).offset, 230);
  EXPECT_EQ(OnboardingNotchView::entering(0, false, 230).offset, -230);
  EXPECT_EQ(OnboardingNotchView::leaving(1, true, 230).offset, -230);
  EXPECT_EQ(OnboardingNotchView::leaving(1, false, 230).offset, 230);
  EXPECT_EQ(OnboardingNotchView::leaving(1, true, 230).blur, 12);
  EXPECT_EQ(OnboardingNotchView::entering(1, true, 230).blur, 0);
}

// The enrolment's preview fades out over 0.4 s once the capture is done
// (0.35 s after completion), and is then hidden.
TEST(EnrollStepMotion, PreviewFadesOutAfterTheCapture) {
  OnboardingRig rig;
  auto c = OnboardingController::startFlow(rig.environment(), OnboardingStep::selectCamera, {});
  c->advance();
  ASSERT_EQ(c->step(), OnboardingStep::enroll);
  ASSERT_TRUE(waitUntil([&] { return c->camera().isRunning().value(); }));
  std::unique_ptr<QWidget> view(makeStepView(*c, OnboardingMetrics::PanelStyle::notch, nullptr));
  auto* preview = view->findChild<QWidget*>(QStringLiteral("cameraPreview"));
  ASSERT_TRUE(preview);
  // The preview's opacity shows as the black veil over it.
  auto* veil = view->findChild<QWidget*>(QStringLiteral("previewVeil"));
  ASSERT_TRUE(veil);
  auto opacity = [&] {
    const QVariant v = veil->property("previewOpacity");
    return v.isValid() ? v.toDouble() : 1.0;
  };
  EXPECT_EQ(opacity(), 1);
  for (auto pose : allEnrollmentPoses) ASSERT_TRUE(capturePose(rig, *c, pose));
  ASSERT_TRUE(c->enrollmentComplete());
  rig.clock.advance(0.35);
  ASSERT_FALSE(c->cameraPreviewVisible());
  struct Instant {
    double t, opacity;
  };
  double elapsed = 0;
  for (const Instant& i : {Instant{0.2, 0.5}, Instant{0.4, 0}}) {
    SCOPED_TRACE(i.t);
    rig.clock.advance(i.t - elapsed);
    elapsed = i.t;
    EXPECT_TRUE(waitUntil([&] { return std::abs(opacity() - i.opacity) < 0.01; }, 5000)) << opacity();
  }
  EXPECT_TRUE(waitUntil([&] { return preview->isHidden(); }, 5000));
}
