/*
 * Reads LRC text into time-ordered lyric lines and finds the line that is current at a given time.
 * fromLRC cuts the text at line breaks, takes the leading time tags off each piece through
 * lrc::timestamp and hands the remainder to lrc::words, which splits it at the word tags. The
 * lines are then sorted, and only after that are blank ones used to end their predecessors. Both
 * this last step and the binary search in index rely on ascending times, so code that changes the
 * public lines must keep them sorted.
 */
#include "core/lyrics/SyncedLyrics.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace zazur {

namespace {

// Spaces: the Unicode space separators and the tab, never line breaks.
bool isSpace(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

// CR and LF each count as a break, so a CRLF pair yields an extra empty piece, which fromLRC skips
// because it has no leading tag.
bool isLineBreak(QChar c) {
  const char16_t u = c.unicode();
  return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

QStringView trimmed(QStringView s) {
  qsizetype start = 0, end = s.size();
  while (start < end && isSpace(s[start])) ++start;
  while (end > start && isSpace(s[end - 1])) --end;
  return s.mid(start, end - start);
}

bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// A decimal integer with an optional sign, fitting 64 bits.
std::optional<long long> readInteger(QStringView s) {
  qsizetype i = 0;
  if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) ++i;
  if (i == s.size()) return std::nullopt;
  for (qsizetype j = i; j < s.size(); ++j)
    if (!isAsciiDigit(s[j])) return std::nullopt;
  const std::string ascii = s.toLatin1().toStdString();
  // from_chars accepts a minus but no plus, so a leading plus is stepped over. The checks above
  // guarantee at least one digit, so ascii[0] exists.
  const char* first = ascii.data() + (ascii[0] == '+' ? 1 : 0);
  long long value = 0;
  const auto [ptr, ec] = std::from_chars(first, ascii.data() + ascii.size(), value);
  if (ec != std::errc() || ptr != ascii.data() + ascii.size()) return std::nullopt;
  return value;
}

// Digits with an optional fraction and exponent, an optional sign, nothing else.
std::optional<double> readDouble(QStringView s) {
  qsizetype i = 0;
  const qsizetype n = s.size();
  if (i < n && (s[i] == u'+' || s[i] == u'-')) ++i;
  qsizetype digits = 0;
  while (i < n && isAsciiDigit(s[i])) ++i, ++digits;
  if (i < n && s[i] == u'.') {
    ++i;
    while (i < n && isAsciiDigit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < n && (s[i] == u'e' || s[i] == u'E')) {
    ++i;
    if (i < n && (s[i] == u'+' || s[i] == u'-')) ++i;
    qsizetype exponent = 0;
    while (i < n && isAsciiDigit(s[i])) ++i, ++exponent;
    if (exponent == 0) return std::nullopt;
  }
  if (i != n) return std::nullopt;
  bool ok = false;
  const double value = s.toString().toDouble(&ok);
  // Well-formed text can still fail here, for example "1e999", which overflows a double.
  if (!ok) return std::nullopt;
  return value;
}

QString joinedText(QStringView leading, const std::vector<SyncedLyrics::Word>& words) {
  QStringList parts;
  if (!leading.isEmpty()) parts << leading.toString();
  for (const auto& w : words) parts << w.text;
  return parts.join(u' ');
}

// Drops blank lines; a blank line closes the text line before it when that
// line has no end yet and the blank comes strictly later.
std::vector<SyncedLyrics::Line> closingLinesAtBlankTimestamps(std::vector<SyncedLyrics::Line> lines) {
  // Expects lines sorted by time. With text at 10 and blanks at 14 and 16, the text ends at 14;
  // the second blank finds the end already set and is merely dropped, as is a blank before any
  // text.
  std::vector<SyncedLyrics::Line> out;
  out.reserve(lines.size());
  for (auto& line : lines) {
    if (!line.text.isEmpty()) {
      out.push_back(std::move(line));
      continue;
    }
    if (!out.empty() && !out.back().end && line.time > out.back().time) out.back().end = line.time;
  }
  return out;
}

}  // namespace

namespace lrc {

std::optional<double> timestamp(QStringView tag) {
  const qsizetype colon = tag.indexOf(u':');
  // Exactly one colon is allowed. "01:23.5" gives 1 * 60 + 23.5 = 83.5, while a metadata tag such
  // as "ar:Name" fails below because its left part is no integer.
  if (colon < 0 || tag.indexOf(u':', colon + 1) >= 0) return std::nullopt;
  const QStringView minutesText = tag.first(colon);
  const QStringView secondsText = tag.sliced(colon + 1);
  if (minutesText.isEmpty()) return std::nullopt;
  const auto minutes = readInteger(minutesText);
  if (!minutes || *minutes < 0) return std::nullopt;
  const auto seconds = readDouble(secondsText);
  if (!seconds || !(*seconds >= 0) || !(*seconds < 60)) return std::nullopt;
  return double(*minutes) * 60 + *seconds;
}

// Each tag times the text that follows it, so a chunk is stored only when the next tag or the end
// of the input is reached. "<00:10>Hello <00:11.5>world <00:12>" gives Hello at 10, world at 11.5,
// the end 12 and the text "Hello world".
LineBody words(QStringView input) {
  QString leading;
  std::vector<SyncedLyrics::Word> list;
  double current = 0;
  bool noTagYet = true;
  QStringView rest = input;
  for (;;) {
    const qsizetype open = rest.indexOf(u'<');
    if (open < 0) break;
    const qsizetype close = rest.indexOf(u'>', open + 1);
    if (close < 0) break;
    const auto time = timestamp(rest.sliced(open + 1, close - open - 1));
    // An unreadable tag stops the scan but loses nothing: rest still starts before it, so the
    // chunk and the tag become part of the tail.
    if (!time) break;
    const QStringView chunk = trimmed(rest.first(open));
    // Text before the first tag has no time of its own. It goes into the plain text but not into
    // the word list.
    if (noTagYet) leading += chunk;
    else if (!chunk.isEmpty()) list.push_back({current, chunk.toString()});
    noTagYet = false;
    current = *time;
    rest = rest.sliced(close + 1);
    if (rest.isEmpty()) break;
  }
  if (noTagYet) return {trimmed(input).toString(), std::nullopt, std::nullopt};

  LineBody body;
  const QStringView tail = trimmed(rest);
  // Text after the last tag is the final word group, whose end is unknown; with no such text, the
  // last tag marks the end.
  if (!tail.isEmpty()) list.push_back({current, tail.toString()});
  else body.end = current;
  body.text = joinedText(leading, list);
  if (!list.empty()) body.words = std::move(list);
  return body;
}

}  // namespace lrc

SyncedLyrics::SyncedLyrics(std::vector<Line> given) : lines(std::move(given)) {
  std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.time < b.time; });
}

std::optional<SyncedLyrics> SyncedLyrics::fromLRC(QStringView text) {
  // A byte-order mark left at the front by an editor would hide the first tag.
  if (text.startsWith(QChar(0xFEFF))) text = text.sliced(1);
  std::vector<Line> lines;
  qsizetype pieceStart = 0;
  const qsizetype n = text.size();
  // Runs one step past the last character so that a final line without a line break is handled
  // too.
  for (qsizetype i = 0; i <= n; ++i) {
    if (i < n && !isLineBreak(text[i])) continue;
    QStringView rest = trimmed(text.sliced(pieceStart, i - pieceStart));
    pieceStart = i + 1;
    if (!rest.startsWith(u'[')) continue;

    std::vector<double> times;
    while (rest.startsWith(u'[')) {
      const qsizetype close = rest.indexOf(u']', 1);
      if (close < 0) break;
      const auto time = lrc::timestamp(rest.sliced(1, close - 1));
      // A bracket that holds no time ends the tag run. As the first one it leaves times empty and
      // the piece is skipped; after a time tag it stays in the text, so "[00:10][x]la" reads
      // "[x]la".
      if (!time) break;
      times.push_back(*time);
      rest = rest.sliced(close + 1);
    }
    if (times.empty()) continue;

    lrc::LineBody body = lrc::words(rest);
    // Word times count from the track start, so they can fit only one occurrence. A line repeated
    // at several times keeps just its text.
    const bool timedWords = times.size() == 1 && body.words.has_value();
    for (double time : times) {
      Line line{time, body.text, std::nullopt, std::nullopt};
      if (timedWords) {
        line.end = body.end;
        line.words = body.words;
      }
      lines.push_back(std::move(line));
    }
  }
  // Repeated lines were added next to each other, not at their places in time, so sorting must
  // come before the blank lines are applied.
  std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.time < b.time; });
  auto closed = closingLinesAtBlankTimestamps(std::move(lines));
  if (closed.empty()) return std::nullopt;
  SyncedLyrics result;
  result.lines = std::move(closed);  // already sorted
  return result;
}

std::optional<std::size_t> SyncedLyrics::index(double seconds) const {
  // NaN needs its own test: every comparison with it is false, so the search would run to the end
  // and report the last line.
  if (lines.empty() || std::isnan(seconds)) return std::nullopt;
  // First line strictly after the time; the one before it is the answer.
  auto it = std::upper_bound(lines.begin(), lines.end(), seconds,
                             [](double t, const Line& line) { return t < line.time; });
  if (it == lines.begin()) return std::nullopt;
  return std::size_t(std::distance(lines.begin(), it) - 1);
}

}  // namespace zazur
