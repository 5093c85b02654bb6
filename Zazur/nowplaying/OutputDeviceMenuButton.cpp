/*
 * Draws the output button and runs its menu. Entering the button refreshes the device model, a
 * left click pops the menu up, and the menu's aboutToShow signal rebuilds its actions from that
 * model. A triggered action goes through choose, which either selects a device in the model or has
 * the hidden picker's own button clicked a turn later. Picker reports travel the other way,
 * through the coordinator to the callback given at construction.
 */
#include "Zazur/nowplaying/OutputDeviceMenuButton.h"

#include "Zazur/notch/design/Design.h"
#include "Zazur/notch/design/Symbols.h"
#include "Zazur/nowplaying/PlayerPageView.h"
#include "Zazur/notch/design/WidgetOpacity.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <cmath>

namespace zazur {

// Two devices with routes give four entries: both devices, the divider and AirPlay. No devices
// with routes give AirPlay alone, and no devices without routes give an empty list.
std::vector<OutputMenuEntry> OutputMenuEntry::make(const std::vector<AudioOutputDevice>& devices, bool routes) {
  std::vector<OutputMenuEntry> out;
  for (const AudioOutputDevice& d : devices)
    out.push_back({Kind::device, d.id, d.name, d.symbolName, d.isDefault});
  if (!routes) return out;
  if (!devices.empty()) out.push_back({Kind::divider, 0, {}, {}, false});
  out.push_back({Kind::airPlay, 0, QStringLiteral("AirPlay…"), QStringLiteral("airplayaudio"), false});
  return out;
}

QAbstractButton* AirPlayTrigger::findButton(QWidget* view) {
  if (!view) return nullptr;
  if (auto* b = qobject_cast<QAbstractButton*>(view)) return b;
  // children() also holds objects that are not widgets, such as layouts, so each is cast before
  // the search goes down into it.
  for (QObject* child : view->children())
    if (auto* w = qobject_cast<QWidget*>(child))
      if (QAbstractButton* found = findButton(w)) return found;
  return nullptr;
}

void AudioOutputPickerBridge::Coordinator::schedule(bool visible) {
  QPointer<Coordinator> self(this);
  // The action is looked up when the timer fires, so one set by update in the meantime receives
  // the report. With the coordinator as context, Qt drops the call once it is destroyed.
  QTimer::singleShot(0, this, [self, visible] {
    if (self && self->onVisibilityChange) self->onVisibilityChange(visible);
  });
}

AudioOutputPickerBridge::AudioOutputPickerBridge(AirPlayTrigger& trigger, std::function<void(bool)> onVisibilityChange,
                                                 QWidget* parent)
    : QWidget(parent), trigger_(trigger), picker_(new platform::RoutePickerView(this)) {
  picker_->setButtonBordered(false);
  picker_->setButtonColors(Qt::white, Qt::white);
  coordinator_.onVisibilityChange = std::move(onVisibilityChange);
  picker_->setDelegate(&coordinator_, &coordinator_);
  trigger_.pickerView = picker_;
  picker_->resize(1, 1);
}

void AudioOutputPickerBridge::update(std::function<void(bool)> onVisibilityChange) {
  coordinator_.onVisibilityChange = std::move(onVisibilityChange);
  trigger_.pickerView = picker_;
}

QIcon symbolIcon(const QString& name, const QColor& color, int side) {
  // Twice the pixels at ratio 2 keep the icon sharp on dense screens: side 16 makes a 32 by 32
  // pixmap that is still painted in 16 by 16 coordinates.
  QPixmap pixmap(side * 2, side * 2);
  pixmap.setDevicePixelRatio(2);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  Symbols::Style style;
  style.color = color;
  // Dividing by the side of a one-point symbol turns the wanted side into a point size, which
  // relies on the side growing in proportion to the points.
  style.pointSize = side / Symbols::side(1.0);
  Symbols::paint(p, QRectF(0, 0, side, side), name, style);
  return QIcon(pixmap);
}

OutputDeviceMenuButton::OutputDeviceMenuButton(std::shared_ptr<platform::CoreAudio> audio, double size,
                                               double buttonSize, std::function<void(bool)> onVisibilityChange,
                                               QWidget* parent)
    : QWidget(parent),
      model_(std::make_unique<OutputDeviceMenuModel>(std::move(audio))),
      size_(size),
      buttonSize_(buttonSize),
      menu_(new QMenu(this)) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_Hover);
  setFixedSize(sizeHint());
  setAccessibleName(QStringLiteral("Saída de áudio"));
  // Behind the button, centred: the picker, 1 × 1 at opacity 0.01, taking
  // no clicks, so that it exists in the window but cannot be seen or hit.
  bridge_ = new AudioOutputPickerBridge(trigger_, std::move(onVisibilityChange), this);
  bridge_->setAttribute(Qt::WA_TransparentForMouseEvents);
  setWidgetOpacity(bridge_, 0.01);
  bridge_->resize(1, 1);
  bridge_->lower();
  connect(menu_, &QMenu::aboutToShow, this, &OutputDeviceMenuButton::rebuildMenu);
  // The button redraws when the current device changes (a turn later: the
  // model tells before it stores).
  subscriptions_ += model_->currentSymbol.subscribe([this](const QString&) {
    QMetaObject::invokeMethod(this, qOverload<>(&QWidget::update), Qt::QueuedConnection);
  });
}

OutputDeviceMenuButton::~OutputDeviceMenuButton() = default;

std::function<QWidget*(QWidget*, std::function<void(bool)>)> OutputDeviceMenuButton::maker(
    std::shared_ptr<platform::CoreAudio> audio) {
  return [audio](QWidget* parent, std::function<void(bool)> onVisibilityChange) -> QWidget* {
    return new OutputDeviceMenuButton(audio, 13, 32, std::move(onVisibilityChange), parent);
  };
}

QSize OutputDeviceMenuButton::sizeHint() const {
  // Rounded up so that a fractional button is not cut off: 32.5 gives a 33 by 33 widget.
  const int s = int(std::ceil(buttonSize_));
  return {s, s};
}

std::vector<OutputMenuEntry> OutputDeviceMenuButton::entries() const {
  return OutputMenuEntry::make(model_->devices(), platform::RoutePickerView::offersRoutes());
}

void OutputDeviceMenuButton::choose(const OutputMenuEntry& entry) {
  switch (entry.kind) {
    case OutputMenuEntry::Kind::device:
      // Either direction makes the device the default; choosing the default
      // writes it again.
      model_->select(entry.deviceID);
      QWidget::update();
      break;
    case OutputMenuEntry::Kind::airPlay: openAirPlay(); break;
    case OutputMenuEntry::Kind::divider: break;
  }
}

void OutputDeviceMenuButton::openAirPlay() {
  QPointer<QWidget> picker = trigger_.pickerView;
  // Runs after the menu's handler has returned. The picker is held weakly and may vanish before
  // then; without a picker, or a button inside it, nothing happens.
  QTimer::singleShot(0, this, [picker] {
    if (!picker) return;
    if (QAbstractButton* button = AirPlayTrigger::findButton(picker)) button->click();
  });
}

void OutputDeviceMenuButton::rebuildMenu() {
  menu_->clear();
  for (const OutputMenuEntry& e : entries()) {
    if (e.kind == OutputMenuEntry::Kind::divider) {
      menu_->addSeparator();
      continue;
    }
    QAction* a = menu_->addAction(symbolIcon(e.symbolName, palette().color(QPalette::WindowText)), e.title);
    if (e.kind == OutputMenuEntry::Kind::device) {
      // Qt flips a checkable action when it is clicked, even one already checked; the next rebuild
      // sets the mark from the model again.
      a->setCheckable(true);
      a->setChecked(e.isChecked);
    }
    // The entry is captured by value because the list from entries() is gone after the loop.
    connect(a, &QAction::triggered, this, [this, e] { choose(e); });
  }
}

void OutputDeviceMenuButton::enterEvent(QEnterEvent*) {
  hovered_ = true;
  model_->refresh();  // the list is current when the menu opens
  QWidget::update();
}

void OutputDeviceMenuButton::leaveEvent(QEvent*) {
  hovered_ = false;
  QWidget::update();
}

void OutputDeviceMenuButton::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  // popup returns at once and puts the menu's top left corner at the button's lower left.
  menu_->popup(mapToGlobal(QPoint(0, height())));
}

void OutputDeviceMenuButton::resizeEvent(QResizeEvent*) {
  bridge_->move(width() / 2, height() / 2);
}

void OutputDeviceMenuButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box(0, 0, buttonSize_, buttonSize_);
  paintControlBarHover(p, box, hovered_);
  Symbols::Style style;
  style.pointSize = size_;
  style.color = Qt::white;
  Symbols::paint(p, box, model_->currentSymbol(), style);
}

}  // namespace zazur
