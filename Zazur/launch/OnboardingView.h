#pragma once
// The walk-through that greets a new user: what the application does, the
// permissions it uses (live state and a request button each), how to use the
// notch, and a closing page. Fixed at 520 x 440.

#include "Zazur/settings/AccessibilityPermission.h"
#include "Zazur/settings/LocationPermission.h"

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace zazur {

class OnboardingView : public QWidget {
 public:
  enum class Step { intro = 0, permissions = 1, gestures = 2, done = 3 };
  static constexpr QSize fixedSize{520, 440};

  // What the footer shows on a step.
  struct Footer {
    bool showsBack;
    QString primaryTitle;  // "Continuar", or "Começar" on the last step
  };
  static Footer footer(Step step);
  // The step `delta` away, or the same step when that leaves the range.
  static Step moved(Step step, int delta);

  OnboardingView(AccessibilityPermission& accessibility, platform::LocationManager& locationManager,
                 std::function<void()> onFinish, QWidget* parent = nullptr);
  ~OnboardingView() override;

  Step step() const { return step_; }
  void move(int delta);
  // The default (Return) button of the footer.
  QPushButton* primaryButton() const { return primary_; }
  QPushButton* backButton() const { return back_; }
  LocationPermission& location() { return *location_; }
  // Whether the desktop shows the status item, asked as the last step shows
  // (its hint points to the icon only when there is one). Unset: it does.
  std::function<bool()> statusItemShown;
  // The last step's hint.
  static QString doneHint(bool statusItemShown);
  QString shownDoneHint() const;

 protected:
  // Return and Enter press the default button from anywhere in the window.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QWidget* buildIntro();
  QWidget* buildPermissions();
  QWidget* buildGestures();
  QWidget* buildDone();
  QWidget* permissionRow(const QString& symbol, const QString& name, const QString& detail, Published<bool>& granted,
                         std::function<void()> action);
  void showStep();

  AccessibilityPermission& accessibility_;
  std::unique_ptr<LocationPermission> location_;
  std::function<void()> onFinish_;
  Step step_ = Step::intro;
  QStackedWidget* pages_ = nullptr;
  QPushButton* back_ = nullptr;
  QPushButton* primary_ = nullptr;
  class QLabel* doneHint_ = nullptr;
  SubscriptionBag subscriptions_;
};

}  // namespace zazur
