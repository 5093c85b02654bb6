#pragma once
// A credential read from another tool's files (an access token, an OAuth
// token). It has no conversion to text, no streaming operator and no JSON
// form, so it cannot slip into a log line, a snapshot or the usage cache by
// accident: the one place that needs the text (the request header) asks for
// it with reveal().

#include <QString>

namespace zazur {

class AISecret {
 public:
  AISecret() = default;
  explicit AISecret(QString value) : value_(std::move(value)) {}

  const QString& reveal() const { return value_; }
  bool isEmpty() const { return value_.isEmpty(); }
  // For log lines: never the secret, only whether there is one.
  QString redacted() const { return value_.isEmpty() ? QStringLiteral("<none>") : QStringLiteral("<redacted>"); }

  bool operator==(const AISecret&) const = default;

 private:
  QString value_;
};

}  // namespace zazur
