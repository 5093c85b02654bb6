/*
 * Builds, changes, compares and stores one equalizer setting. The changing methods copy the
 * current values and go back through the two-argument constructor, as does reading from JSON, so
 * the five-gain count and the ranges are enforced in one place. Presets are recognised by
 * comparing gains, not by a remembered name.
 */
#include "core/eq/AppEQ.h"

#include "core/eq/Equalizer.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zazur {

namespace {
float clampFinite(float v, float lo, float hi, float ifNaN) {
  // NaN needs its own answer because std::clamp compares with < and would hand it back unchanged;
  // infinities simply land on the nearer limit.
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
  for (std::size_t i = 0; i < gains.size(); ++i) gains[i] = i < g.size() ? clampFinite(g[i], Equalizer::minGain, Equalizer::maxGain, 0.f) : 0.f;
  volume = clampFinite(v, 0.f, 1.f, 1.f);
}

AppEQ AppEQ::withGain(float gain, int index) const {
  if (index < 0 || std::size_t(index) >= gains.size()) return *this;
  std::vector<float> g(gains.begin(), gains.end());
  g[std::size_t(index)] = gain;
  return AppEQ(g, volume);
}

AppEQ AppEQ::withVolume(float v) const { return AppEQ(std::vector<float>(gains.begin(), gains.end()), v); }

AppEQ AppEQ::withPreset(EQPreset preset) const {
  const auto g = presetGains(preset);
  return AppEQ(std::vector<float>(g.begin(), g.end()), volume);
}

// Exact comparison works since the preset gains are whole numbers inside the allowed range, which
// pass through the constructor unaltered.
std::optional<EQPreset> AppEQ::preset() const {
  for (EQPreset p : allCases<EQPreset>())
    if (presetGains(p) == gains) return p;
  return std::nullopt;
}

float AppEQ::preampGain() const {
  const float m = *std::max_element(gains.begin(), gains.end());
  // A largest gain of 6 dB gives 10^(-0.15), about 0.71, which takes off 3 dB.
  return m >= 0 ? float(std::pow(10.0, -0.5 * double(m) / 20.0)) : 1.0f;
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
  // An explicit null reads like a missing member.
  if (!gv.isUndefined() && !gv.isNull()) {
    if (!gv.isArray()) return std::unexpected(QStringLiteral("gains: not an array"));
    for (const auto& x : gv.toArray()) {
      if (!x.isDouble()) return std::unexpected(QStringLiteral("gains: not a number"));
      // A stored 1e300 first narrows to the largest float, then the constructor clamps it to 12.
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
