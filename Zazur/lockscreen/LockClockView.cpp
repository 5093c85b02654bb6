/*
 * Paints the lock-screen clock from a cached image. Changes in the published state only request a
 * repaint, and the paint event gathers every input of the picture into a key. When the key equals
 * the last one, the cached image is copied to the widget; otherwise the wallpaper piece, the date
 * and time and the optional subject are drawn into a new one first. Painting needs a visible lock,
 * a picture and a known screen height.
 */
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

// Replaces only the family list, so the size and weight already set on the font stay. Qt takes the
// next family when one is not installed.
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
  // The subscribers ignore the value they are handed, because painting reads the current state
  // again.
  const auto later = [this](const auto&) { postToMain(this, [this] { update(); }); };
  clock_.picture.subscribe(this, later);
  clock_.screenHeight.subscribe(this, later);
  clock_.now.subscribe(this, later);
  lock_.isVisible.subscribe(this, later);
}

// paintEvent and paintClock dereference the picture without another check, so they rely on this
// test.
bool LockClockView::drawsClock() const { return lock_.isVisible() && clock_.picture() && clock_.screenHeight() > 0; }

// The interface is in Portuguese, whatever the environment's locale.
static const QLocale& interfaceLocale() {
  static const QLocale locale(QLocale::Portuguese, QLocale::Brazil);
  return locale;
}

QString LockClockView::timeText() const {
  return lockClockString(viewModel_.settings().lockClockFormat(), clock_.now(), interfaceLocale(),
                         QTimeZone::systemTimeZone());
}

QString LockClockView::dateText() const {
  return lockClockDateString(clock_.now(), interfaceLocale(), QTimeZone::systemTimeZone());
}

QFont::Weight LockClockView::fontWeight(LockClockFontWeight weight) {
  // Maps the enum's position to Qt's weight scale: 0 gives 100, 3 gives 400. Reordering the
  // enumerators would change the weights.
  return QFont::Weight(100 + 100 * int(weight));
}

// The size follows the screen height: 1000 points high gives a 118 point size.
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
  // The picture changes once a minute (or with a setting): drawn once, then
  // copied.
  CacheKey key{timeText(),
               dateText(),
               size(),
               devicePixelRatioF(),
               clock_.screenHeight(),
               settings.lockClockTypeface(),
               settings.lockClockWeight(),
               settings.lockClockDepth(),
               picture->piece.cacheKey(),
               picture->subject ? picture->subject->cacheKey() : 0};
  // The key is empty before the first paint, which forces a drawing.
  if (!cacheKey_ || !(*cacheKey_ == key)) {
    // The wallpaper's piece covers it all: opaque, copied without blending.
    const auto format = picture->piece.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    // Sized in device pixels: a 400 × 200 widget at ratio 2 gets 800 × 400. The ratio set next
    // lets paintClock keep working in widget coordinates.
    cached_ = QImage((QSizeF(size()) * key.ratio).toSize(), format);
    cached_.setDevicePixelRatio(key.ratio);
    // A new QImage starts with uninitialised pixels.
    cached_.fill(Qt::transparent);
    QPainter p(&cached_);
    paintClock(p, key);
    // Moved only now, since paintClock reads the key by reference.
    cacheKey_ = std::move(key);
  }
  QPainter p(this);
  p.drawImage(QPointF(0, 0), cached_);
}

void LockClockView::paintClock(QPainter& p, const CacheKey& key) const {
  const auto picture = clock_.picture();
  const double h = key.screenHeight;
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(QRectF(rect()), picture->piece);

  QFont dateFont = Design::font(0.022 * h, Design::Weight::semibold);
  applyTypeface(dateFont, key.typeface);
  const QFont timeFont = LockClockView::timeFont(h, key.typeface, key.weight);
  const QFontMetricsF dm(dateFont), tm(timeFont);
  // With h at 1000 the date starts 55 points down, and the time follows 4 points below the date's
  // line.
  const double top = 0.055 * h;
  const QRectF dateRect(0, top, width(), dm.height());
  const QRectF timeRect(0, dateRect.bottom() + 0.004 * h, width(), tm.height());
  // Date and time share one shift. The three shadow passes move them by (-2, 0), (0, 2) and (2,
  // 4).
  const auto drawText = [&](const QColor& colour, QPointF shift) {
    p.setPen(colour);
    p.setFont(dateFont);
    p.drawText(dateRect.translated(shift), Qt::AlignHCenter | Qt::AlignVCenter, key.date);
    // Digits of one width: the time keeps its place as it changes.
    Design::drawMonospacedDigits(p, timeRect.translated(shift), Qt::AlignHCenter | Qt::AlignVCenter, key.time,
                                 timeFont);
  };
  // A soft shadow, then the digits at 0.92 white.
  for (int i = 0; i < 3; ++i) drawText(QColor(0, 0, 0, 15), QPointF(0, 2) + QPointF(i - 1, i - 1) * 2);
  drawText(QColor(255, 255, 255, 235), {});
  // Drawn last and into the same rectangle as the piece, so the subject lands on its own place in
  // the wallpaper and covers the digits.
  if (key.depth && picture->subject) p.drawImage(QRectF(rect()), *picture->subject);
}

}  // namespace zazur
