#include "Zazur/lockscreen/LockClockView.h"

#include "Zazur/notch/NotchViewModel.h"
#include "Zazur/notch/design/Design.h"
#include "Zazur/shell/SettingsStore.h"
#include "Zazur/weather/WallpaperPicture.h"

#include "core/shell/MainThread.h"

#include <QPainter>
#include <QTimeZone>

namespace zazur {

namespace {

void applyTypeface(QFont& font, LockClockTypeface typeface) {
  switch (typeface) {
    case LockClockTypeface::standard:
    case LockClockTypeface::rounded: break;  // the stand-in face has no rounded design
    case LockClockTypeface::serif: font.setFamilies({QStringLiteral("Noto Serif"), QStringLiteral("DejaVu Serif"), QStringLiteral("serif")}); break;
    case LockClockTypeface::monospaced:
      font.setFamilies({QStringLiteral("Noto Sans Mono"), QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
      break;
  }
}

}  // namespace

LockClockView::LockClockView(NotchViewModel& viewModel, LockClockState& clock, SystemLockScreenState& lock,
                             QWidget* parent)
    : QWidget(parent), viewModel_(viewModel), clock_(clock), lock_(lock) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  const auto later = [this](const auto&) { postToMain(this, [this] { update(); }); };
  clock_.picture.subscribe(this, later);
  clock_.screenHeight.subscribe(this, later);
  clock_.now.subscribe(this, later);
  lock_.isVisible.subscribe(this, later);
}

bool LockClockView::drawsClock() const { return lock_.isVisible() && clock_.picture() && clock_.screenHeight() > 0; }

QString LockClockView::timeText() const {
  return lockClockString(viewModel_.settings().lockClockFormat(), clock_.now(), QLocale(), QTimeZone::systemTimeZone());
}

QString LockClockView::dateText() const {
  return lockClockDateString(clock_.now(), QLocale(), QTimeZone::systemTimeZone());
}

QFont::Weight LockClockView::fontWeight(LockClockFontWeight weight) {
  return QFont::Weight(100 + 100 * int(weight));
}

QFont LockClockView::timeFont(double h, LockClockTypeface typeface, double weight) {
  QFont f = Design::font(0.118 * h);
  f.setWeight(fontWeight(LockClockWeight::weight(weight)));
  applyTypeface(f, typeface);
  return f;
}

void LockClockView::paintEvent(QPaintEvent*) {
  if (!drawsClock()) return;
  const auto& settings = viewModel_.settings();
  const auto picture = clock_.picture();
  const double h = clock_.screenHeight();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(QRectF(rect()), picture->piece);

  QFont dateFont = Design::font(0.022 * h, Design::Weight::semibold);
  applyTypeface(dateFont, settings.lockClockTypeface());
  const QFont timeFont = LockClockView::timeFont(h, settings.lockClockTypeface(), settings.lockClockWeight());
  const QFontMetricsF dm(dateFont), tm(timeFont);
  const double top = 0.055 * h;
  const QRectF dateRect(0, top, width(), dm.height());
  const QRectF timeRect(0, dateRect.bottom() + 0.004 * h, width(), tm.height());
  const auto drawText = [&](const QColor& colour, QPointF shift) {
    p.setPen(colour);
    p.setFont(dateFont);
    p.drawText(dateRect.translated(shift), Qt::AlignHCenter | Qt::AlignVCenter, dateText());
    p.setFont(timeFont);
    p.drawText(timeRect.translated(shift), Qt::AlignHCenter | Qt::AlignVCenter, timeText());
  };
  // A soft shadow, then the digits at 0.92 white.
  for (int i = 0; i < 3; ++i) drawText(QColor(0, 0, 0, 15), QPointF(0, 2) + QPointF(i - 1, i - 1) * 2);
  drawText(QColor(255, 255, 255, 235), {});
  if (settings.lockClockDepth() && picture->subject) p.drawImage(QRectF(rect()), *picture->subject);
}

}  // namespace zazur
