#pragma once
// The brand artwork as plain data: the mark (one closed outline) and the
// wordmark (the name as outlines) as path texts in a small subset of the
// vector-path language (absolute M, L, C and Z), the parser for that subset,
// the design sizes of mark, wordmark and lockup, and the mark's gradient.
// Coordinates are design points, x to the right, y downward, origin at the
// top-left corner of the artwork. Drawing lives with the brand views.

#include <QString>

#include <cstdint>
#include <variant>
#include <vector>

namespace zazur {

struct BrandColorStop {
  double location = 0;  // 0…1 along the gradient
  std::uint32_t hex = 0;  // 0xRRGGBB
  bool operator==(const BrandColorStop&) const = default;
};

namespace BrandPath {

struct Size {
  double width = 0;
  double height = 0;
};
struct Point {
  double x = 0;
  double y = 0;
};

struct Move {
  double x = 0, y = 0;
  bool operator==(const Move&) const = default;
};
struct Line {
  double x = 0, y = 0;
  bool operator==(const Line&) const = default;
};
struct Curve {
  double c1x = 0, c1y = 0, c2x = 0, c2y = 0, x = 0, y = 0;
  bool operator==(const Curve&) const = default;
};
struct Close {
  bool operator==(const Close&) const = default;
};
using Command = std::variant<Move, Line, Curve, Close>;

inline constexpr Size markSize{308.38, 166.25};
inline constexpr Size wordmarkSize{539.78, 147.67};
// Top-left corner of the wordmark inside the lockup.
inline constexpr Point wordmarkOffset{359.37, 18.08};
// The mark at the origin and the wordmark at wordmarkOffset.
inline constexpr Size lockupSize{899.15, 166.25};
// Ends of the mark's gradient in mark coordinates: lower left to upper right.
inline constexpr Point markGradientStart{-1.8, 162.6};
inline constexpr Point markGradientEnd{310.2, 3.6};

const std::vector<BrandColorStop>& markGradient();

// The parsed outlines, parsed once on first use (thread-safe).
const std::vector<Command>& mark();
const std::vector<Command>& wordmark();

// The source texts of the two outlines.
const QString& markText();
const QString& wordmarkText();

// Parses a path text. Never fails: whatever it cannot use it drops. Only the
// upper-case absolute commands M (2 numbers), L (2), C (6) and Z count; a
// command takes the first numbers after its letter and drops the rest; a minus
// sign always starts a new number.
std::vector<Command> parse(const QString& text);

}  // namespace BrandPath
}  // namespace zazur
