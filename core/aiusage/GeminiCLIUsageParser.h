#pragma once
// Counts the tokens of the Gemini command-line tool's chat logs (one JSON
// object per line) for today and this month, in the caller's time zone.

#include "core/aiusage/AIUsageWindow.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QHash>
#include <QStringList>
#include <QString>
#include <QTimeZone>

#include <optional>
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

  // One log read line by line: a later line with the same id replaces the
  // earlier one, in the place the id first took.
  class SessionLog {
   public:
    void addLine(QByteArrayView line);
    std::vector<Entry> entries() const;

   private:
    struct Record {
      std::optional<QString> timestamp;
      std::optional<qint64> total;
    };
    QStringList order_;
    QHash<QString, Record> records_;
  };

  // `zone` is the user's calendar zone: days and months are counted in it.
  static Summary parseSessionJSONL(const QString& text, const QDateTime& now, const QTimeZone& zone);
  static Summary summarize(const std::vector<Entry>& entries, const QDateTime& now, const QTimeZone& zone);
};

}  // namespace zazur
