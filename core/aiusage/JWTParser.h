#pragma once
// Reads the claims of a JSON Web Token without verifying it. Callers decide
// what a claim means; nothing here trusts the token.

#include <QJsonObject>
#include <QString>

#include <optional>

namespace zazur {

class JWTParser {
 public:
  // The payload object of the token, or none when the token has fewer than
  // two non-empty pieces, the payload is not strict base64url, or it is not a
  // JSON object.
  static std::optional<QJsonObject> claims(const QString& token);
};

}  // namespace zazur
