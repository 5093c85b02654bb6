#pragma once
// The rightmost control of the player's control bar: a menu of the Mac's
// audio output devices with a check mark on the default, which switches the
// default output, and, where the system has routes, an "AirPlay…" entry that opens the system's route
// picker. The picker is a real but practically invisible view behind the
// button; the entry clicks the picker's own button. The picker's delegate
// reports when its popover opens and closes, so the notch stays open under
// it.

#include "Zazur/audio/AudioOutputMonitor.h"
#include "platform/CoreAudio.h"
#include "platform/RoutePicker.h"

#include <QAbstractButton>
#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zazur {

// One entry of the output menu, in order.
struct OutputMenuEntry {
  enum class Kind { device, divider, airPlay };
  Kind kind = Kind::device;
  AudioObjectID deviceID = 0;
  QString title;
  QString symbolName;
  bool isChecked = false;
  bool operator==(const OutputMenuEntry&) const = default;

  // A toggle per device (checked on the default); where the system has
  // routes to pick, a divider when there are devices, then "AirPlay…".
  static std::vector<OutputMenuEntry> make(const std::vector<AudioOutputDevice>& devices, bool routes);
};

// Holds the route picker view weakly and finds its button.
class AirPlayTrigger {
 public:
  QPointer<QWidget> pickerView;
  // The first button found depth-first: the view itself, else each child in
  // order, recursively; none when there is none.
  static QAbstractButton* findButton(QWidget* view);
};

// The view that hosts the route picker, with its delegate.
class AudioOutputPickerBridge : public QWidget {
 public:
  class Coordinator : public QObject, public platform::RoutePickerDelegate {
   public:
    std::function<void(bool)> onVisibilityChange;
    // Each report reaches the action on a later turn of the main thread, and
    // not at all once the coordinator is gone or has no action.
    void routePickerWillBeginPresentingRoutes() override { schedule(true); }
    void routePickerDidEndPresentingRoutes() override { schedule(false); }

   private:
    void schedule(bool visible);
  };

  AudioOutputPickerBridge(AirPlayTrigger& trigger, std::function<void(bool)> onVisibilityChange,
                          QWidget* parent = nullptr);
  // A new action replaces the coordinator's; the trigger points at the view
  // again.
  void update(std::function<void(bool)> onVisibilityChange);
  platform::RoutePickerView* pickerView() const { return picker_; }
  Coordinator& coordinator() { return coordinator_; }

 private:
  AirPlayTrigger& trigger_;
  Coordinator coordinator_;
  platform::RoutePickerView* picker_;
};

class OutputDeviceMenuButton : public QWidget {
 public:
  OutputDeviceMenuButton(std::shared_ptr<platform::CoreAudio> audio, double size, double buttonSize,
                         std::function<void(bool)> onRoutePickerVisibilityChange, QWidget* parent = nullptr);
  ~OutputDeviceMenuButton() override;

  // The maker the control bar uses: size 13, button 32.
  static std::function<QWidget*(QWidget*, std::function<void(bool)>)> maker(
      std::shared_ptr<platform::CoreAudio> audio);

  OutputDeviceMenuModel& model() { return *model_; }
  std::vector<OutputMenuEntry> entries() const;
  // Chooses an entry, as the menu does.
  void choose(const OutputMenuEntry& entry);
  // The "AirPlay…" entry: clicks the picker's button on the next turn.
  void openAirPlay();
  // The menu, rebuilt from the current entries (as before it opens).
  QMenu* menu() {
    rebuildMenu();
    return menu_;
  }
  AudioOutputPickerBridge* bridge() const { return bridge_; }
  bool isHovered() const { return hovered_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void rebuildMenu();

  std::unique_ptr<OutputDeviceMenuModel> model_;
  double size_, buttonSize_;
  bool hovered_ = false;
  AirPlayTrigger trigger_;
  AudioOutputPickerBridge* bridge_;
  QMenu* menu_;
  SubscriptionBag subscriptions_;
};

// A menu or list icon drawn from a symbol.
QIcon symbolIcon(const QString& name, const QColor& color = Qt::white, int side = 16);

}  // namespace zazur
