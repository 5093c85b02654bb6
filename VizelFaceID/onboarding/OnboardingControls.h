#pragma once
// The capsule controls of the onboarding steps: button, permission row,
// camera menu pill, text and secure fields.

#include "VizelFaceID/camera/CameraManager.h"

#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace vizel {

// A whole widget, children included, at `opacity` through an opacity effect.
// At 1 the effect goes: left on at full opacity it draws the widget straight
// through the window's painter, and a child fading with an effect of its own
// would ask for a second painter on the window and not be drawn.
void setWholeOpacity(QWidget* w, double opacity);

// A capsule button 38 high; disabled it ignores clicks and Return and shows
// at 40 % opacity.
class PillButton : public QPushButton {
 public:
  enum class Style { primary, secondary };
  static constexpr int barHeight = 38;
  static constexpr double disabledOpacity = 0.4;
  PillButton(const QString& title, Style style, int width, bool isDefault, std::function<void()> action,
             QWidget* parent = nullptr);

 protected:
  void changeEvent(QEvent* e) override;
};

// A 44-high capsule row: status dot, title and detail, and a 60 × 26 grant
// button ("Permitido", dimmed and disabled once granted).
class PermissionRow : public QWidget {
 public:
  static constexpr int barHeight = 44;
  PermissionRow(const QString& title, const QString& detail, bool granted, std::function<void()> grant,
                QWidget* parent = nullptr);

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  QWidget* background_ = nullptr;
};

// A 44-high menu of the cameras; "Padrão do sistema" stands for no choice.
// A long label is cut in the middle.
class CameraSelectionPill : public QPushButton {
 public:
  static constexpr int barHeight = 44;
  static constexpr int menuWidth = 220;
  CameraSelectionPill(const QString& label, const std::vector<CameraDevice>& devices,
                      std::function<void(std::optional<QString>)> onSelect, QWidget* parent = nullptr);
  QString shownLabel() const;

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  QString label_;
};

// A 40-high capsule field; with `autofocus` it takes the focus 0.48 s after
// it is made, once, waiting up to 0.4 s more for its window.
class PillTextField : public QLineEdit {
 public:
  static constexpr int barHeight = 40;
  static constexpr double autofocusDelay = 0.48;
  PillTextField(const QString& placeholder, bool secure, bool autofocus, std::function<void()> onSubmit,
                QWidget* parent = nullptr);
  bool autofocused() const { return autofocused_; }

 private:
  void focusWhenShown(int triesLeft);
  bool autofocused_ = false;
};

}  // namespace vizel
