#pragma once
// Event monitors on an X11 desktop, where the drags of other applications
// cannot be seen globally. Drags are noticed by drag strips: thin,
// always-on-top windows at the screen areas that callers watch
// (watchDragArea), taking part in XDND, or by windows of our own that take
// drags (dragEnteredOwnWindow, the notch's pill). When a drag enters one, the
// monitors report it as the platform would have: a left mouse-down, a new
// drag pasteboard with the drag's types, then a dragged event at every move
// of the pointer until the button is released, and the mouse-up. The strips
// step aside while a drag is followed, so the drop lands on the window under
// the pointer (the notch, the edge drop panel), and stay aside after its
// release until the next drag takes the XDND selection.
//
// On X11 the strips answer their XDND messages themselves, before Qt sees
// them: Qt folds the positions waiting in its queue into the one it handles,
// whatever window they are for, so a strip's late position would swallow the
// first one a source sends the window under the strip, and a source that
// waits for each answer (as file managers do) would wait for ever.
//
// Scroll: wheel clicks anywhere on the display (the X server's raw button
// events), given the phases of a gesture by WheelPhases; they cover the
// application's own windows too, so local monitors see no scroll here. Other
// local monitors are those of the simulated monitors. Main thread.

#include "platform/EventMonitors.h"
#include "platform/Screens.h"
#include "platform/WheelPhases.h"

#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <map>
#include <memory>

namespace zazur::platform {

class X11Desktop;

// One strip: tells its owner when a drag enters it, and refuses the drop.
class XdndDragStrip : public QWidget {
  Q_OBJECT
 public:
  explicit XdndDragStrip(const QRect& qtGeometry);
  std::function<void(const QStringList& types)> onDragEntered;

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void paintEvent(QPaintEvent*) override;
};

class DesktopEventMonitors final : public QObject, public EventMonitors, private QAbstractNativeEventFilter {
  Q_OBJECT
 public:
  static constexpr int pollMilliseconds = 30;

  explicit DesktopEventMonitors(std::shared_ptr<Screens> screens);
  ~DesktopEventMonitors() override;

  // Whether this desktop needs the strips (an X11 session).
  static bool isNeeded();

  Subscription addGlobalMonitor(EventMask mask, std::function<void(const InputEvent&)> handler) override;
  Subscription addLocalMonitor(EventMask mask,
                               std::function<std::optional<InputEvent>(const InputEvent&)> handler) override;
  QPointF mouseLocation() const override;
  std::uint32_t pressedMouseButtons() const override;
  int dragPasteboardChangeCount() const override { return inner_.dragPasteboardChangeCount(); }
  QStringList dragPasteboardTypes() const override { return inner_.dragPasteboardTypes(); }
  Subscription watchDragArea(const QRectF& area) override;
  void dragEnteredOwnWindow(const QStringList& mimeTypes) override { dragNoticed(mimeTypes); }

  // A drag of another application reached a strip (also how tests drive it).
  void dragNoticed(const QStringList& mimeTypes);
  bool isFollowingDrag() const { return following_; }
  int stripCount() const { return int(strips_.size()); }
  // Tests: the button state and pointer the monitors read (y up, points);
  // by default the real pointer and buttons.
  void setPointerSource(std::function<QPointF()> location, std::function<bool()> leftPressed);

 private:
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
  // A strip's XDND message from a source: answered here, never by Qt.
  void answerStripMessage(const void* clientMessage);
  void poll();
  void showStrips(bool shown);
  bool stripsWanted() const;
  void wheel(int dx, int dy);

  std::shared_ptr<Screens> screens_;
  SimulatedEventMonitors inner_;
  std::map<int, QPointer<XdndDragStrip>> strips_;
  int nextStrip_ = 0;
  bool following_ = false;
  bool afterFollowedDrag_ = false;  // its source still holds the selection
  QPointF lastLocation_;
  QTimer poll_;
  std::function<QPointF()> location_;
  std::function<bool()> leftPressed_;
  std::shared_ptr<X11Desktop> desktop_;
  Subscription dragSelection_;
  Subscription wheel_;
  struct XdndAtoms {
    std::uint32_t enter = 0, position = 0, leave = 0, drop = 0, status = 0, finished = 0, typeList = 0;
  };
  std::optional<XdndAtoms> xdnd_;  // on X11
  QStringList stripDragTypes_;     // of the drag in a strip, from its enter
  WheelPhases wheelPhases_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zazur::platform
