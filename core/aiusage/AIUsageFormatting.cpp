/*
 * Trims, capitalises, splits and hashes text without keeping any state. Letter case is handled by
 * whole code points, so characters outside the basic plane stay intact. Line splitting can walk
 * UTF-16 units instead, because each break it looks for fits in one unit.
 */
#include "core/aiusage/AIUsageFormatting.h"

#include <QList>
#include <QStringView>

namespace zazur {

namespace {

// The first test rules out digits, spaces and signs, whose upper form is the same; the second
// rules out capitals.
bool isLowercaseLetter(char32_t c) {
  const QString s = QString::fromUcs4(&c, 1);
  return s.toUpper() != s && s.toLower() == s;
}

}  // namespace

std::optional<QString> AIUsageFormatting::nonEmpty(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  QString trimmed = text->trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return trimmed;
}

std::optional<QString> AIUsageFormatting::formatPlanName(const std::optional<QString>& raw) {
  const auto trimmed = nonEmpty(raw);
  if (!trimmed) return std::nullopt;
  const QList<uint> codePoints = trimmed->toUcs4();
  // One other character keeps the whole name as it is: "pro2" and "proMax" come back trimmed but
  // otherwise unchanged.
  for (uint c : codePoints)
    if (!isLowercaseLetter(char32_t(c))) return trimmed;
  const char32_t first = char32_t(codePoints.front());
  const QString head = QString::fromUcs4(&first, 1);
  // The size of head is 1 or 2 UTF-16 units, so mid skips a surrogate pair as a whole.
  return head.toUpper() + trimmed->mid(head.size());
}

QString AIUsageFormatting::capitalizedWords(const QString& text) {
  QString out;
  out.reserve(text.size());
  bool atWordStart = true;
  const QList<uint> codePoints = text.toUcs4();
  for (uint cp : codePoints) {
    const char32_t c = char32_t(cp);
    const QString s = QString::fromUcs4(&c, 1);
    // Only white space starts a new word, and it is copied unchanged: "pro-MAX plan" becomes
    // "Pro-max Plan".
    if (s.at(0).isSpace()) {
      out += s;
      atWordStart = true;
      continue;
    }
    out += atWordStart ? s.toUpper() : s.toLower();
    atWordStart = false;
  }
  return out;
}

}  // namespace zazur

#include <QCryptographicHash>

QString zazur::aiusage::sha256Hex(const QByteArray& bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

bool zazur::aiusage::isLineBreak(QChar c) {
  const char16_t u = c.unicode();
  return u == 0x0A || u == 0x0B || u == 0x0C || u == 0x0D || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// With "a\r\nb", keepEmpty gives "a", "" and "b", because CR and LF each end a line; without it
// the result is "a" and "b".
QStringList zazur::aiusage::splitLines(const QString& text, bool keepEmpty) {
  // Each line is one slice of the text (no growing it a character at a time).
  QStringList lines;
  qsizetype start = 0;
  const auto take = [&](qsizetype end) {
    if (keepEmpty || end > start) lines << text.mid(start, end - start);
  };
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (!isLineBreak(text.at(i))) continue;
    take(i);
    start = i + 1;
  }
  // The last line has no break after it. With keepEmpty, a text that ends in a break, or an empty
  // text, adds an empty line here.
  take(text.size());
  return lines;
}
