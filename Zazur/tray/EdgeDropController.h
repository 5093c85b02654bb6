#pragma once
// The edge drop: while something is dragged in another application, a thin
// panel comes up along the right edge of the built-in (or main) screen; a
// drag entering it widens it into a card that says whether a phone is in
// reach, and a drop sends the dragged items to the phone. The panel goes
// away when the button is released, or after the send's result was shown.
// Main thread.

#include "Zazur/phonelink/PhoneSender.h"
#include "Zazur/system/RepeatingTimer.h"
#include "core/shell/Clock.h"
#include "core/shell/Log.h"
#include "core/shell/Published.h"
#include "platform/EventMonitors.h"
#include "platform/NotchWindowing.h"
#include "platform/Screens.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <variant>

class QMimeData;
class QVariantAnimation;

namespace zazur {

class EdgeDropView;

// What the card draws.
class EdgeDropModel : public QObject {
  Q_OBJECT
 public:
  struct State {
    enum class Kind { idle, armed, ready, noPhone, sending, sent, failed };
    Kind kind = Kind::idle;
    int count = 0;    // sent
    QString message;  // failed
    static State idle() { return {}; }
    static State armed() { return {Kind::armed}; }
    static State ready() { return {Kind::ready}; }
    static State noPhone() { return {Kind::noPhone}; }
    static State sending() { return {Kind::sending}; }
    static State sent(int n) { return {Kind::sent, n, {}}; }
    static State failed(QString m) { return {Kind::failed, 0, std::move(m)}; }
    bool operator==(const State&) const = default;
  };
  // The card's texts of a state.
  struct Card {
    QString symbol;
    QString title;
    QString subtitle;  // empty: none
    bool isProblem = false;
  };

  using QObject::QObject;
  Published<State> state{State{}};
  Published<QString> phoneName{QStringLiteral("iPhone")};

  static Card card(const State& state, const QString& phoneName);
};

class EdgeDropController : public QObject {
  Q_OBJECT
 public:
  static constexpr double stripWidth = 4;
  static constexpr double cardWidth = 260;
  static constexpr double buttonWatchInterval = 0.25;
  static constexpr double mouseUpDelay = 0.3;
  static constexpr double sentDelay = 1.2;
  static constexpr double failedDelay = 2.5;
  static constexpr double widthAnimation = 0.2;
  static constexpr int windowLevel = 25;
  static constexpr std::uint32_t collectionBehavior = 337;

  EdgeDropController(PhoneSender& sender, std::shared_ptr<platform::EventMonitors> monitors,
                     std::shared_ptr<platform::Screens> screens, platform::NotchWindowing* windowing,
                     Clock& clock = Clock::system(), QObject* parent = nullptr);
  ~EdgeDropController() override;

  bool isEnabled = false;
  bool haptics = true;
  std::function<void(int)> onSent;

  // Installs or removes the three global monitors after `isEnabled` changed.
  void update();

  EdgeDropModel& model() { return model_; }
  bool isArmed() const { return isArmed_; }
  bool isBusy() const { return isBusy_; }
  // The panel (made at the first arming) and the width it is set or heading to.
  QWidget* panel() const;
  double targetWidth() const { return targetWidth_; }
  // The panel's rectangle at a width, in points (y up).
  QRectF frame(double width) const;

  // The drag destination's callbacks (the panel's view forwards them).
  Qt::DropAction entered();
  Qt::DropAction updated() const;
  void exited();
  bool perform(const QMimeData& data);

 private:
  void mouseDragged();
  void mouseUp();
  void disarm();
  void makePanel();
  void open(bool wide);
  void place(double width, bool animated);
  void finish(const EdgeDropModel::State& state);
  QString stagingRoot();

  PhoneSender& sender_;
  std::shared_ptr<platform::EventMonitors> platform_;
  std::shared_ptr<platform::Screens> screens_;
  platform::NotchWindowing* windowing_;
  Clock& clock_;
  EdgeDropModel model_;
  Logger log_{"EdgeDrop"};
  std::unique_ptr<QWidget> panel_;
  EdgeDropView* view_ = nullptr;
  QVariantAnimation* animation_ = nullptr;
  std::vector<Subscription> monitors_;
  Subscription dragArea_;
  int dragCount_ = 0;
  bool isArmed_ = false;
  bool isBusy_ = false;
  double targetWidth_ = stripWidth;
  RepeatingTimer buttonWatch_;
  Subscription delayedDisarm_;
  Subscription delayedReset_;
  std::unique_ptr<QTemporaryDir> staging_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zazur
