#pragma once
// Tidying of optional texts and plan names read from the AI tools.

#include <QString>
#include <QStringList>

#include <optional>

namespace zazur {

class AIUsageFormatting {
 public:
  // Trimmed of white space and line breaks; none when nothing is left.
  static std::optional<QString> nonEmpty(const std::optional<QString>& text);
  // A raw plan identifier made only of lower-case letters gains a capital
  // initial ("pro" → "Pro"); anything else is returned trimmed.
  static std::optional<QString> formatPlanName(const std::optional<QString>& raw);
  // Each word's first letter upper case, its other letters lower case.
  static QString capitalizedWords(const QString& text);
};

}  // namespace zazur

namespace zazur::aiusage {
// The line breaks of the platform's line splitting: LF, VT, FF, CR, NEL,
// LS and PS (CR LF counts as one break where lines are dropped when empty).
bool isLineBreak(QChar c);
// The lines of `text`, split at every line break; empty lines are kept or
// dropped.
QStringList splitLines(const QString& text, bool keepEmpty);
// SHA-256 of the bytes as lower-case hexadecimal (64 characters).
QString sha256Hex(const QByteArray& bytes);
}  // namespace zazur::aiusage
