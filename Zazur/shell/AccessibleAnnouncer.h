#pragma once
// Speaks short texts to assistive technology (a screen reader). Qt here has
// no announcement call of its own: the text becomes the name of a live
// region — a notification object in a tiny click-through window that stays
// mapped while it is read — and the region raises an alert with its new
// name, which the accessibility bridge (AT-SPI on this desktop) passes on.

#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

class QWidget;

namespace zazur {

class AccessibleAnnouncer : public QObject {
 public:
  AccessibleAnnouncer();
  ~AccessibleAnnouncer() override;

  void announce(const QString& text);

  // The live region (created with the first announcement) and what it says.
  QWidget* region() const { return region_.get(); }
  QString lastText() const { return last_; }

 private:
  std::unique_ptr<QWidget> region_;
  QString last_;
  QTimer linger_;
};

}  // namespace zazur
