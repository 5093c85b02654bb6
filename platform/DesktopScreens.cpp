/*
 * Turns Qt's screen list into Screen records and merges bursts of Qt signals into one round of
 * callbacks. The list is rebuilt on every call to screens(), with each rectangle measured against
 * the first screen's geometry, so no frame outlives a layout change. The constructor ties the
 * signals to changed(), which queues one run of the observers. Without a QGuiApplication nothing
 * is watched, the list is empty and the bar has its default thickness, so the application object
 * has to exist before this one.
 */
#include "platform/DesktopScreens.h"

#include <QCryptographicHash>
#include <QGuiApplication>
#include <QScreen>

#include <set>

namespace zazur::platform {

namespace {

constexpr double kHousingWidth = 204;  // drawn 194 after the hardware inset
constexpr double kHousingHeight = 38;

// Qt's y-down rectangle as points with y up against the first screen.
QRectF flipped(const QRect& r, const QRect& first) {
  // Adds y and height because QRect::bottom() is one less than that sum. With a first screen of
  // 1920 × 1080 at the origin, a 1280 × 1024 screen at y 0 gets 1080 - 1024 = 56.
  const double top = first.y() + first.height();
  return QRectF(r.x(), top - (r.y() + r.height()), r.width(), r.height());
}

// Goes by the connector prefix that internal panels carry; the match is case-sensitive.
bool looksBuiltIn(const QString& name) {
  return name.startsWith(QLatin1String("eDP")) || name.startsWith(QLatin1String("LVDS")) ||
         name.startsWith(QLatin1String("DSI"));
}

}  // namespace

DesktopScreens::DesktopScreens(std::optional<bool> simulatedNotch, QObject* parent) : QObject(parent) {
  // A given argument wins even when it is false. The variable counts only when it parses to 1;
  // unset or not a number reads as 0.
  simulatedNotch_ = simulatedNotch ? *simulatedNotch : qEnvironmentVariableIntValue(simulatedNotchVariable) == 1;
  if (!qGuiApp) return;
  for (QScreen* s : QGuiApplication::screens()) watch(s);
  connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen* s) {
    watch(s);
    changed();
  });
  // There is no counterpart to watch(): Qt drops a screen's connections when the screen object is
  // destroyed.
  connect(qGuiApp, &QGuiApplication::screenRemoved, this, [this] { changed(); });
  connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, [this] { changed(); });
}

DesktopScreens::~DesktopScreens() = default;

void DesktopScreens::watch(QScreen* screen) {
  connect(screen, &QScreen::geometryChanged, this, [this] { changed(); });
  connect(screen, &QScreen::availableGeometryChanged, this, [this] { changed(); });
}

// Several signals come for one change (a screen added moves the others and
// changes the work area): the observers hear of it once.
void DesktopScreens::changed() {
  if (pending_) return;
  pending_ = true;
  // Queued, so the rest of a burst finds pending_ set and returns early. With this object as
  // context, the call is dropped if the object is destroyed first.
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared before the callbacks run, so that a change raised by one of them queues a new
        // round.
        pending_ = false;
        // A callback may subscribe, and push_back on the vector being walked would invalidate the
        // loop; hence the copy. The copied pointers share the active flag, so an observer
        // cancelled earlier in this round is still skipped.
        auto observers = observers_;
        for (auto& o : observers)
          if (o->active) o->fn();
        std::erase_if(observers_, [](const auto& o) { return !o->active; });
      },
      Qt::QueuedConnection);
}

// Hashes the descriptive strings, so the number stays the same from run to run. The newlines keep
// "ab" + "c" apart from "a" + "bc".
std::uint32_t DesktopScreens::displayNumber(const QScreen& screen) {
  const QByteArray key = (screen.name() + QLatin1Char('\n') + screen.manufacturer() + QLatin1Char('\n') +
                          screen.model() + QLatin1Char('\n') + screen.serialNumber())
                             .toUtf8();
  const QByteArray digest = QCryptographicHash::hash(key, QCryptographicHash::Sha256);
  std::uint32_t n = 0;
  // Takes the first four bytes, high byte first: 01 02 03 04 gives 0x01020304. Without the cast a
  // signed char of 0x80 or more would sign-extend over the bytes already gathered.
  for (int i = 0; i < 4; ++i) n = (n << 8) | std::uint8_t(digest[i]);
  return n == 0 ? 1 : n;
}

Screen DesktopScreens::describe(const QScreen& screen, const QRect& first, bool withHousing) {
  Screen s;
  s.displayID = displayNumber(screen);
  s.name = screen.name();
  s.uuid = screen.serialNumber().isEmpty() ? screen.name() : screen.serialNumber();
  s.frame = flipped(screen.geometry(), first);
  s.visibleFrame = flipped(screen.availableGeometry(), first);
  s.isBuiltIn = looksBuiltIn(screen.name());
  s.backingScaleFactor = screen.devicePixelRatio();
  if (withHousing && s.frame.width() > kHousingWidth) {
    // The two side areas share what the housing leaves: 1920 wide gives (1920 - 204) / 2 = 858
    // each. In flipped coordinates bottom() is the visually upper edge, so a height of 1080 gives
    // y = 1042.
    const double side = (s.frame.width() - kHousingWidth) / 2;
    const double y = s.frame.bottom() - kHousingHeight;
    s.safeAreaTopInset = kHousingHeight;
    s.auxiliaryTopLeftArea = QRectF(s.frame.left(), y, side, kHousingHeight);
    s.auxiliaryTopRightArea = QRectF(s.frame.right() - side, y, side, kHousingHeight);
    s.isBuiltIn = true;
  }
  return s;
}

std::vector<Screen> DesktopScreens::screens() const {
  std::vector<Screen> list;
  if (!qGuiApp) return list;
  const auto qtScreens = QGuiApplication::screens();
  if (qtScreens.isEmpty()) return list;
  const QRect first = qtScreens.front()->geometry();
  // Numbers given out in this call. On a clash the later screen counts upward to a free one and
  // skips 0 on wrapping, so the result depends on Qt's order for screens that look alike.
  std::set<std::uint32_t> used;
  for (int i = 0; i < qtScreens.size(); ++i) {
    Screen s = describe(*qtScreens[i], first, simulatedNotch_ && i == 0);
    // Two screens that describe themselves alike still get numbers of their own.
    while (used.count(*s.displayID)) s.displayID = *s.displayID + 1 == 0 ? 1 : *s.displayID + 1;
    used.insert(*s.displayID);
    list.push_back(std::move(s));
  }
  return list;
}

double DesktopScreens::statusBarThickness() const {
  const QScreen* first = qGuiApp && !QGuiApplication::screens().isEmpty() ? QGuiApplication::screens().front() : nullptr;
  if (!first) return defaultStatusBarThickness;
  // A panel along the top edge shrinks the work area from above.
  const int panel = first->availableGeometry().top() - first->geometry().top();
  // Under a quarter of the height counts as a panel: on 1080 lines the limit is 270, so 32 is
  // taken, while 0 or 300 gives the default.
  return panel > 0 && panel < first->geometry().height() / 4 ? double(panel) : defaultStatusBarThickness;
}

// The subscription holds only a weak pointer and clears a flag, so it may outlive this object. The
// entry itself is erased after the next round of callbacks.
Subscription DesktopScreens::observeChanges(std::function<void()> onChange) {
  auto observer = std::make_shared<Observer>(Observer{std::move(onChange)});
  observers_.push_back(observer);
  std::weak_ptr<Observer> weak = observer;
  return Subscription([weak] {
    if (auto o = weak.lock()) o->active = false;
  });
}

}  // namespace zazur::platform
