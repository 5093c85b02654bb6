#pragma once
// Counts the tokens of the Gemini command-line tool's chat logs (one JSON
// object per line) for today and this month, in the caller's time zone.

#include "core/aiusage/AIUsageWindow.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <vector>

namespace zazur {

class GeminiCLIUsageParser {
 public:
  struct Summary {
    qint64 tokensToday = 0;
    qint64 tokensThisMonth = 0;
    qint64 callsThisMonth = 0;

    // "today" and "month", counts only. Sums saturate instead of wrapping.
    std::vector<AIUsageWindow> windows() const;
    Summary& operator+=(const Summary& other);
    bool operator==(const Summary&) const = default;
  };

  struct Entry {
    QDateTime at;
    qint64 tokens = 0;
    qint64 calls = 0;
  };

  // `zone` is the user's calendar zone: days and months are counted in it.
  static Summary parseSessionJSONL(const QString& text, const QDateTime& now, const QTimeZone& zone);
  static Summary summarize(const std::vector<Entry>& entries, const QDateTime& now, const QTimeZone& zone);
};

}  // namespace zazur
