/*
 * Takes the second dot-separated piece of a token, rewrites its base64url letters as standard
 * base64, pads it, decodes it and returns the JSON object inside. Each step that fails ends the
 * call without a value. The other pieces, a signature included, are not looked at.
 */
#include "core/aiusage/JWTParser.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QStringList>

namespace zazur {

std::optional<QJsonObject> JWTParser::claims(const QString& token) {
  // Empty pieces are dropped before the count, so "a..b" has two pieces and b is read as the
  // payload.
  const QStringList pieces = token.split(QLatin1Char('.'), Qt::SkipEmptyParts);
  if (pieces.size() < 2) return std::nullopt;
  QString payload = pieces.at(1);
  payload.replace(QLatin1Char('-'), QLatin1Char('+')).replace(QLatin1Char('_'), QLatin1Char('/'));
  for (const QChar c : payload) {
    const char16_t u = c.unicode();
    const bool alphabet = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+' ||
                          u == '/' || u == '=';
    if (!alphabet) return std::nullopt;
  }
  while (payload.size() % 4 != 0) payload.append(QLatin1Char('='));
  // '=' may only close the text, at most two of them.
  const qsizetype firstPad = payload.indexOf(QLatin1Char('='));
  if (firstPad >= 0) {
    // Five characters get three '=' to reach eight and fail here, since no base64 text has a
    // length of 4n + 1.
    if (payload.size() - firstPad > 2) return std::nullopt;
    for (qsizetype i = firstPad; i < payload.size(); ++i)
      if (payload.at(i) != QLatin1Char('=')) return std::nullopt;
  }
  const auto decoded =
      QByteArray::fromBase64Encoding(payload.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(*decoded, &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  return doc.object();
}

}  // namespace zazur
