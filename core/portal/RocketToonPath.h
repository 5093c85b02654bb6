#pragma once
// The rocket cartoon's flight plan: a sampled centripetal Catmull–Rom curve
// from the dock to the picture's resting centre, the rocket's pose at any
// time after the release, the portal's opening and the trail's fade.

#include <QPointF>
#include <QSizeF>
#include <QString>

#include <optional>
#include <vector>

namespace zazur {

class RocketToonPath {
 public:
  enum class Variant { tour, eight };
  static std::optional<Variant> variant(const QString& raw);
  static QString rawValue(Variant variant);

  static constexpr double duration = 3.2;
  static constexpr double size = 0.23;
  static constexpr double swallowEnd = 0.22;
  static constexpr double launch = 0.24;
  static constexpr double arrive = 1.85;
  static constexpr double exitEnd = 2.7;
  static constexpr double portalClosed = 0.85;

  struct Pose {
    QPointF point;
    double angle = 0;
  };

  RocketToonPath(QSizeF screen, QPointF start, QPointF rest, Variant variant);

  double length() const { return lengths_.empty() ? 0 : lengths_.back(); }
  QPointF rest() const { return rest_; }
  Variant pathVariant() const { return variant_; }
  const std::vector<QPointF>& samples() const { return samples_; }
  const std::vector<double>& lengths() const { return lengths_; }

  Pose rocket(double t) const;
  Pose at(double distance) const;

  static double cruise(double u);
  static double portal(std::optional<double> sinceRelease, double cross, bool reduceMotion);
  static double trailAlpha(double t);

 private:
  QSizeF screen_;
  QPointF start_, rest_;
  Variant variant_;
  std::vector<double> lengths_;
  std::vector<QPointF> samples_;
};

}  // namespace zazur
