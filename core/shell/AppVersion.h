#pragma once
// A dotted version number ("1.10.2", optionally written "v1.10.2"). Parts that
// one side lacks count as 0, so 1, 1.0 and 1.0.0 are equal and 1.10 > 1.9.

#include <QString>

#include <compare>
#include <optional>
#include <vector>

namespace zazur {

class AppVersion {
 public:
  // None when the text is not a version: after dropping one leading
  // lower-case "v", every piece between dots must be a base-10 integer
  // (optional sign, ASCII digits, fits 64 bits) that is not negative.
  static std::optional<AppVersion> parse(const QString& text);

  const std::vector<qint64>& parts() const { return parts_; }
  // The parts in decimal, joined by ".".
  QString description() const;

  friend std::weak_ordering operator<=>(const AppVersion& a, const AppVersion& b) { return compare(a, b); }
  friend bool operator==(const AppVersion& a, const AppVersion& b) { return compare(a, b) == 0; }

 private:
  explicit AppVersion(std::vector<qint64> parts) : parts_(std::move(parts)) {}
  static std::weak_ordering compare(const AppVersion& a, const AppVersion& b);
  std::vector<qint64> parts_;
};

}  // namespace zazur
