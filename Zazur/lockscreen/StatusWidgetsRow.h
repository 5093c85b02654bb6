#pragma once
// The row of small glass pills over the lock screen: the temperature with
// the weather symbol, the Mac's battery, the connected headphones' battery
// and the active Focus. Each pill shows only when its reading exists.

#include "core/lockscreen/LockScreenStatus.h"
#include "core/weather/WeatherSnapshot.h"

#include <QColor>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

namespace zazur {

// One pill of the row.
struct StatusPill {
  enum class Kind { weather, battery, headphones, focus };
  Kind kind = Kind::weather;
  QString text;
  QString symbol;
  bool multicolor = false;
  bool operator==(const StatusPill&) const = default;
};

// The Focus pill: a moon, the mode's name (or "Foco") over "Foco ativado".
struct FocusWidget {
  static QString title(const std::optional<QString>& modeName);
  static inline const QString subtitle = QStringLiteral("Foco ativado");
  static QSizeF size(const std::optional<QString>& modeName);
  static void paint(QPainter& painter, const QRectF& rect, const std::optional<QString>& modeName, const QColor& ink);
};

class StatusWidgetsRow : public QWidget {
 public:
  explicit StatusWidgetsRow(QWidget* parent = nullptr);
  void setInputs(std::shared_ptr<const WeatherSnapshot> weather, const LockScreenStatus& status, bool showsFocus);
  void setInk(const QColor& ink);

  // The pills in their order.
  static std::vector<StatusPill> pills(const WeatherSnapshot* weather, const LockScreenStatus& status, bool showsFocus);
  const std::vector<StatusPill>& pills() const { return pills_; }
  double rowWidth() const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void paintPills(QPainter& painter);
  std::vector<StatusPill> pills_;
  std::optional<QString> focusName_;
  QColor ink_ = Qt::white;
  // The pills drawn once until they, the ink or the size change.
  QImage cached_;
  QRectF cachedArea_;
  mutable std::optional<double> rowWidth_;
};

}  // namespace zazur
