#include "platform/SimulatedLockScreen.h"

#include "platform/HostedWindowBackground.h"
#include "platform/X11Stacking.h"

#include <QPointer>

#include "core/shell/Log.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QApplication>
#include <QGuiApplication>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPaintEngine>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace zazur::platform {

namespace {

const Logger& logger() {
  static const Logger log("LockScreen");
  return log;
}

constexpr std::uint64_t desktopSpace = 1;  // the user's own space
constexpr std::int32_t belowLevel = 300, aboveLevel = 400;

QString userName() {
  const QString name = qEnvironmentVariable("USER");
  return name.isEmpty() ? QStringLiteral("Usuário") : name;
}

// The login interface: the system's clock near the top, the user and the
// password field. It lies above the windows hosted below it (a backdrop
// never hides the time).
class LoginInterface final : public QWidget {
 public:
  explicit LoginInterface(QWidget* parent) : QWidget(parent) {}
  void setField(QWidget* field) { field_ = field; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QDateTime now = QDateTime::currentDateTime();
    const QLocale locale(QLocale::Portuguese, QLocale::Brazil);
    const QString date = locale.toString(now.date(), QStringLiteral("dddd, d 'de' MMMM"));
    const QString time = locale.toString(now.time(), QStringLiteral("HH:mm"));
    const QPaintDevice* device = p.paintEngine() ? p.paintEngine()->paintDevice() : nullptr;
    const qreal ratio = device ? device->devicePixelRatioF() : devicePixelRatioF();
    // The clock's lines are drawn once a minute: glyphs this large are
    // filled as outlines each time, and a fading window under the
    // interface repaints it every frame.
    if (clock_.isNull() || date != date_ || time != time_ || clockSize_ != size() || clock_.devicePixelRatio() != ratio) {
      date_ = date;
      time_ = time;
      clockSize_ = size();
      drawClock(ratio);
    }
    // In bands of rows: the raster engine hands a blend of more rows to its
    // thread pool, which takes longer to wake than these rows take to draw.
    constexpr int band = 48;
    for (int y = 0; y < clock_.height(); y += band)
      p.drawImage(clockAt_ + QPointF(0, y / ratio), clock_, QRect(0, y, clock_.width(), std::min(band, clock_.height() - y)));
    // The password field's box, under the field (which draws only its
    // text): drawn once per size, its rounded edge is many short spans,
    // which the raster engine would hand to its pool on every frame.
    if (field_ && field_->isVisible()) {
      const QRect box(field_->mapTo(this, QPoint()), field_->size());
      if (fieldBox_.isNull() || fieldBox_.size() != (QSizeF(box.size()) * ratio).toSize() ||
          fieldBox_.devicePixelRatio() != ratio) {
        fieldBox_ = QImage((QSizeF(box.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        fieldBox_.setDevicePixelRatio(ratio);
        fieldBox_.fill(Qt::transparent);
        QPainter b(&fieldBox_);
        b.setRenderHint(QPainter::Antialiasing);
        b.setPen(QPen(QColor(255, 255, 255, 77), 1));
        b.setBrush(QColor(255, 255, 255, 46));
        b.drawRoundedRect(QRectF(0.5, 0.5, box.width() - 1, box.height() - 1), 14, 14);
      }
      p.drawImage(box.topLeft(), fieldBox_);
    }
  }

 private:
  void drawClock(qreal ratio) {
    QFont dateFont = font();
    dateFont.setPixelSize(std::max(12, int(0.022 * height())));
    dateFont.setWeight(QFont::DemiBold);
    QFont timeFont = font();
    timeFont.setPixelSize(std::max(24, int(0.118 * height())));
    timeFont.setWeight(QFont::DemiBold);
    const double top = 0.055 * height();
    const QRectF dateLine(0, top, width(), dateFont.pixelSize() * 1.6);
    const QRectF timeLine(0, dateLine.bottom(), width(), timeFont.pixelSize() * 1.3);
    // Only as wide as the longer line, on whole pixels, so the glyphs land
    // where they would if drawn straight onto the window.
    const double half = std::max(QFontMetricsF(dateFont).horizontalAdvance(date_),
                                 QFontMetricsF(timeFont).horizontalAdvance(time_)) / 2 + 8;
    const QRect pixels = QRectF(QPointF(width() / 2.0 - half, top) * ratio,
                                QPointF(width() / 2.0 + half, timeLine.bottom()) * ratio)
                             .toAlignedRect() & QRect(QPoint(), (QSizeF(size()) * ratio).toSize());
    clockAt_ = QPointF(pixels.topLeft()) / ratio;
    clock_ = QImage(pixels.size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    clock_.setDevicePixelRatio(ratio);
    clock_.fill(Qt::transparent);
    QPainter p(&clock_);
    p.translate(-clockAt_);
    p.setPen(QColor(255, 255, 255, 235));
    p.setFont(dateFont);
    p.drawText(dateLine, Qt::AlignCenter, date_);
    p.setFont(timeFont);
    p.drawText(timeLine, Qt::AlignCenter, time_);
  }

  QString date_, time_;
  QSize clockSize_;
  QImage clock_;
  QPointF clockAt_;
  QWidget* field_ = nullptr;
  QImage fieldBox_;
};

}  // namespace

// The full-screen window: the wallpaper, the hosted windows below, the login
// interface (the system's clock, the user and the password field), the
// hosted windows above.
class SimulatedLockScreen::Window final : public QWidget, public HostedWindowBackground {
 public:
  explicit Window(SimulatedLockScreen& owner) : owner_(owner) {
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Window);
    setWindowTitle(QStringLiteral("Tela bloqueada"));
    X11Stacking::setShield(this);
    setAttribute(Qt::WA_OpaquePaintEvent);
    login_ = new LoginInterface(this);
    login_->setObjectName(QStringLiteral("loginInterface"));
    auto* column = new QVBoxLayout(login_);
    column->addStretch(7);
    user_ = new QLabel(userName(), login_);
    user_->setAlignment(Qt::AlignCenter);
    user_->setStyleSheet(QStringLiteral("color: white; font-size: 15px; font-weight: 600;"));
    field_ = new QLineEdit(login_);
    field_->setEchoMode(QLineEdit::Password);
    field_->setPlaceholderText(QStringLiteral("Digite a senha"));
    field_->setAccessibleName(QStringLiteral("Senha"));
    field_->setFixedWidth(220);
    field_->setAlignment(Qt::AlignCenter);
    // Its box is the interface's (it draws it under the field).
    field_->setStyleSheet(QStringLiteral(
        "QLineEdit { color: white; background: transparent; border: 1px solid transparent;"
        " border-radius: 14px; padding: 5px 12px; font-size: 13px; }"));
    login_->setField(field_);
    message_ = new QLabel(login_);
    message_->setAlignment(Qt::AlignCenter);
    message_->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.85); font-size: 12px;"));
    column->addWidget(user_, 0, Qt::AlignHCenter);
    column->addSpacing(8);
    column->addWidget(field_, 0, Qt::AlignHCenter);
    column->addWidget(message_, 0, Qt::AlignHCenter);
    column->addStretch(1);
    QObject::connect(field_, &QLineEdit::returnPressed, login_, [this] { owner_.pressReturn(); });
    QObject::connect(field_, &QLineEdit::textEdited, login_, [this] { message_->clear(); });
    clockTimer_.setInterval(10'000);
    QObject::connect(&clockTimer_, &QTimer::timeout, login_, [this] { login_->update(); });
    keyboardRetry_.setSingleShot(true);
    QObject::connect(&keyboardRetry_, &QTimer::timeout, login_, [this] { takeKeyboard(); });
  }

  QLineEdit* field() const { return field_; }
  QLabel* message() const { return message_; }
  QWidget* login() const { return login_; }

  void setWallpaper(QImage image) {
    wallpaper_ = std::move(image);
    scaled_ = {};
    update();
  }
  void startClock() { clockTimer_.start(); }

  // The wallpaper lies straight under the lowest hosted window, and under
  // any other that no window below it overlaps.
  const QImage* pictureUnder(const QWidget& hosted, qreal ratio) override {
    if (hosted.parentWidget() != this || !hosted.isVisible()) return nullptr;
    for (const QObject* child : children()) {
      if (child == &hosted) return &picture(ratio);
      const auto* below = qobject_cast<const QWidget*>(child);
      if (below && below->isVisible() && below->geometry().intersects(hosted.geometry())) return nullptr;
    }
    return nullptr;
  }
  void stopClock() { clockTimer_.stop(); }

  // While locked the screen holds the keyboard, as a screen locker does:
  // every key reaches the password field wherever the input focus is (in
  // another program's window, or nowhere while the window manager has yet
  // to handle a click or to focus this window). Taken once the window is
  // mapped, tried again until no other program holds the keyboard.
  void holdKeyboard() {
    holdsKeyboard_ = true;
    keyboardAttempts_ = 0;
    grabKeyboard();  // this application's keys come here
    takeKeyboard();
  }
  void letGoOfKeyboard() {
    holdsKeyboard_ = false;
    keyboardRetry_.stop();
    QWidget::releaseKeyboard();
  }

 protected:
  void resizeEvent(QResizeEvent*) override { login_->setGeometry(rect()); }
  void hideEvent(QHideEvent* event) override {
    stackedSinceShown_ = false;
    QWidget::hideEvent(event);
  }
  void changeEvent(QEvent* event) override {
    // The focus moved: a grab that ended with it (the window unmapped by the
    // window manager, say) is taken again.
    if (event->type() == QEvent::ActivationChange && holdsKeyboard_) takeKeyboard();
    QWidget::changeEvent(event);
  }
  void paintEvent(QPaintEvent*) override {
    // Painted, so mapped: the panels that stay under the lock screen go
    // under it, the portal effect playing as it locked too.
    if (!stackedSinceShown_) {
      stackedSinceShown_ = true;
      X11Stacking::lowerUnderShield(this);
    }
    QPainter p(this);
    // At the pixels of what is painted on: the window's own, or an image
    // of other pixels it is rendered into.
    const QPaintDevice* device = p.paintEngine() ? p.paintEngine()->paintDevice() : nullptr;
    p.drawImage(QPointF(0, 0), picture(device ? device->devicePixelRatioF() : devicePixelRatioF()));
  }
  void keyPressEvent(QKeyEvent* event) override {
    // Every key reaches the password field, the one that brought focus back
    // too; one the field leaves (Return) comes back up here and stops.
    if (forwarding_ || !field_->isEnabled()) {
      event->ignore();
      return;
    }
    field_->setFocus();
    forwarding_ = true;
    QCoreApplication::sendEvent(field_, event);
    forwarding_ = false;
  }

 private:
  // The picture (or, without one, a dusk gradient) at the window's size in
  // pixels of `ratio`, drawn once per size and ratio.
  const QImage& picture(qreal ratio) {
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (scaled_.size() == pixels && scaled_.devicePixelRatio() == ratio) return scaled_;
    if (wallpaper_.isNull()) {
      scaled_ = QImage(pixels, QImage::Format_RGB32);
      scaled_.setDevicePixelRatio(ratio);
      QPainter gp(&scaled_);
      QLinearGradient g(0, 0, width(), height());
      g.setColorAt(0, QColor(38, 52, 96));
      g.setColorAt(0.55, QColor(92, 64, 118));
      g.setColorAt(1, QColor(214, 128, 96));
      gp.fillRect(rect(), g);
    } else {
      // Scaled to fill, centred, cropped.
      const QSizeF s = QSizeF(wallpaper_.size()).scaled(QSizeF(pixels), Qt::KeepAspectRatioByExpanding);
      const QImage fitted = wallpaper_.scaled(s.toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
      scaled_ = fitted
                    .copy(QRect(QPoint((fitted.width() - pixels.width()) / 2, (fitted.height() - pixels.height()) / 2),
                                pixels))
                    .convertToFormat(QImage::Format_RGB32);
      scaled_.setDevicePixelRatio(ratio);
    }
    return scaled_;
  }

  SimulatedLockScreen& owner_;
  LoginInterface* login_ = nullptr;
  QLabel* user_ = nullptr;
  QLineEdit* field_ = nullptr;
  QLabel* message_ = nullptr;
  QImage wallpaper_;
  QImage scaled_;  // the wallpaper at the window's size
  bool forwarding_ = false;
  QTimer clockTimer_;
  bool holdsKeyboard_ = false;
  int keyboardAttempts_ = 0;
  bool stackedSinceShown_ = false;
  QTimer keyboardRetry_;

  void takeKeyboard() {
    if (!holdsKeyboard_ || QGuiApplication::platformName() != QLatin1String("xcb")) return;
    QWindow* handle = windowHandle();
    if (handle && isVisible() && handle->setKeyboardGrabEnabled(true)) {
      keyboardRetry_.stop();
      return;
    }
    // Not yet mapped, or another program holds the keyboard (a menu open):
    // soon again, then at a slower pace.
    if (++keyboardAttempts_ == 100)
      logger().error(QStringLiteral("Simulated lock screen cannot take the keyboard; trying every half second"));
    keyboardRetry_.start(keyboardAttempts_ < 100 ? 20 : 500);
  }
};

SimulatedLockScreen::SimulatedLockScreen(Dependencies dependencies)
    : deps_(std::move(dependencies)), checkPassword_(deps_.checkPassword) {
  if (deps_.session && !dynamic_cast<SimulatedSession*>(deps_.session.get()))
    ownSession_ = std::make_shared<SimulatedSession>();
  if (deps_.session) {
    auto& center = deps_.session->distributedCenter();
    QPointer<SimulatedLockScreen> self = this;
    observers_.push_back(center.observe(SimulatedSession::lockedNotification, [self](const auto&) {
      if (self) self->raise();
    }));
    observers_.push_back(center.observe(SimulatedSession::unlockedNotification, [self](const auto&) {
      if (self) self->lower();
    }));
  }
}

SimulatedLockScreen::~SimulatedLockScreen() {
  observers_.clear();
  // Hosted windows belong to their controllers; hand them back before the
  // window goes.
  if (window_) {
    for (auto& [number, w] : state_->windows)
      if (w && w->parentWidget() == window_) {
        w->hide();
        w->setParent(nullptr);
      }
    delete window_.data();
  }
}

std::shared_ptr<Session> SimulatedLockScreen::session() const {
  if (ownSession_) return ownSession_;
  return deps_.session;
}

bool SimulatedLockScreen::lock() {
  if (!canLock()) {
    logger().error(QStringLiteral("No owner authentication for the simulated lock screen; it stays down"));
    return false;
  }
  if (auto* simulated = dynamic_cast<SimulatedSession*>(deps_.session.get())) {
    simulated->lock();  // its notification raises the screen
    if (isLocked_) return true;
  }
  raise();
  return true;
}

void SimulatedLockScreen::unlock() {
  if (auto* simulated = dynamic_cast<SimulatedSession*>(deps_.session.get())) {
    simulated->unlock();
    if (!isLocked_) return;
  }
  lower();
}

void SimulatedLockScreen::raise() {
  if (isLocked_) return;
  isLocked_ = true;
  if (ownSession_) ownSession_->lock();
  ensureWindow();
  window_->field()->clear();
  window_->message()->clear();
  window_->setGeometry(screensRect());
  QImage wallpaper;
  if (deps_.pictures && deps_.screens) {
    const auto screens = deps_.screens->screens();
    const auto builtIn = builtInScreen(screens);
    const auto& screen = builtIn ? *builtIn : (screens.empty() ? Screen{} : screens.front());
    if (screen.displayID)
      if (const auto url = deps_.pictures->desktopImageURL(*screen.displayID); url && url->isLocalFile()) {
        QImageReader reader(url->toLocalFile());
        reader.setAutoTransform(true);
        wallpaper = reader.read();
      }
  }
  window_->setWallpaper(wallpaper);
  restack();
  if (deps_.showsWindow) {
    window_->show();
    window_->QWidget::raise();
    window_->activateWindow();
    window_->field()->setFocus();
    window_->holdKeyboard();
    window_->startClock();
  }
  logger().notice(QStringLiteral("Simulated lock screen raised"));
  emit lockedChanged(true);
}

void SimulatedLockScreen::lower() {
  if (!isLocked_) return;
  isLocked_ = false;
  if (ownSession_) ownSession_->unlock();
  if (window_) {
    window_->field()->clear();
    window_->letGoOfKeyboard();
    window_->hide();
    window_->stopClock();
  }
  logger().notice(QStringLiteral("Simulated lock screen lowered"));
  emit lockedChanged(false);
  emit unlocked();
}

void SimulatedLockScreen::ensureWindow() {
  if (window_) return;
  window_ = new Window(*this);
  window_->setGeometry(screensRect());
  // A hosted window's control never keeps the focus: the keys are the password's.
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
    QObject::connect(app, &QApplication::focusChanged, window_, [this](QWidget*, QWidget* now) {
      if (!window_ || !now || now == window_->field() || !window_->isAncestorOf(now)) return;
      if (window_->login()->isAncestorOf(now)) return;
      window_->field()->setFocus();
    });
}

QRect SimulatedLockScreen::screensRect() const {
  QRectF all;
  if (deps_.screens) {
    const auto screens = deps_.screens->screens();
    for (const auto& s : screens) all = all.united(toQtGlobal(s.frame, screens));
  }
  if (all.isEmpty())
    if (const auto* primary = QGuiApplication::primaryScreen()) all = primary->geometry();
  return all.toAlignedRect();
}

void SimulatedLockScreen::typeText(const QString& text) {
  if (!isLocked_ || !window_) return;
  window_->field()->insert(text);
  window_->message()->clear();
}

void SimulatedLockScreen::pressDelete() {
  if (!isLocked_ || !window_) return;
  window_->field()->backspace();
}

void SimulatedLockScreen::pressReturn() {
  if (!isLocked_ || !window_ || checking_) return;
  QString password = window_->field()->text();
  window_->field()->clear();
  const auto refuse = [this] {
    if (window_) window_->message()->setText(refusedMessage);
    logger().notice(QStringLiteral("Simulated lock screen refused a password"));
    emit passwordRefused();
  };
  // Fails closed: without a check, or with an empty field, nothing unlocks.
  if (!password.isEmpty() && !checkPassword_ && checkPasswordAsync_) {
    checking_ = true;
    window_->field()->setEnabled(false);
    QPointer<SimulatedLockScreen> self(this);
    checkPasswordAsync_(password, [self, refuse](PasswordCheckResult result) {
      if (!self) return;
      self->checking_ = false;
      if (self->window_) {
        self->window_->field()->setEnabled(true);
        self->window_->field()->setFocus();
      }
      if (!self->isLocked_) return;
      switch (result) {
        case PasswordCheckResult::accepted:
          self->unlock();
          return;
        case PasswordCheckResult::unavailable:
          // Nothing is known about the password: it stays locked, saying so.
          if (self->window_) self->window_->message()->setText(notCheckedMessage);
          logger().error(QStringLiteral("Simulated lock screen could not check a password"));
          return;
        case PasswordCheckResult::refused:
          break;
      }
      refuse();
    });
    password.fill(QChar(0));
    return;
  }
  const bool accepted = !password.isEmpty() && checkPassword_ && checkPassword_(password);
  password.fill(QChar(0));
  if (accepted) {
    unlock();
    return;
  }
  refuse();
}

QWidget* SimulatedLockScreen::window() const { return window_.data(); }

int SimulatedLockScreen::enteredLength() const { return window_ ? int(window_->field()->text().size()) : 0; }

QString SimulatedLockScreen::message() const { return window_ ? window_->message()->text() : QString(); }

SkyLightBridge::WindowReader SimulatedLockScreen::windowReader() {
  std::weak_ptr<State> weak = state_;
  return [weak](const QWidget* window) -> SkyLightBridge::WindowIdentity {
    auto state = weak.lock();
    if (!state || !window) return {};
    auto [it, added] = state->numbers.try_emplace(window, state->nextWindow);
    if (added) {
      ++state->nextWindow;
      state->windows[it->second] = const_cast<QWidget*>(window);
    }
    return {it->second, window->property("zazurWindowLevel").toInt()};
  };
}

SkyLightEntryPoints SimulatedLockScreen::entryPoints() {
  std::weak_ptr<State> weak = state_;
  QPointer<SimulatedLockScreen> self = this;
  SkyLightEntryPoints fn;
  fn.mainConnectionID = [] { return std::int32_t(1); };
  fn.getActiveSpace = [](std::int32_t) { return desktopSpace; };
  fn.showSpaces = [](std::int32_t, const SkyLightEntryPoints::SpaceList&) { return std::int32_t(0); };
  fn.spaceCreate = [weak](std::int32_t, std::int32_t, void*) -> std::uint64_t {
    auto state = weak.lock();
    if (!state) return 0;
    const auto id = state->nextSpace++;
    state->spaceLevels[id] = 0;
    return id;
  };
  fn.spaceSetAbsoluteLevel = [weak, self](std::int32_t, std::uint64_t space, std::int32_t level) -> std::int32_t {
    auto state = weak.lock();
    if (!state || !state->spaceLevels.contains(space)) return -1;
    state->spaceLevels[space] = level;
    if (self) self->restack();
    return 0;
  };
  fn.setWindowLevel = [](std::int32_t, std::int32_t, std::int32_t) { return std::int32_t(0); };
  fn.addWindowsToSpaces = [weak, self](std::int32_t, const SkyLightEntryPoints::WindowList& windows,
                                       const SkyLightEntryPoints::SpaceList& spaces) {
    auto state = weak.lock();
    if (!state) return;
    for (auto w : windows)
      for (auto s : spaces) state->windowSpaces[w].insert(s);
    if (!self) return;
    for (auto w : windows)
      if (auto it = state->windows.find(w); it != state->windows.end() && it->second) self->host(it->second);
    self->restack();
  };
  fn.removeWindowsFromSpaces = [weak](std::int32_t, const SkyLightEntryPoints::WindowList& windows,
                                      const SkyLightEntryPoints::SpaceList& spaces) {
    auto state = weak.lock();
    if (!state) return;
    for (auto w : windows)
      for (auto s : spaces) state->windowSpaces[w].erase(s);
  };
  return fn;
}

std::optional<std::int32_t> SimulatedLockScreen::spaceLevelOf(const QWidget* window) const {
  const auto number = state_->numbers.find(window);
  if (number == state_->numbers.end()) return std::nullopt;
  const auto spaces = state_->windowSpaces.find(number->second);
  if (spaces == state_->windowSpaces.end()) return std::nullopt;
  std::optional<std::int32_t> level;
  for (auto s : spaces->second)
    if (auto it = state_->spaceLevels.find(s); it != state_->spaceLevels.end() && it->second != 0)
      level = std::max(level.value_or(it->second), it->second);
  return level;
}

std::vector<QWidget*> SimulatedLockScreen::windowsAt(std::int32_t level) const {
  std::vector<QWidget*> out;
  for (const auto& [number, w] : state_->windows)
    if (w && spaceLevelOf(w) == level) out.push_back(w);
  return out;
}

std::vector<QWidget*> SimulatedLockScreen::windowsBelow() const { return windowsAt(belowLevel); }
std::vector<QWidget*> SimulatedLockScreen::windowsAbove() const { return windowsAt(aboveLevel); }

void SimulatedLockScreen::host(QWidget* window) {
  ensureWindow();
  if (window->parentWidget() == window_) return;
  // Placed in the lock screen at the same global position.
  const QRect global = window->geometry();
  const bool wasVisible = window->isVisible();
  window->setParent(window_);
  window->setGeometry(global.translated(-window_->geometry().topLeft()));
  if (wasVisible) window->show();
}

void SimulatedLockScreen::restack() {
  if (!window_) return;
  // Bottom to top: below the login interface, the login interface, above.
  for (auto* w : windowsBelow()) w->raise();
  window_->login()->raise();
  for (auto* w : windowsAbove()) w->raise();
}

}  // namespace zazur::platform
