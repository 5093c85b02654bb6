/*
 * Turns dotted version text into a list of 64-bit numbers, prints it back and orders two such
 * lists. parse hands each piece to parseInteger, and one bad piece rejects the whole text. compare
 * backs both header operators.
 */
#include "core/shell/AppVersion.h"

#include <QStringList>

#include <algorithm>
#include <limits>

namespace zazur {

namespace {

// An optional "+" or "-", then one or more ASCII digits, nothing else, inside
// the signed 64-bit range.
std::optional<qint64> parseInteger(QStringView piece) {
  qsizetype i = 0;
  bool negative = false;
  if (!piece.isEmpty() && (piece[0] == u'+' || piece[0] == u'-')) {
    negative = piece[0] == u'-';
    i = 1;
  }
  if (i == piece.size()) return std::nullopt;
  // Accumulate negatively so that the minimum value fits too.
  qint64 value = 0;
  constexpr qint64 min = std::numeric_limits<qint64>::min();
  for (; i < piece.size(); ++i) {
    const char16_t c = piece[i].unicode();
    if (c < u'0' || c > u'9') return std::nullopt;
    const int digit = c - u'0';
    // Checks before multiplying, since signed overflow is undefined. Division truncates toward
    // zero: with value -922337203685477580, digit 8 passes and gives exactly min, while digit 9 is
    // refused.
    if (value < (min + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (negative) return value;
  // The minimum has no positive counterpart, so negating it would overflow.
  if (value == min) return std::nullopt;
  return -value;
}

}  // namespace

std::optional<AppVersion> AppVersion::parse(const QString& text) {
  QStringView rest(text);
  if (rest.startsWith(u'v')) rest = rest.mid(1);
  std::vector<qint64> parts;
  // Empty pieces are kept so that "1..2" and "1." fail in parseInteger instead of passing as
  // shorter versions.
  for (QStringView piece : rest.split(u'.', Qt::KeepEmptyParts)) {
    auto value = parseInteger(piece);
    if (!value || *value < 0) return std::nullopt;
    parts.push_back(*value);
  }
  return AppVersion(std::move(parts));
}

QString AppVersion::description() const {
  QStringList pieces;
  for (qint64 p : parts_) pieces << QString::number(p);
  return pieces.join(u'.');
}

std::weak_ordering AppVersion::compare(const AppVersion& a, const AppVersion& b) {
  const std::size_t n = std::max(a.parts_.size(), b.parts_.size());
  for (std::size_t i = 0; i < n; ++i) {
    const qint64 x = i < a.parts_.size() ? a.parts_[i] : 0;
    const qint64 y = i < b.parts_.size() ? b.parts_[i] : 0;
    if (x != y) return x < y ? std::weak_ordering::less : std::weak_ordering::greater;
  }
  // Weak, not strong: 1 and 1.0 are equivalent although parts() and description() differ.
  return std::weak_ordering::equivalent;
}

}  // namespace zazur
