// The notch's windows with and without a compositing manager: with one, the
// pill is drawn with per-pixel alpha (smooth corners) and only the pill takes
// the pointer; without one, a 1-bit shape cuts the window to the pill. In both
// the rest of the panel shows and passes clicks to what lies beneath, and the
// notch follows a compositing manager that starts or stops while it runs.

#include "Rig.h"

#include <gtest/gtest.h>

using namespace zazur::journey;

namespace {

constexpr QRgb probeColour = 0xffc03030;

// Pixels of the area that are neither the pill's black nor what lies
// beneath: the blended edge pixels of a smoothly drawn shape.
int blendedPixels(const QImage& image) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (!sameColour(c, Qt::black, 8) && !sameColour(c, QColor::fromRgb(probeColour), 8)) ++n;
    }
  return n;
}

}  // namespace

TEST(Compositing, PerPixelAlphaWithACompositorAShapeWithoutAndClicksPassBesideThePill) {
  Rig rig({.notch = true});
  ASSERT_TRUE(rig.ready()) << rig.why().toStdString();
  const int cx = rig.display().size().width() / 2;
  // A window beneath the whole notch panel (640×260 at the top centre).
  ProbeWindow beneath(rig.display(), QRect(cx - 400, 0, 800, 320), probeColour);
  ASSERT_TRUE(rig.waitForPixel({cx, 300}, QColor::fromRgb(probeColour))) << "the probe window shows";
  rig.display().moveTo({cx, 700});
  rig.startZazur();
  ASSERT_TRUE(rig.waitForPixel({cx, 4}, Qt::black)) << "the pill never showed";

  const QRect pillArea(cx - 160, 0, 320, 60);
  const auto notchWindow = rig.waitForWindow(QStringLiteral("Zazur"));
  ASSERT_TRUE(notchWindow);
  // The window's own shape: cut to the pill (many rectangles), or whole.
  auto whole = [&] {
    return rig.display().shape(notchWindow->id) == QRegion(QRect(QPoint(0, 0), notchWindow->geometry.size()));
  };
  // Taking the pointer (open, under it), but only where it paints.
  auto takesThePointerOnlyWhereItPaints = [&] {
    const QRegion input = rig.display().shape(notchWindow->id, true) & rig.display().shape(notchWindow->id);
    return !input.isEmpty() && input.boundingRect() != QRect(QPoint(0, 0), notchWindow->geometry.size());
  };
  const QPoint beside(cx - 280, 120);  // inside the panel's rectangle, outside the pill
  auto besideShowsAndPassesClicks = [&](const char* when) {
    EXPECT_TRUE(sameColour(rig.display().pixel(beside), QColor::fromRgb(probeColour)))
        << "the panel's rectangle covers what lies beneath " << when;
    const int before = beneath.presses();
    rig.display().click(beside);
    EXPECT_TRUE(rig.waitFor([&] { return beneath.presses() > before; }, QStringLiteral("the click passed through")))
        << "a click beside the pill did not reach the window beneath " << when;
  };

  // No compositing manager: the shape leaves only pure black or what is beneath.
  ASSERT_TRUE(rig.waitFor([&] { return blendedPixels(rig.display().screenshot(pillArea)) == 0; },
                          QStringLiteral("a 1-bit shape without a compositor")))
      << "blended pixels without a compositor: the window is not cut to the pill";
  EXPECT_FALSE(whole()) << "without a compositor the window is not cut to the pill";
  rig.screenshot(QStringLiteral("without-compositor"), pillArea);
  besideShowsAndPassesClicks("without a compositor");

  // A compositing manager starts: smooth corners, the rest still clear.
  ASSERT_TRUE(rig.startCompositor());
  EXPECT_TRUE(rig.waitFor([&] { return blendedPixels(rig.display().screenshot(pillArea)) > 0; },
                          QStringLiteral("smooth edges with a compositor")))
      << "the pill's edges stay jagged under a compositing manager";
  EXPECT_TRUE(rig.waitFor(whole, QStringLiteral("the whole window, drawn with per-pixel alpha")))
      << "under a compositing manager the window is still cut by a 1-bit shape";
  rig.screenshot(QStringLiteral("with-compositor"), pillArea);
  rig.screenshot(QStringLiteral("with-compositor-screen"));
  besideShowsAndPassesClicks("with a compositor");
  rig.display().moveTo({cx, 8});
  EXPECT_TRUE(rig.waitFor([&] { return rig.display().pixel({cx - 150, 60}).lightness() < 40; },
                          QStringLiteral("the notch opened under the pointer")));
  EXPECT_TRUE(rig.waitFor(takesThePointerOnlyWhereItPaints, QStringLiteral("the open notch takes the pointer where it paints")))
      << "with per-pixel alpha the whole window takes the pointer";
  rig.screenshot(QStringLiteral("open-with-compositor"));

  // And stops: back to the shape, no black rectangle.
  rig.display().moveTo({cx, 700});
  rig.stopCompositor();
  EXPECT_TRUE(rig.waitFor([&] { return blendedPixels(rig.display().screenshot(pillArea)) == 0; },
                          QStringLiteral("the shape again")));
  EXPECT_TRUE(rig.waitFor([&] { return !whole(); }, QStringLiteral("cut to the pill again")));
  rig.screenshot(QStringLiteral("after-compositor"));
  besideShowsAndPassesClicks("after the compositor stopped");
}
