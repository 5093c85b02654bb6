#include "core/eq/AppEQ.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zazur {

namespace {
float clampFinite(float v, float lo, float hi, float ifNaN) {
  if (std::isnan(v)) return ifNaN;
  return std::clamp(v, lo, hi);
}

// A stored number as a float: beyond a float's range it narrows to the
// largest float of its sign (the conversion itself would be undefined).
float toFloat(double d) {
  if (std::isnan(d)) return std::numeric_limits<float>::quiet_NaN();
  constexpr double most = std::numeric_limits<float>::max();
  return float(std::clamp(d, -most, most));
}
}  // namespace

AppEQ::AppEQ(const std::vector<float>& g, float v) {
  for (std::size_t i = 0; i < gains.size(); ++i) gains[i] = i < g.size() ? clampFinite(g[i], -12.f, 12.f, 0.f) : 0.f;
  volume = clampFinite(v, 0.f, 1.f, 1.f);
}

QJsonObject AppEQ::toJson() const {
  QJsonArray a;
  for (float g : gains) a.append(double(g));
  return QJsonObject{{QStringLiteral("gains"), a}, {QStringLiteral("volume"), double(volume)}};
}

std::expected<AppEQ, QString> AppEQ::fromJson(const QJsonObject& o) {
  std::vector<float> g;
  float v = 1.0f;
  const QJsonValue gv = o.value(QStringLiteral("gains"));
  if (!gv.isUndefined() && !gv.isNull()) {
    if (!gv.isArray()) return std::unexpected(QStringLiteral("gains: not an array"));
    for (const auto& x : gv.toArray()) {
      if (!x.isDouble()) return std::unexpected(QStringLiteral("gains: not a number"));
      g.push_back(toFloat(x.toDouble()));
    }
  }
  const QJsonValue vv = o.value(QStringLiteral("volume"));
  if (!vv.isUndefined() && !vv.isNull()) {
    if (!vv.isDouble()) return std::unexpected(QStringLiteral("volume: not a number"));
    v = toFloat(vv.toDouble());
  }
  return AppEQ(g, v);
}

}  // namespace zazur
