#pragma once
// Tidying of optional texts and plan names read from the AI tools.

#include <QString>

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
// SHA-256 of the bytes as lower-case hexadecimal (64 characters).
QString sha256Hex(const QByteArray& bytes);
}  // namespace zazur::aiusage
