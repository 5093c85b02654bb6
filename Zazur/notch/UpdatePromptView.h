#pragma once
// The update prompt that fills the expanded notch when a version is offered,
// the filled capsule buttons it uses, and the small update button of the
// expanded notch's top-trailing corner.

#include "Zazur/notch/UpdatePromptLayout.h"

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>

namespace zazur {

// A capsule button filled with one colour; the label is 12 pt semibold white.
class NotchPromptButton : public QAbstractButton {
  Q_OBJECT
 public:
  NotchPromptButton(const QString& text, QColor fill, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QColor fill_;
};

class UpdatePromptView : public QWidget {
  Q_OBJECT
 public:
  UpdatePromptView(std::function<void()> closePrompt, std::function<void()> install, QWidget* parent = nullptr);

  void setVersion(const QString& version, const std::optional<QString>& readyVersion);
  QString message() const { return message_; }
  NotchPromptButton* laterButton() const { return later_; }
  NotchPromptButton* installButton() const { return install_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  QString version_;
  QString message_;
  NotchPromptButton* later_;
  NotchPromptButton* install_;
};

// The compact capsule offering an available update; it shows its title
// while the width allows, else the symbol alone.
class UpdateButton : public QAbstractButton {
  Q_OBJECT
 public:
  UpdateButton(const QString& version, std::function<void()> action, QWidget* parent = nullptr);
  void setVersion(const QString& version);
  // The width of each variant.
  double titledWidth() const;
  double iconOnlyWidth() const;
  // The variant that fits `width`.
  bool showsTitle(double width) const { return width >= titledWidth(); }
  bool isHovering() const { return hovering_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  QString version_;
  bool hovering_ = false;
};

}  // namespace zazur
