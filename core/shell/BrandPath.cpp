/*
 * Holds two outlines as path text and turns them into lists of drawing commands. parse walks the
 * text once, gathering characters into a number, numbers into a list, and the list into a command
 * when the next letter or the end arrives. The accessors build their data on first use and return
 * references to function-local statics, so mark() can rely on markText() whatever the order of
 * static initialisation.
 */
#include "core/shell/BrandPath.h"

#include <QList>

#include <charconv>
#include <optional>

namespace zazur::BrandPath {

namespace {

// The path texts come from tools/brand/brandpaths.py; regenerate them there.
// BEGIN GENERATED
constexpr const char* kMarkText =
    "M 0 113.23\n"
    "C 0.24 108.46 1 103.47 1.63 98.5 C 2.27 93.39 3.08 88.16 3.81 82.98 C 4.55 77.79 5.27 72.55 6.05 67.4\n"
    "C 6.82 62.32 7.48 57.19 8.44 52.28 C 9.36 47.55 10.24 42.82 11.64 38.44 C 12.99 34.28 14.51 30.19 16.59 26.58\n"
    "C 18.6 23.1 21.02 19.88 23.83 17.1 C 26.66 14.3 29.97 11.92 33.53 9.87 C 37.31 7.69 41.56 5.98 45.98 4.54\n"
    "C 50.72 3 56.05 1.84 61.13 1.09 C 66.14 0.34 71.49 -0.08 76.25 0 C 80.52 0.07 84.56 0.43 88.39 1.28\n"
    "C 92 2.08 95.36 3.18 98.64 4.82 C 102.09 6.53 105.41 8.81 108.54 11.49 C 111.94 14.41 115.08 18.09 118.13 21.87\n"
    "C 121.39 25.92 124.34 30.69 127.41 35.14 C 130.51 39.62 133.49 44.69 136.64 48.68 C 139.41 52.18 142.34 55.7 145.14 57.96\n"
    "C 147.28 59.69 149.49 60.92 151.51 61.67 C 153.13 62.27 154.59 62.49 156.18 62.53 C 157.82 62.58 159.4 62.41 161.22 61.88\n"
    "C 163.6 61.18 166.35 59.88 169.09 58.14 C 172.61 55.89 176.51 52.38 180.23 48.94 C 184.38 45.12 188.56 40.36 192.72 36.08\n"
    "C 196.89 31.8 200.99 27.23 205.23 23.26 C 209.26 19.49 213.3 15.78 217.5 12.75 C 221.42 9.92 225.45 7.4 229.54 5.49\n"
    "C 233.38 3.71 237.24 2.42 241.27 1.5 C 245.36 0.58 249.54 0.14 253.92 0.02 C 258.62 -0.11 263.77 0.23 268.58 0.93\n"
    "C 273.36 1.62 278.36 2.69 282.69 4.16 C 286.64 5.5 290.41 7.09 293.62 9.15 C 296.6 11.07 299.33 13.29 301.46 15.94\n"
    "C 303.59 18.59 305.26 21.72 306.41 25.05 C 307.64 28.59 308.11 32.63 308.38 36.68 C 308.67 41.05 308.24 45.72 307.87 50.39\n"
    "C 307.48 55.29 306.69 60.37 306.03 65.42 C 305.34 70.57 304.56 75.8 303.81 80.99 C 303.07 86.18 302.36 91.41 301.58 96.56\n"
    "C 300.81 101.64 300.13 106.75 299.17 111.68\n"
    "C 298.25 116.44 297.36 121.2 295.97 125.63 C 294.64 129.86 293.15 134.03 291.11 137.73\n"
    "C 289.14 141.29 286.78 144.62 284.03 147.47\n"
    "C 281.28 150.31 278.08 152.74 274.61 154.82 C 270.97 157 266.93 158.69 262.6 160.15\n"
    "C 257.85 161.74 252.66 162.86 247.19 163.77 C 241.11 164.79 234.5 165.33 227.7 165.75 C 220.26 166.2 212.32 166.23 204.3 166.25\n"
    "C 195.79 166.27 186.9 166.02 178.03 165.82\n"
    "C 168.92 165.63 159.58 165.33 150.32 165.07 C 141.03 164.81 131.64 164.56 122.38 164.29\n"
    "C 113.23 164.01 104 163.79 95.08 163.43 C 86.5 163.08 77.92 162.78 69.82 162.17 C 62.28 161.59 54.84 160.99 48.02 159.95\n"
    "C 41.9 159.02 36.01 157.96 30.74 156.43 C 26.12 155.09 21.78 153.58 18.01 151.58 C 14.62 149.79 11.51 147.77 8.98 145.28\n"
    "C 6.55 142.88 4.49 140.09 3.02 137.01 C 1.49 133.79 0.64 130.07 0.12 126.29 C -0.45 122.19 -0.23 117.71 0 113.23 Z";
// Six closed contours, each from M to Z; the third lies inside the second. Straight edges are
// curves too, with control points at thirds: from (0, 0), "C 33.33 0 66.67 0 100 0" runs straight
// to (100, 0). The endpoints reach x 539.78 and y 147.67, the figures in wordmarkSize, so a new
// text needs that constant checked.
constexpr const char* kWordmarkText =
    "M 0 0 C 33.33 0 66.67 0 100 0 C 100 9.45 100 18.9 100 28.35 C 80.37 58.67 60.74 89 41.11 119.32 C 60.74 119.32 80.37 119.32 100 119.32 C 100 128.77 100 138.22 100 147.67 C 66.67 147.67 33.33 147.67 0 147.67 C 0 138.22 0 128.77 0 119.32 C 19.63 89 39.26 58.67 58.89 28.35 C 39.26 28.35 19.63 28.35 0 28.35 C 0 18.9 0 9.45 0 0 Z\n"
    "M 211.8 43.67 C 211.8 78.34 211.8 113 211.8 147.67 C 202.8 147.67 193.8 147.67 184.8 147.67 C 184.8 145.54 184.8 143.4 184.8 141.27 C 162.93 153.26 135.62 148.03 119.72 128.8 C 103.83 109.57 103.83 81.77 119.72 62.54 C 135.62 43.31 162.93 38.08 184.8 50.07 C 184.8 47.94 184.8 45.8 184.8 43.67 C 193.8 43.67 202.8 43.67 211.8 43.67 Z\n"
    "M 184.8 95.67 C 184.8 81.86 173.61 70.67 159.8 70.67 C 145.99 70.67 134.8 81.86 134.8 95.67 C 134.8 109.48 145.99 120.67 159.8 120.67 C 173.61 120.67 184.8 109.48 184.8 95.67 Z\n"
    "M 219.6 43.67 C 245.6 43.67 271.6 43.67 297.6 43.67 C 297.6 52.67 297.6 61.67 297.6 70.67 C 284.65 87.34 271.7 104 258.75 120.67 C 271.7 120.67 284.65 120.67 297.6 120.67 C 297.6 129.67 297.6 138.67 297.6 147.67 C 271.6 147.67 245.6 147.67 219.6 147.67 C 219.6 138.67 219.6 129.67 219.6 120.67 C 232.55 104 245.5 87.34 258.45 70.67 C 245.5 70.67 232.55 70.67 219.6 70.67 C 219.6 61.67 219.6 52.67 219.6 43.67 Z\n"
    "M 305.4 43.67 C 314.4 43.67 323.4 43.67 332.4 43.67 C 332.4 57.72 332.4 71.76 332.4 85.81 C 332.4 105.06 348.01 120.67 367.26 120.67 C 386.52 120.67 402.12 105.06 402.12 85.81 C 402.12 71.76 402.12 57.72 402.12 43.67 C 411.12 43.67 420.12 43.67 429.12 43.67 C 429.12 78.34 429.12 113 429.12 147.67 C 420.12 147.67 411.12 147.67 402.12 147.67 C 402.12 144.08 402.12 140.5 402.12 136.91 C 383.18 149.84 358.64 151.22 338.37 140.51 C 318.09 129.79 305.4 108.74 305.4 85.81 C 305.4 71.76 305.4 57.72 305.4 43.67 Z\n"
    "M 436.93 147.67 C 436.93 132.42 436.93 117.16 436.93 101.91 C 436.93 77.43 452.24 55.56 475.25 47.18 C 498.25 38.81 524.04 45.72 539.78 64.47 C 532.89 70.26 525.99 76.04 519.1 81.83 C 510.65 71.77 496.82 68.06 484.48 72.55 C 472.14 77.05 463.93 88.78 463.93 101.91 C 463.93 117.16 463.93 132.42 463.93 147.67 C 454.93 147.67 445.93 147.67 436.93 147.67 Z";
// END GENERATED

std::optional<double> convertNumber(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  const QByteArray utf8 = text.toUtf8();
  const char* begin = utf8.constData();
  const char* end = begin + utf8.size();
  double value = 0;
  const auto [ptr, ec] = std::from_chars(begin, end, value, std::chars_format::fixed);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

}  // namespace

// Keeps three pieces of state: the current letter, the numbers finished since it, and the
// characters of the number being read. A command is emitted only once its numbers are complete,
// which is why the work happens in flush and not where the letter is read.
std::vector<Command> parse(const QString& text) {
  std::vector<Command> commands;
  std::optional<char32_t> letter;
  std::vector<double> numbers;
  QString number;

  // Safe to call with nothing collected: an empty token converts to nothing and adds no number. A
  // refused token leaves no gap, so later numbers move up: "M 1.2.3 4 5" gives Move{4, 5}.
  const auto closeNumber = [&] {
    if (auto v = convertNumber(number)) numbers.push_back(*v);
    number.clear();
  };
  // Emits at most one command per letter, so coordinates are not repeated implicitly: "L 1 2 3 4"
  // gives only Line{1, 2}. With too few numbers the command is skipped. The list is cleared in
  // either case, so nothing leaks into the next command, and numbers before the first letter
  // vanish.
  const auto flush = [&] {
    if (letter) {
      switch (*letter) {
        case U'M':
          if (numbers.size() >= 2) commands.emplace_back(Move{numbers[0], numbers[1]});
          break;
        case U'L':
          if (numbers.size() >= 2) commands.emplace_back(Line{numbers[0], numbers[1]});
          break;
        case U'C':
          if (numbers.size() >= 6)
            commands.emplace_back(Curve{numbers[0], numbers[1], numbers[2], numbers[3], numbers[4], numbers[5]});
          break;
        case U'Z': commands.emplace_back(Close{}); break;
        // Unsupported letters, lower-case ones included, still become the current letter, so their
        // numbers are thrown away with them and not added to the previous command.
        default: break;
      }
    }
    numbers.clear();
  };

  // Works on whole code points, so a character outside the basic plane is classified once and not
  // as two surrogate halves.
  for (char32_t c : text.toUcs4()) {
    if (QChar::isLetter(c)) {
      // Order matters: the last number must join the list before flush reads it, and flush must
      // run while the old letter is still set. An "e" counts as a letter too, so exponents are not
      // read: "L 1e5 2" yields no command.
      closeNumber();
      flush();
      letter = c;
    } else if (c == U'-') {
      // The minus doubles as a separator, so "10-5" reads as 10 and -5.
      closeNumber();
      number = QStringLiteral("-");
    } else if (QChar::isNumber(c) || c == U'.') {
      // isNumber also accepts digits outside ASCII; such a token is collected here and then
      // refused by convertNumber.
      number.append(QString::fromUcs4(&c, 1));
    } else {
      // Spaces, line breaks, commas and plus signs all just end the current number.
      closeNumber();
    }
  }
  // The text may end in the middle of a number or command, and no further letter would trigger the
  // flush. The closing Z of both outlines is emitted here.
  closeNumber();
  flush();
  return commands;
}

// Stops ascend from 0 to 1. The first two share a colour, as do the last two, so the gradient
// stays flat up to 0.036 and from 0.893 on.
const std::vector<BrandColorStop>& markGradient() {
  static const std::vector<BrandColorStop> stops{
      {0, 0x7A59F9},     {0.036, 0x7A59F9}, {0.107, 0x7754FB}, {0.179, 0x6D46FB}, {0.25, 0x6A3FFB},
      {0.321, 0x7548FA}, {0.393, 0x8E63FB}, {0.464, 0xB08CFA}, {0.536, 0xBC9FFA}, {0.607, 0xB498FA},
      {0.679, 0xA68AFA}, {0.75, 0x704CFA},  {0.821, 0x653BFB}, {0.893, 0x5F33FA}, {1, 0x5F33FA},
  };
  return stops;
}

const QString& markText() {
  static const QString text = QString::fromLatin1(kMarkText);
  return text;
}

const QString& wordmarkText() {
  static const QString text = QString::fromLatin1(kWordmarkText);
  return text;
}

const std::vector<Command>& mark() {
  static const std::vector<Command> commands = parse(markText());
  return commands;
}

const std::vector<Command>& wordmark() {
  static const std::vector<Command> commands = parse(wordmarkText());
  return commands;
}

}  // namespace zazur::BrandPath
