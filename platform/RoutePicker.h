#pragma once
// The system's audio route picker (AirPlay): a small view holding its own
// button; a click on that button presents the routes in a popover, and the
// picker's delegate hears when the popover begins and ends.
//
// There are no AirPlay routes here (offersRoutes() says so, and nothing
// offers the picker). The stand-in keeps the view and its
// button; a click presents an empty route list that ends on the next turn of
// the event loop (logged once), unless a test holds the popover open and
// dismisses it itself.

#include <QPointer>
#include <QPushButton>
#include <QWidget>

namespace zazur::platform {

class RoutePickerDelegate {
 public:
  virtual ~RoutePickerDelegate() = default;
  virtual void routePickerWillBeginPresentingRoutes() = 0;
  virtual void routePickerDidEndPresentingRoutes() = 0;
};

class RoutePickerView : public QWidget {
 public:
  explicit RoutePickerView(QWidget* parent = nullptr);

  // The picker's own button (found by a search of the view's children, as
  // with the platform's view).
  QPushButton* button() const { return button_; }
  void setButtonBordered(bool bordered);
  void setButtonColors(const QColor& normal, const QColor& active);
  QColor buttonColor() const { return normal_; }
  bool isButtonBordered() const { return bordered_; }
  // Not owned; cleared when a QObject delegate goes away.
  void setDelegate(RoutePickerDelegate* delegate, QObject* lifetime = nullptr);
  RoutePickerDelegate* delegate() const { return lifetime_ || !hasLifetime_ ? delegate_ : nullptr; }

  bool isPresentingRoutes() const { return presenting_; }
  void dismissRoutes();

  // Whether this system has routes to pick at all.
  static bool offersRoutes();

  // Tests: a presented popover stays open until dismissRoutes(), and the
  // system counts as one with routes.
  static void setHoldsPopoverForTesting(bool holds);

 private:
  void present();

  QPushButton* button_;
  RoutePickerDelegate* delegate_ = nullptr;
  QPointer<QObject> lifetime_;
  bool hasLifetime_ = false;
  bool presenting_ = false;
  bool bordered_ = true;
  QColor normal_ = Qt::black;
  QColor active_ = Qt::black;
};

}  // namespace zazur::platform
