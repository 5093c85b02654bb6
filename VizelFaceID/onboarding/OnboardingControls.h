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

class PillButton : public QPushButton {
 public:
  enum class Style { primary, secondary };
  PillButton(const QString& title, Style style, int width, bool isDefault, std::function<void()> action,
             QWidget* parent = nullptr);
};

class PermissionRow : public QWidget {
 public:
  PermissionRow(const QString& title, const QString& detail, bool granted, std::function<void()> grant,
                QWidget* parent = nullptr);
};

// A menu of the cameras; "Padrão do sistema" stands for no choice.
class CameraSelectionPill : public QPushButton {
 public:
  CameraSelectionPill(const QString& label, const std::vector<CameraDevice>& devices,
                      std::function<void(std::optional<QString>)> onSelect, QWidget* parent = nullptr);
};

class PillTextField : public QLineEdit {
 public:
  PillTextField(const QString& placeholder, bool secure, bool autofocus, std::function<void()> onSubmit,
                QWidget* parent = nullptr);
};

}  // namespace vizel
