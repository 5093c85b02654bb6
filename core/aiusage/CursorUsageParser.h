#pragma once
// Reads Cursor's usage summary and the claims of its access token.

#include "core/aiusage/AIUsageFetchError.h"
#include "core/aiusage/AIUsageWindow.h"

#include <QByteArray>
#include <QDateTime>

#include <expected>
#include <optional>
#include <vector>

namespace zazur {

class CursorUsageParser {
 public:
  using Usage = AIUsageReading;
  // badResponse(0) for anything but a JSON object; nothingMetered
  // (cursorUnlimited or noLimitsReported) when no window can be made.
  static std::expected<Usage, AIUsageFetchError> parseUsageJSON(const QByteArray& data);
  static std::optional<QString> subject(const QString& jwt);
  // A token without a readable numeric "exp" counts as valid.
  static bool isJWTExpired(const QString& jwt, const QDateTime& now);
};

}  // namespace zazur
