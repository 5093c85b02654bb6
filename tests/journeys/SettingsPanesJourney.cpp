// A few panes of the settings window visited from the sidebar, once the
// window has stood open until Zazur is idle again (it makes the panes not
// yet shown ready meanwhile) and as soon as it opens: each shows its own
// title and its rows, the accessories pane its style previews.

#include "OpenSettings.h"
#include "ProcessCpu.h"
#include "Rig.h"

#include "support/Contrast.h"

#include <QHash>
#include <QImage>
#include <QThread>

#include <gtest/gtest.h>

using namespace zazur::journey;

namespace {

// The lines of text a region shows: rows with pixels that stand out from the
// region's most common colour as text does, counted in runs.
int textLines(const QImage& image) {
  QHash<QRgb, int> counts;
  for (int y = 0; y < image.height(); y += 4)
    for (int x = 0; x < image.width(); x += 4) ++counts[image.pixel(x, y)];
  QRgb background = 0;
  int most = 0;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it)
    if (it.value() > most) std::tie(background, most) = std::pair(it.key(), it.value());
  int lines = 0;
  bool inLine = false;
  for (int y = 0; y < image.height(); ++y) {
    int standing = 0;
    for (int x = 0; x < image.width(); ++x)
      if (zazur::test::contrast(image.pixel(x, y), background) >= 4.5) ++standing;
    const bool text = standing >= 3;
    if (text && !inLine) ++lines;
    inLine = text;
  }
  return lines;
}

// Clicks the accessories, equalizer and iPhone rows in turn: after each,
// the pane's title and then its rows show.
void visitPanes(Rig& rig, const XWindowInfo& settings) {
  const QPoint origin = settings.geometry.topLeft();
  const QRect title(origin + QPoint(270, 15), QSize(400, 45));
  const QRect pane(origin + QPoint(262, 70), QSize(560, 540));
  struct Visit {
    const char* name;
    QPoint row;  // in the sidebar, from the window's top left
    int lines;   // at least, in the pane's first screen
  };
  for (const Visit& visit : {Visit{"accessories", {93, 372}, 10}, Visit{"equalizer", {93, 167}, 4},
                             Visit{"iphone", {93, 417}, 8}}) {
    SCOPED_TRACE(visit.name);
    const QImage before = drawnAndSettled(rig, title);
    ASSERT_TRUE(clickUntil(
        rig, origin + visit.row, [&] { return rig.display().screenshot(title) != before; },
        QStringLiteral("the pane's title shows")));
    // (Its previews move: the pane never rests.)
    int lines = 0;
    EXPECT_TRUE(rig.waitFor(
        [&] {
          lines = textLines(rig.display().screenshot(pane));
          return lines >= visit.lines;
        },
        QStringLiteral("the pane shows its rows")))
        << lines << " lines of text";
    rig.screenshot(QString::fromLatin1(visit.name), settings.geometry);
    if (QLatin1String(visit.name) == QLatin1String("accessories")) {
      // The first style's preview: its dark blue backdrop under the notch.
      const QColor backdrop = rig.display().screenshot(settings.geometry).pixelColor(QPoint(300, 420));
      EXPECT_LT(backdrop.lightness(), 110) << backdrop.name().toStdString();
      EXPECT_GT(backdrop.blue(), backdrop.red()) << backdrop.name().toStdString();
    }
  }
}

}  // namespace

TEST(SettingsPanes, VisitedAfterTheWindowStoodOpenTheyShowTheirRows) {
  Rig rig({.windowManager = true, .notch = true});
  ASSERT_TRUE(rig.ready()) << rig.why().toStdString();
  const auto settings = startAndOpenSettings(rig);
  ASSERT_TRUE(settings);
  rig.settledScreenshot(settings->geometry);

  // Idle again: no processor time used over a second (on a busy machine the
  // preparation takes longer; the bound is generous).
  const qint64 pid = rig.zazur(0).pid();
  std::optional<double> last = cpuSeconds(pid);
  ASSERT_TRUE(last) << "no processor time to read for Zazur";
  ASSERT_TRUE(rig.waitFor(
      [&] {
        QThread::msleep(1000);
        const std::optional<double> now = cpuSeconds(pid);
        const bool idle = now == last;
        last = now;
        return idle;
      },
      QStringLiteral("Zazur is idle with the window open"), 120'000));
  visitPanes(rig, *settings);
}

// Clicked as soon as the window shows its first pane, before it has made the
// others ready, the panes show all the same, each made ready first.
TEST(SettingsPanes, ClickedAsTheWindowOpensTheyShowTheirRows) {
  Rig rig({.windowManager = true, .notch = true});
  ASSERT_TRUE(rig.ready()) << rig.why().toStdString();
  const auto settings = startAndOpenSettings(rig);
  ASSERT_TRUE(settings);
  visitPanes(rig, *settings);
}
