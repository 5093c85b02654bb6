/*
 * Counts tokens and calls from Gemini session logs for the current day and month. Lines go into a
 * session log that keeps one record per id, its entries are then drawn off, and these are summed
 * in a given time zone. Summaries can be added together, but they carry no ids, so a message
 * present in two logs counts twice.
 */
#include "core/aiusage/GeminiCLIUsageParser.h"

#include "core/aiusage/AIUsageDateParser.h"
#include "core/aiusage/AIUsageFormatting.h"
#include "core/shell/Json.h"

#include <limits>

namespace zazur {

namespace {

// Stops at the type's limit instead of wrapping. Overflow needs two operands of the same sign, so
// the sign of b alone tells which limit was passed.
qint64 saturatingAdd(qint64 a, qint64 b) {
  qint64 out = 0;
  if (__builtin_add_overflow(a, b, &out))
    return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
  return out;
}

}  // namespace

// Both windows are returned even when the counts are zero, and neither has a fraction or reset
// time.
std::vector<AIUsageWindow> GeminiCLIUsageParser::Summary::windows() const {
  return {AIUsageWindow(QStringLiteral("today"), AIUsageWindowDescriptor::localTokensToday(tokensToday), std::nullopt,
                        std::nullopt, std::nullopt, std::nullopt),
          AIUsageWindow(QStringLiteral("month"), AIUsageWindowDescriptor::localTokensMonth(tokensThisMonth, callsThisMonth),
                        std::nullopt, std::nullopt, std::nullopt, std::nullopt)};
}

GeminiCLIUsageParser::Summary& GeminiCLIUsageParser::Summary::operator+=(const Summary& other) {
  tokensToday = saturatingAdd(tokensToday, other.tokensToday);
  tokensThisMonth = saturatingAdd(tokensThisMonth, other.tokensThisMonth);
  callsThisMonth = saturatingAdd(callsThisMonth, other.callsThisMonth);
  return *this;
}

// Lines that are not JSON objects, have badly typed members or are not "gemini" messages with an
// id and tokens are skipped silently.
void GeminiCLIUsageParser::SessionLog::addLine(QByteArrayView line) {
  const auto object = json::parseObject(line.toByteArray());
  if (!object) return;
  JsonReader r(*object);
  const auto id = r.optionalString(QStringLiteral("id"));
  const auto type = r.optionalString(QStringLiteral("type"));
  const auto timestamp = r.optionalString(QStringLiteral("timestamp"));
  const auto tokens = r.optionalObject(QStringLiteral("tokens"));
  std::optional<qint64> total;
  if (tokens) {
    JsonReader t(*tokens);
    total = t.optionalInteger(QStringLiteral("total"));
    if (!t.ok()) return;
  }
  if (!r.ok() || !id || type != QStringLiteral("gemini") || !tokens) return;
  // The id is listed only once, at its first position, while the record is replaced: totals of 100
  // and then 250 under one id end as one call of 250 tokens.
  if (!records_.contains(*id)) order_ << *id;
  records_.insert(*id, Record{timestamp, total});
}

std::vector<GeminiCLIUsageParser::Entry> GeminiCLIUsageParser::SessionLog::entries() const {
  std::vector<Entry> entries;
  for (const QString& id : order_) {
    const Record& record = records_[id];
    // Tested here and not on adding, so a later record without a usable total or time also cancels
    // the earlier one of that id.
    if (!record.timestamp || !record.total || *record.total < 1) continue;
    const auto at = AIUsageDateParser::parseISO8601(*record.timestamp);
    if (!at) continue;
    entries.push_back({*at, *record.total, 1});
  }
  return entries;
}

GeminiCLIUsageParser::Summary GeminiCLIUsageParser::parseSessionJSONL(const QString& text, const QDateTime& now,
                                                                      const QTimeZone& zone) {
  SessionLog log;
  for (const QString& line : aiusage::splitLines(text, false)) log.addLine(line.toUtf8());
  return summarize(log.entries(), now, zone);
}

GeminiCLIUsageParser::Summary GeminiCLIUsageParser::summarize(const std::vector<Entry>& entries, const QDateTime& now,
                                                              const QTimeZone& zone) {
  Summary s;
  const QDate today = now.toTimeZone(zone).date();
  for (const auto& e : entries) {
    if (e.tokens <= 0 || !e.at.isValid()) continue;
    // Days are compared in the given zone: 23:30 UTC on 31 March is already 1 April at UTC+2 and
    // counts for April.
    const QDate day = e.at.toTimeZone(zone).date();
    if (day.year() != today.year() || day.month() != today.month()) continue;
    s.tokensThisMonth = saturatingAdd(s.tokensThisMonth, e.tokens);
    s.callsThisMonth = saturatingAdd(s.callsThisMonth, e.calls);
    if (day == today) s.tokensToday = saturatingAdd(s.tokensToday, e.tokens);
  }
  return s;
}

}  // namespace zazur
