/*
 * Reduces titles and artist credits to a form in which differently written catalogue entries
 * compare equal. normalized folds case and accents first, then strips bracketed decorations and
 * version suffixes, and finally collapses white space. sameArtist builds on it, so credits go
 * through the same stripping as titles.
 */
#include "core/lyrics/TrackTitleNormalizer.h"

#include <QRegularExpression>

namespace zazur::TrackTitleNormalizer {

namespace {

constexpr auto unicode = QRegularExpression::UseUnicodePropertiesOption;

bool isHorizontalSpace(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

QString trimmedHorizontally(const QString& s) {
  qsizetype start = 0, end = s.size();
  while (start < end && isHorizontalSpace(s[start])) ++start;
  while (end > start && isHorizontalSpace(s[end - 1])) --end;
  return s.mid(start, end - start);
}

}  // namespace

QString withoutDiacritics(const QString& text) {
  // Decomposition splits an accented letter into its base and a combining mark, which the loop
  // drops. Letters without a decomposition, such as "ø", stay as they are.
  const QString decomposed = text.normalized(QString::NormalizationForm_D);
  QString out;
  out.reserve(decomposed.size());
  for (QChar c : decomposed)
    if (c.category() != QChar::Mark_NonSpacing) out += c;
  return out.normalized(QString::NormalizationForm_C);
}

QString folded(const QString& text) { return withoutDiacritics(text).toLower(); }

QString normalized(const QString& title) {
  // Lower case suffices because the title is already folded. The keyword must directly follow the
  // bracket and end at a word boundary, so "(lively)" stays.
  static const QRegularExpression decoration(
      QStringLiteral("\\s*[\\(\\[]\\s*(feat|ft|featuring|with|explicit|bonus|live|acoustic|demo|remaster|remix)"
                     "\\b[^\\)\\]]*[\\)\\]]"),
      unicode);
  static const QRegularExpression whitespace(QStringLiteral("\\s+"), unicode);
  static const QString versionWords[] = {QStringLiteral("remaster"), QStringLiteral("live"),
                                         QStringLiteral("version"), QStringLiteral("edit"), QStringLiteral("mix")};
  QString text = folded(title);
  text.remove(decoration);
  // Cuts at the first dash only if a version word occurs somewhere after it: "song - remastered
  // 2011" becomes "song", but "song - part two" stays whole.
  const qsizetype dash = text.indexOf(QStringLiteral(" - "));
  if (dash >= 0) {
    const QStringView after = QStringView(text).sliced(dash + 3);
    for (const QString& word : versionWords)
      if (after.contains(word)) {
        text.truncate(dash);
        break;
      }
  }
  text.replace(whitespace, QStringLiteral(" "));
  return trimmedHorizontally(text);
}

bool sameArtist(const QString& a, const QString& b) {
  // Brings the joining words to one form, so "A and B" equals "A & B". Containment then also lets
  // "A" match "A & B", in either direction.
  static const QRegularExpression join(QStringLiteral("\\s+(&|and|e|y)\\s+"), unicode);
  const auto canonical = [](const QString& credit) {
    QString text = normalized(credit);
    text.replace(join, QStringLiteral(" & "));
    return text;
  };
  const QString ca = canonical(a);
  const QString cb = canonical(b);
  if (cb.isEmpty()) return false;
  // An empty text is contained in nothing.
  return (!cb.isEmpty() && ca.contains(cb)) || (!ca.isEmpty() && cb.contains(ca));
}

}  // namespace zazur::TrackTitleNormalizer
