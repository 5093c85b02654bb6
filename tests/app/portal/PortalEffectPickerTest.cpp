#include "Zazur/portal/PortalEffectPicker.h"
#include "Zazur/portal/PortalPreviewPainters.h"
#include "Zazur/portal/PortalPreviewWallpaper.h"
#include "Zazur/shell/SettingsStore.h"
#include "core/portal/PortalPreviewModel.h"
#include "platform/UserDefaults.h"

#include <QAccessible>
#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace zazur {
namespace {

struct Played {
  PortalStyle style;
  std::optional<QString> folder;
  double after;
};

class PickerTest : public ::testing::Test {
 protected:
  PickerTest() : settings(defaults) {
    settings.catchSaveFolder = QStringLiteral("/home/ana/Recebidos");
    settings.portalStyle = PortalStyle::goal;
  }
  std::unique_ptr<PortalEffectPicker> make() {
    auto picker = std::make_unique<PortalEffectPicker>(
        settings, [this](PortalStyle s, std::optional<QString> f, double a) { played.push_back({s, f, a}); }, backdrop);
    picker->showcase()->setFixedTime(1.0);
    picker->resize(600, 900);
    return picker;
  }
  std::unique_ptr<PortalEffectPicker> shown() {
    auto picker = make();
    picker->show();
    return picker;
  }
  PortalStyleTile* tile(PortalEffectPicker& picker, PortalStyle style) {
    for (auto* t : picker.tiles())
      if (t->style() == style) return t;
    return nullptr;
  }
  platform::InMemoryUserDefaults defaults;
  SettingsStore settings;
  PortalPreviewWallpaper backdrop;
  std::vector<Played> played;
};

TEST_F(PickerTest, ExactlyTheChosenTileIsOutlinedAndAClickStoresItsStyle) {
  auto picker = make();
  ASSERT_EQ(picker->tiles().size(), 8u);
  for (std::size_t i = 0; i < allPortalStyles.size(); ++i) {
    auto* t = picker->tiles()[i];
    EXPECT_EQ(t->style(), allPortalStyles[i]);
    EXPECT_EQ(t->accessibleName(), QStringLiteral("Estilo ") + portalStyleName(t->style()));
    EXPECT_EQ(t->isSelected(), t->style() == PortalStyle::goal);
    EXPECT_DOUBLE_EQ(t->outlineWidth(), t->isSelected() ? 3 : 1);
    if (!t->isSelected()) {
      EXPECT_EQ(t->outlineColor(), QColor::fromRgbF(1, 1, 1, 0.15f));
    }
  }
  EXPECT_TRUE(picker->showcase()->accessibleName().startsWith(QStringLiteral("Prévia do efeito Gol: no iPhone")));

  picker->show();
  QTest::mouseClick(tile(*picker, PortalStyle::meteor), Qt::LeftButton);
  EXPECT_EQ(settings.portalStyle(), PortalStyle::meteor);
  EXPECT_TRUE(tile(*picker, PortalStyle::meteor)->isSelected());
  EXPECT_FALSE(tile(*picker, PortalStyle::goal)->isSelected());
  EXPECT_EQ(picker->showcase()->style(), PortalStyle::meteor);
  QTest::mouseClick(tile(*picker, PortalStyle::meteor), Qt::LeftButton);  // the same again
  EXPECT_EQ(settings.portalStyle(), PortalStyle::meteor);
}

TEST_F(PickerTest, PlayButtonsHandTheDemoTheChosenStyleAndFolder) {
  auto picker = make();
  picker->show();
  settings.portalStyle = PortalStyle::volcano;
  picker->playButton()->click();
  picker->playLaterButton()->click();
  ASSERT_EQ(played.size(), 2u);
  EXPECT_EQ(played[0].style, PortalStyle::volcano);
  EXPECT_EQ(played[0].folder, QStringLiteral("/home/ana/Recebidos"));
  EXPECT_DOUBLE_EQ(played[0].after, 0);
  EXPECT_DOUBLE_EQ(played[1].after, 3);
  EXPECT_EQ(picker->playButton()->text(), QStringLiteral("Tocar efeito"));
  EXPECT_EQ(picker->playLaterButton()->text(), QStringLiteral("Tocar em 3 segundos"));
}

TEST_F(PickerTest, WithEffectsOffNothingTakesClicks) {
  settings.portalEffectsOn = false;
  auto picker = make();
  picker->show();
  QTest::mouseClick(tile(*picker, PortalStyle::rocket), Qt::LeftButton);
  QTest::mouseClick(picker->playButton(), Qt::LeftButton);
  QTest::mouseClick(picker->playLaterButton(), Qt::LeftButton);
  EXPECT_EQ(settings.portalStyle(), PortalStyle::goal);
  EXPECT_TRUE(played.empty());
  EXPECT_TRUE(tile(*picker, PortalStyle::goal)->isSelected());  // the selection still shows
  settings.portalEffectsOn = true;
  QTest::mouseClick(tile(*picker, PortalStyle::rocket), Qt::LeftButton);
  EXPECT_EQ(settings.portalStyle(), PortalStyle::rocket);
}

TEST_F(PickerTest, TheSelectedOutlineKeepsTheAccentWithEffectsOff) {
  settings.portalEffectsOn = false;
  auto picker = make();
  picker->show();
  PortalStyleTile* chosen = tile(*picker, PortalStyle::goal);
  ASSERT_FALSE(chosen->isEnabled());
  EXPECT_EQ(chosen->outlineColor(), chosen->palette().color(QPalette::Active, QPalette::Highlight));
  // And it is what is drawn: the middle of the 3-point outline is the accent.
  const QImage drawn = chosen->grab().toImage();
  const QColor accent = chosen->palette().color(QPalette::Active, QPalette::Highlight);
  const QColor got = drawn.pixelColor(int(1.5 * drawn.devicePixelRatio()), drawn.height() / 3);
  EXPECT_LE(std::abs(got.red() - accent.red()) + std::abs(got.green() - accent.green()) +
                std::abs(got.blue() - accent.blue()),
            12)
      << got.name().toStdString() << " " << accent.name().toStdString();
}

TEST_F(PickerTest, TilesAreARadioGroupForTheKeyboardAndAssistiveTechnology) {
  auto picker = make();
  picker->show();
  const int columns = picker->columns();
  ASSERT_GT(columns, 1);
  PortalStyleTile* goal = tile(*picker, PortalStyle::goal);
  EXPECT_EQ(goal->focusPolicy(), Qt::StrongFocus);
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(goal);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->role(), QAccessible::RadioButton);
  EXPECT_TRUE(a->state().checkable);
  EXPECT_TRUE(a->state().checked);
  EXPECT_FALSE(QAccessible::queryAccessibleInterface(tile(*picker, PortalStyle::rocket))->state().checked);

  const auto index = [&](PortalStyle s) {
    return int(std::find(allPortalStyles.begin(), allPortalStyles.end(), s) - allPortalStyles.begin());
  };
  const int n = int(allPortalStyles.size());
  const int start = index(PortalStyle::goal);
  struct Step {
    int key;
    int expected;  // index after the key, from the one before
  };
  int at = start;
  const Step steps[] = {{Qt::Key_Right, (start + 1) % n}, {Qt::Key_Left, start}, {Qt::Key_Left, (start + n - 1) % n}};
  for (const Step& step : steps) {
    QTest::keyClick(picker->tiles()[std::size_t(at)], Qt::Key(step.key));
    at = step.expected;
    EXPECT_EQ(settings.portalStyle(), allPortalStyles[std::size_t(at)]) << step.key;
    EXPECT_TRUE(picker->tiles()[std::size_t(at)]->isSelected());
  }
  // Down a row and back up; down from the last row stays put.
  QTest::keyClick(picker->tiles()[0], Qt::Key_Down);
  EXPECT_EQ(settings.portalStyle(), allPortalStyles[std::size_t(columns)]);
  QTest::keyClick(picker->tiles()[std::size_t(columns)], Qt::Key_Up);
  EXPECT_EQ(settings.portalStyle(), allPortalStyles[0]);
  QTest::keyClick(picker->tiles()[std::size_t(n - 1)], Qt::Key_Down);
  EXPECT_EQ(settings.portalStyle(), allPortalStyles[0]);
  // Space chooses the focused tile; the accessible press does too.
  QTest::keyClick(tile(*picker, PortalStyle::meteor), Qt::Key_Space);
  EXPECT_EQ(settings.portalStyle(), PortalStyle::meteor);
  EXPECT_TRUE(QAccessible::queryAccessibleInterface(tile(*picker, PortalStyle::meteor))->state().checked);
  QAccessible::queryAccessibleInterface(tile(*picker, PortalStyle::rocket))
      ->actionInterface()
      ->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(settings.portalStyle(), PortalStyle::rocket);
}

TEST_F(PickerTest, ATileDrawsItsMiniatureOncePerPictureAndItsLookFollowsTheChoice) {
  auto picker = make();
  picker->show();
  PortalStyleTile* t = tile(*picker, PortalStyle::portal);
  // The middle of the outline's widest (selected) stroke, at the left edge.
  auto edge = [&] {
    const QImage drawn = t->grab().toImage();
    return drawn.pixelColor(int(1.5 * drawn.devicePixelRatio()), drawn.height() / 3);
  };
  const QColor accent = t->palette().color(QPalette::Active, QPalette::Highlight);
  auto isAccent = [&](QColor c) {
    return std::abs(c.red() - accent.red()) + std::abs(c.green() - accent.green()) + std::abs(c.blue() - accent.blue()) <= 12;
  };
  EXPECT_FALSE(isAccent(edge()));
  const int first = t->miniatureDraws();
  EXPECT_GE(first, 1);
  for (int i = 0; i < 5; ++i) t->grab();
  settings.portalStyle = PortalStyle::portal;  // a new outline, the same miniature
  EXPECT_TRUE(isAccent(edge())) << edge().name().toStdString();
  EXPECT_EQ(t->miniatureDraws(), first);
  settings.portalStyle = PortalStyle::goal;
  EXPECT_FALSE(isAccent(edge())) << edge().name().toStdString();
  emit backdrop.changed();
  t->grab();
  EXPECT_EQ(t->miniatureDraws(), first + 1);
}

// Collects the regions the showcase is asked to repaint.
class Repaints : public QObject {
 public:
  QRegion region;
  int count = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) {
      region += static_cast<QPaintEvent*>(e)->region();
      ++count;
    }
    return false;
  }
};

QImage frameOf(QWidget& w, QRegion region = {}, QImage base = {}) {
  QImage image = base.isNull() ? QImage(w.size() * 2, QImage::Format_ARGB32_Premultiplied) : base;
  image.setDevicePixelRatio(2);
  if (base.isNull()) image.fill(Qt::transparent);
  w.render(&image, region.boundingRect().topLeft(), region);
  return image;
}

// The pixels of two pictures of one size that differ by more than 2 levels.
int differing(const QImage& a, const QImage& b) {
  int n = 0;
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      n += std::abs(qRed(p) - qRed(q)) > 2 || std::abs(qGreen(p) - qGreen(q)) > 2 || std::abs(qBlue(p) - qBlue(q)) > 2 ||
           std::abs(qAlpha(p) - qAlpha(q)) > 2;
    }
  return n;
}

// A tick repaints only what moves (the phone's screen and the miniature),
// and that repaint over an earlier frame gives the very picture a fresh
// showcase draws at the new time: nothing that moves lies outside it and no
// kept layer is stale after other times and styles.
TEST_F(PickerTest, ATickRepaintsWhatMovesAndMatchesAFreshFrame) {
  auto picker = shown();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(picker.get()));
  PortalShowcase* showcase = picker->showcase();
  Repaints repaints;
  showcase->installEventFilter(&repaints);
  frameOf(*showcase);
  showcase->setStyle(PortalStyle::portal);  // another kind of desktop, then back
  showcase->setFixedTime(3.0);
  frameOf(*showcase);
  showcase->setStyle(PortalStyle::goal);
  showcase->setFixedTime(0.4);
  const QImage earlier = frameOf(*showcase);
  QApplication::processEvents();
  repaints.region = {};
  showcase->setFixedTime(2.3);
  QApplication::processEvents();
  const QRegion tick = repaints.region;
  ASSERT_FALSE(tick.isEmpty());
  const QRect all = showcase->rect();
  long area = 0;
  for (const QRect& r : tick) area += long(r.width()) * r.height();
  EXPECT_LT(area, long(all.width()) * all.height() * 6 / 10);
  EXPECT_FALSE(tick.contains(QPoint(all.width() / 2, all.height() - 8))) << "the captions stand still";

  const QImage pieced = frameOf(*showcase, tick, earlier);
  PortalShowcase fresh(PortalStyle::goal, std::nullopt, backdrop);
  fresh.setFixedTime(2.3);
  fresh.resize(showcase->size());
  const QImage whole = frameOf(fresh);
  ASSERT_EQ(pieced.size(), whole.size());
  EXPECT_EQ(differing(pieced, whole), 0);
}

// Once the phone's card has gone only its glow moves, and once the card has
// landed in the notch the miniature stands still: a tick repaints just what
// differs from the frame each part shows, and over that frame it gives the
// picture a fresh showcase draws at the new time.
TEST_F(PickerTest, ATickRepaintsOnlyWhatDiffersFromTheShownFrame) {
  auto picker = shown();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(picker.get()));
  PortalShowcase* showcase = picker->showcase();
  Repaints repaints;
  showcase->installEventFilter(&repaints);
  struct Step {
    double from, to;
    bool wholePhone, mac;
  };
  // goal: the card fades out by 1.75 s, lands at 4.6 s and rests from 5.4 s.
  for (const Step& step : {Step{1.0, 2.3, true, true}, Step{2.3, 3.1, false, true}, Step{5.45, 5.8, false, false},
                           Step{5.8, 0.1, true, true}}) {
    const std::string name = std::to_string(step.from) + " to " + std::to_string(step.to);
    showcase->setFixedTime(step.from);
    QApplication::processEvents();
    const QImage shown = frameOf(*showcase);
    repaints.region = {};
    showcase->setFixedTime(step.to);
    QApplication::processEvents();
    const QRegion tick = repaints.region;
    ASSERT_FALSE(tick.isEmpty()) << name;  // the glow always moves
    // The phone (92 points wide) and the miniature (310 wide) are centred
    // side by side, 16 apart; the phone's glow lies at the top of its screen.
    const int phoneLeft = (showcase->width() - (92 + 16 + 310)) / 2;
    EXPECT_EQ(tick.contains(QPoint(phoneLeft + 46, 6 + 199 - 30)), step.wholePhone) << name;
    EXPECT_TRUE(tick.contains(QPoint(phoneLeft + 46, 6 + 10))) << name;
    EXPECT_EQ(tick.contains(QPoint(phoneLeft + 92 + 16 + 155, 6 + 100)), step.mac) << name;

    const QImage pieced = frameOf(*showcase, tick, shown);
    PortalShowcase fresh(PortalStyle::goal, std::nullopt, backdrop);
    fresh.setFixedTime(step.to);
    fresh.resize(showcase->size());
    EXPECT_EQ(differing(pieced, frameOf(fresh)), 0) << name;
  }
}

// Hidden or minimised, the showcase's loop draws nothing.
TEST_F(PickerTest, TheLoopStopsWhileTheWindowIsMinimisedOrHidden) {
  auto picker = make();
  picker->showcase()->setFixedTime(std::nullopt);
  picker->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(picker.get()));
  Repaints repaints;
  picker->showcase()->installEventFilter(&repaints);
  EXPECT_TRUE(QTest::qWaitFor([&] { return repaints.count >= 3; }, 10000)) << "the loop runs while it shows";
  for (auto away : {+[](QWidget& w) { w.showMinimized(); }, +[](QWidget& w) { w.hide(); }}) {
    picker->showNormal();
    QApplication::processEvents();
    away(*picker);
    QApplication::processEvents();
    repaints.count = 0;
    QTest::qWait(300);
    EXPECT_EQ(repaints.count, 0);
  }
}

TEST(PortalEffectPickerGrid, ColumnsAreBetween120And180Wide) {
  struct Case {
    int width, columns;
  };
  const Case cases[] = {{100, 1}, {251, 1}, {252, 2}, {383, 2}, {384, 3}, {600, 4}, {1200, 9}};
  for (auto c : cases) EXPECT_EQ(PortalEffectPicker::columnCount(c.width), c.columns) << c.width;
}

TEST(PortalMiniScreenDrawing, AFrozenTileShowsTheNotchAndTheDesktopPicture) {
  // The gradient picture without a still: desktop and notch only.
  PortalPreviewWallpaper backdrop;
  QImage image(320, 240, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  PortalMiniScreenFrame{PortalStyle::volcano, 3.3, {640, 480}, {320, 240}, false, &backdrop, nullptr}.paint(p);
  p.end();
  // The notch: 57.6 × 11 at the top centre, black.
  EXPECT_EQ(image.pixelColor(160, 4), QColor(Qt::black));
  EXPECT_EQ(image.pixelColor(160 - 25, 4), QColor(Qt::black));
  EXPECT_NE(image.pixelColor(160 - 33, 4), QColor(Qt::black));
  EXPECT_NE(image.pixelColor(160, 14), QColor(Qt::black));
  // Elsewhere the desktop picture, opaque.
  EXPECT_EQ(image.pixelColor(20, 200).alpha(), 255);
}

}  // namespace
}  // namespace zazur
