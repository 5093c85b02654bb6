// The face-unlock panel's motion on virtual time: the open and close
// choreography, the springs, the content's blur, fade and scale, the pulse,
// and the unlock animation's rules. Each table lists the instants (seconds
// after the change) at which the drawn state is compared.

#include "UnlockTestRig.h"

#include "VizelFaceID/unlock/NotchOverlayView.h"

#include "support/ImageDifference.h"
#include "support/TempHome.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace vizel;
using vizel::test::RecordingOverlayWindow;

namespace {

std::shared_ptr<RecordingOverlayWindow> windowWith(NotchGeometry geometry) {
  auto w = std::make_shared<RecordingOverlayWindow>();
  w->geometry = geometry;
  return w;
}

struct OverlayRig {
  // `docked` false: the view comes while the pill is armed but still out of
  // sight above the edge.
  explicit OverlayRig(NotchGeometry geometry, bool docked = true)
      : settings(defaults), window(windowWith(geometry)), overlay(settings, clock, window) {
    overlay.arm([] {});
    if (docked) clock.advance(0);  // the pill docks
    view = std::make_unique<NotchOverlayView>(overlay, clock);
    if (docked) clock.advance(1);
  }
  NotchPanelFrame at(double& elapsed, double t) {
    clock.advance(t - elapsed);
    elapsed = t;
    return view->frame();
  }
  zazur::ManualClock clock;
  zazur::platform::InMemoryUserDefaults defaults;
  VizelSettings settings;
  std::shared_ptr<RecordingOverlayWindow> window;
  NotchOverlayController overlay;
  std::unique_ptr<NotchOverlayView> view;
};

const NotchGeometry kNotch{QSizeF(200, 32), true};

}  // namespace

// With a notch: the panel springs open (response 0.45 s, damping 0.7, so it
// overshoots once, near 0.31 s) while the content unblurs from 40, fades in
// and grows from 30 %; 0.6 s after the scan began the pulse starts.
TEST(OverlayMotion, NotchOpensOnTheSpringAndTheContentComesIn) {
  OverlayRig rig(kNotch);
  rig.overlay.beginScanning();
  struct Instant {
    double t;
    double minHeight, maxHeight;
    double blur, opacity, scale;  // negative: only between the ends
  };
  const Instant table[] = {
      {0, 32, 32, 40, 0, 0.3},
      {0.1, 60, 180, -1, -1, -1},
      {0.315, 201, 212, 0, 1, -1},  // the overshoot
      {0.59, 195, 205, -1, -1, -1},
      {1.2, 199.5, 200.5, -1, -1, -1},
  };
  double elapsed = 0;
  for (const auto& i : table) {
    SCOPED_TRACE(i.t);
    const NotchPanelFrame f = rig.at(elapsed, i.t);
    EXPECT_GE(f.panel.height(), i.minHeight);
    EXPECT_LE(f.panel.height(), i.maxHeight);
    if (i.blur >= 0) {
      EXPECT_NEAR(f.contentBlur, i.blur, 1e-6);
    }
    if (i.opacity >= 0) {
      EXPECT_NEAR(f.contentOpacity, i.opacity, 1e-3);
    }
    if (i.scale >= 0) {
      EXPECT_NEAR(f.contentScale, i.scale, 1e-3);
    }
    if (i.t > 0 && i.t < 0.3) {
      EXPECT_GT(f.contentBlur, 0);
      EXPECT_LT(f.contentBlur, 40);
      EXPECT_GT(f.contentScale, 0.3);
    }
  }
  // Settled: no blur, full opacity and size but for the pulse's share.
  const NotchPanelFrame settled = rig.view->frame();
  EXPECT_LT(settled.contentBlur, 0.01);
  EXPECT_NEAR(settled.contentOpacity / (1 - 0.35 * settled.pulse), 1, 1e-3);
  EXPECT_NEAR(settled.contentScale / (1 - 0.03 * settled.pulse), 1, 1e-3);
  EXPECT_NEAR(rig.view->frame().panel.width(), 252, 0.5);
  EXPECT_EQ(rig.view->frame().topRadius, 16);
  EXPECT_EQ(rig.view->frame().bottomRadius, 60);
  // The original clip spans the frame less 40 on each side, 26 above and 30
  // below: the ears are part of the frame.
  EXPECT_EQ(NotchOverlayView::clipRect(QRectF(0, 0, 252, 200), true), QRectF(40, 26, 172, 144));
  EXPECT_EQ(NotchOverlayView::clipRect(QRectF(0, 0, 180, 180), false), QRectF(32, 32, 116, 116));
}

// The pulse: dimmed (97 %, 65 % opacity) over 0.4 s, for 0.45 s, then
// bright again; it starts 0.6 s into the scan with a notch and 0.76 s
// without one, and eases back when the scan ends.
TEST(OverlayMotion, ScanPulseStartsLaterWithoutANotch) {
  struct Case {
    NotchGeometry geometry;
    double start;
  };
  for (const Case& c : {Case{kNotch, 0.6}, Case{NotchGeometry::fallback(), 0.76}}) {
    SCOPED_TRACE(c.start);
    OverlayRig rig(c.geometry);
    rig.overlay.beginScanning();
    struct Instant {
      double t, pulse;  // pulse negative: strictly between 0 and 1
    };
    const double s = c.start;
    const Instant table[] = {{s - 0.01, 0}, {s + 0.2, -1}, {s + 0.4, 1}, {s + 0.449, 1},
                             {s + 0.65, -1}, {s + 0.85, 0}, {s + 0.9, 0}, {s + 1.3, 1}};
    double elapsed = 0;
    for (const auto& i : table) {
      SCOPED_TRACE(i.t);
      const NotchPanelFrame f = rig.at(elapsed, i.t);
      if (i.pulse < 0) {
        EXPECT_GT(f.pulse, 0.01);
        EXPECT_LT(f.pulse, 0.99);
      } else {
        EXPECT_NEAR(f.pulse, i.pulse, 1e-6);
      }
      if (i.pulse == 1) {
        EXPECT_NEAR(f.contentScale, 0.97, 1e-3);
        EXPECT_NEAR(f.contentOpacity, 0.65, 1e-3);
      }
    }
    // Ending the scan while dimmed eases back over 0.2 s.
    rig.overlay.finish(true);
    rig.clock.advance(0.1);
    EXPECT_GT(rig.view->frame().pulse, 0.01);
    rig.clock.advance(0.1);
    EXPECT_NEAR(rig.view->frame().pulse, 0, 1e-6);
  }
}

// Without a notch a pill that is out of sight first slides down (ease-out,
// 0.25 s) and opens 0.16 s later; closing, it shrinks at once without
// overshoot and slides up 0.18 s later. A change within the delay cancels
// the pending stage.
TEST(OverlayMotion, PillSlidesThenOpensAndShrinksThenSlidesOut) {
  OverlayRig rig(NotchGeometry::fallback(), /*docked=*/false);
  const double closedHeight = NotchGeometry::fallback().closedSize.height();
  const double hidden = -(closedHeight + 20);
  EXPECT_EQ(rig.view->frame().panel.top(), hidden);
  rig.overlay.beginScanning();
  struct Instant {
    double t, minTop, maxTop, minExpansion, maxExpansion;
  };
  const Instant opening[] = {
      {0, hidden, hidden, 0, 0},
      {0.1, hidden + 1, 3, 0, 0},
      {0.159, -15, 0, 0, 0},
      {0.2, -5, 3, 0.001, 0.5},
      {0.25, 3, 3, 0.05, 0.9},
      {1.5, 3, 3, 0.999, 1.001},
  };
  double elapsed = 0;
  for (const auto& i : opening) {
    SCOPED_TRACE(i.t);
    const NotchPanelFrame f = rig.at(elapsed, i.t);
    EXPECT_GE(f.panel.top(), i.minTop);
    EXPECT_LE(f.panel.top(), i.maxTop);
    EXPECT_GE(f.expansion, i.minExpansion);
    EXPECT_LE(f.expansion, i.maxExpansion);
  }
  EXPECT_NEAR(rig.view->frame().panel.width(), 180, 0.1);

  rig.overlay.disarm();  // closes and undocks
  const Instant closing[] = {
      {0.1, 3, 3, 0.05, 0.99},
      {0.179, 3, 3, 0, 0.9},
      {0.3, hidden + 1, 2.9, 0, 0.5},
      {0.43, hidden, hidden, 0, 0.02},
  };
  elapsed = 0;
  double lastHeight = 1e9;
  for (const auto& i : closing) {
    SCOPED_TRACE(i.t);
    const NotchPanelFrame f = rig.at(elapsed, i.t);
    EXPECT_GE(f.panel.top(), i.minTop);
    EXPECT_LE(f.panel.top(), i.maxTop);
    EXPECT_GE(f.expansion, i.minExpansion - 1e-9);  // the closing spring never overshoots
    EXPECT_LE(f.expansion, i.maxExpansion);
    EXPECT_LE(f.panel.height(), lastHeight);
    lastHeight = f.panel.height();
  }

  // Opening again and closing within 0.16 s: the opening stage never runs.
  rig.clock.advance(2);
  rig.overlay.arm([] {});
  rig.overlay.beginScanning();
  rig.clock.advance(0.1);
  rig.overlay.disarm();
  rig.clock.advance(0.2);
  EXPECT_EQ(rig.view->frame().expansion, 0);
}

// Hovering the open panel grows it by 6 points and raises the shadow from
// 0.3 to 0.55 over 0.18 s; the closed panel neither grows nor casts one.
TEST(OverlayMotion, HoverGrowsTheOpenPanelAndDeepensItsShadow) {
  OverlayRig rig(kNotch);
  rig.view->setHovering(true);
  rig.clock.advance(0.5);
  EXPECT_EQ(rig.view->frame().panel.size(), QSizeF(216, 32));
  EXPECT_EQ(rig.view->frame().shadowOpacity, 0);
  rig.view->setHovering(false);
  rig.overlay.beginScanning();
  rig.clock.advance(1.5);
  EXPECT_NEAR(rig.view->frame().shadowOpacity, 0.3, 1e-3);
  rig.view->setHovering(true);
  rig.clock.advance(0.09);
  const NotchPanelFrame mid = rig.view->frame();
  EXPECT_GT(mid.panel.width(), 252.5);
  EXPECT_LT(mid.panel.width(), 257.9);
  rig.clock.advance(0.09);
  EXPECT_NEAR(rig.view->frame().panel.width(), 258, 1e-3);
  EXPECT_NEAR(rig.view->frame().shadowOpacity, 0.55, 1e-3);
}

// A panel at rest keeps its shadow as a picture from its second frame on:
// the frames look as the first, drawn directly, at 1x and 2x; a deeper
// shadow (a hover) is drawn anew.
TEST(OverlayMotion, AKeptShadowLooksAsTheDrawnOne) {
  OverlayRig rig(kNotch);
  rig.overlay.beginScanning();
  rig.clock.advance(1.5);
  rig.view->setFrozenProgress(0.25);
  for (int ratio : {1, 2}) {
    SCOPED_TRACE(ratio);
    auto draw = [&] {
      QImage image(rig.view->size() * ratio, QImage::Format_ARGB32_Premultiplied);
      image.setDevicePixelRatio(ratio);
      image.fill(QColor(120, 130, 150));
      rig.view->render(&image);
      return image;
    };
    const QImage first = draw(), second = draw(), third = draw();
    // Laid on as one picture, the three rings round a little otherwise.
    EXPECT_LE(zazur::test::apart(second, first, 0).largest, 1);
    EXPECT_LE(zazur::test::apart(third, first, 0).largest, 1);
  }
  rig.view->setHovering(true);
  rig.clock.advance(0.5);
  QImage hovered(rig.view->size(), QImage::Format_ARGB32_Premultiplied);
  hovered.fill(QColor(120, 130, 150));
  rig.view->render(&hovered);
  const QPoint belowThePanel(rig.view->width() / 2, int(rig.view->frame().panel.bottom()) + 2);
  EXPECT_LT(qRed(hovered.pixel(belowThePanel)), 120);
}

// The unlock animation: the same media twice is one start; a clip is
// revealed over the still picture by its first drawn frame or after 0.6 s,
// plays once and holds its last frame.
TEST(OverlayMotion, UnlockAnimationRevealsOnceAndHoldsItsLastFrame) {
  zazur::ManualClock clock;
  int changes = 0;
  ScanAnimationHost host(clock, [&] { ++changes; });
  host.apply(ScanMedia::idle);
  EXPECT_FALSE(host.showsClip());
  host.apply(ScanMedia::success);
  host.apply(ScanMedia::success);
  EXPECT_EQ(host.clipStarts(), 1);
  struct Instant {
    double t;
    bool clip;
    double progress;
  };
  const Instant fallback[] = {{0.59, false, 0.59 / 1.2}, {0.6, true, 0.5}, {1.2, true, 1}, {5, true, 1}};
  double elapsed = 0;
  for (const auto& i : fallback) {
    SCOPED_TRACE(i.t);
    clock.advance(i.t - elapsed);
    elapsed = i.t;
    EXPECT_EQ(host.showsClip(), i.clip);
    EXPECT_NEAR(host.progress(clock.uptime()), i.progress, 1e-9);
  }
  EXPECT_FALSE(host.isPlaying(clock.uptime()));  // held on the last frame

  // success, idle, success: the clip starts again from its first frame, and
  // a drawn frame reveals it before the fallback.
  host.apply(ScanMedia::idle);
  EXPECT_FALSE(host.showsClip());
  host.apply(ScanMedia::failure);
  EXPECT_EQ(host.clipStarts(), 2);
  EXPECT_EQ(host.progress(clock.uptime()), 0);
  clock.advance(0.2);
  host.frameDrawn();
  EXPECT_TRUE(host.showsClip());
  host.apply(ScanMedia::success);  // replaced while shown: from the still again
  EXPECT_FALSE(host.showsClip());
  EXPECT_EQ(host.clipStarts(), 3);
  EXPECT_EQ(clock.pendingCount() > 0, true);
}

// At rest nothing ticks: once the panel has closed and settled the view
// draws no more frames.
TEST(OverlayMotion, NoFramesAtRest) {
  OverlayRig rig(kNotch);
  rig.overlay.beginScanning();
  EXPECT_TRUE(rig.view->isAnimating());
  rig.overlay.disarm();
  rig.clock.advance(3);
  EXPECT_FALSE(rig.view->isAnimating());
  EXPECT_TRUE(zazur::test::waitUntil([&] { return !rig.view->isTicking(); }));
}

// Face recognition unavailable: the open panel shows the struck glyph and
// its two lines of text in white and grey, where a failed scan's panel shows
// only its red glyph; with and without a notch.
TEST(OverlayMotion, TheUnavailablePanelSaysSoBelowItsGlyph) {
  for (const NotchGeometry geometry : {kNotch, NotchGeometry{QSizeF(200, 32), false}}) {
    SCOPED_TRACE(geometry.isPhysicalNotch ? "notch" : "pill");
    auto textPixels = [&](bool unavailable) {
      OverlayRig rig(geometry);
      rig.view->resize(434, 374);
      if (unavailable) {
        rig.overlay.showUnavailable();
      } else {
        rig.overlay.beginScanning();
        rig.overlay.finish(false);
      }
      QImage image(rig.view->size(), QImage::Format_ARGB32_Premultiplied);
      for (int i = 0; i < 3; ++i) {  // the clip is revealed once its first frame is drawn
        rig.clock.advance(1);
        image.fill(Qt::transparent);
        rig.view->render(&image);
      }
      if (unavailable && qEnvironmentVariableIsSet("ZAZUR_TEST_SHOTS"))
        image.save(qEnvironmentVariable("ZAZUR_TEST_SHOTS") +
                   (geometry.isPhysicalNotch ? QStringLiteral("/unavailable-notch.png") : QStringLiteral("/unavailable-pill.png")));
      const QRectF panel = rig.view->frame().panel;
      int grey = 0;
      for (int y = int(panel.top()); y < int(panel.bottom()); ++y)
        for (int x = int(panel.left()); x < int(panel.right()); ++x) {
          const QColor c = QColor::fromRgba(image.pixel(x, y));
          if (c.alpha() == 255 && c.hslSaturation() < 40 && c.lightness() > 110) ++grey;
        }
      return grey;
    };
    EXPECT_GT(textPixels(true), 400);
    EXPECT_LT(textPixels(false), 20);
  }
}
