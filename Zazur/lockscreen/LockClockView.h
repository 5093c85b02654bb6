#pragma once
// The large clock over the lock screen: an exact copy of the desktop
// picture's clock area behind the date and time, and with depth on, the
// picture's cut-out subject drawn again over the digits. Nothing at all
// without a picture, before the screen height is known or while the
// widgets are hidden.

#include "core/lockscreen/LockClockFormat.h"
#include "core/lockscreen/LockScreenEnums.h"
#include "core/lockscreen/SystemLockScreenState.h"

#include <QFont>
#include <QImage>
#include <QWidget>

#include <optional>

namespace zazur {

class NotchViewModel;

class LockClockView : public QWidget {
 public:
  LockClockView(NotchViewModel& viewModel, LockClockState& clock, SystemLockScreenState& lock, QWidget* parent = nullptr);

  bool drawsClock() const;
  QString timeText() const;
  QString dateText() const;
  // The time's font for a screen height and the settings.
  static QFont timeFont(double screenHeight, LockClockTypeface typeface, double weight);
  static QFont::Weight fontWeight(LockClockFontWeight weight);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  // Everything the picture depends on.
  struct CacheKey {
    QString time, date;
    QSize size;
    double ratio = 1;
    double screenHeight = 0;
    LockClockTypeface typeface{};
    double weight = 0;
    bool depth = false;
    qint64 piece = 0, subject = 0;
    bool operator==(const CacheKey&) const = default;
  };
  void paintClock(QPainter& p, const CacheKey& key) const;
  std::optional<CacheKey> cacheKey_;
  QImage cached_;

  NotchViewModel& viewModel_;
  LockClockState& clock_;
  SystemLockScreenState& lock_;
};

}  // namespace zazur
