/*
 * Builds, limits, colours and serialises the usage windows. Factories limit a descriptor's figures
 * to what JSON can hold, and the window's constructor does the same for its own fraction and
 * counts. When written, a descriptor becomes an object nested in its window, with one member named
 * after its case. Reading goes the same way: the window reads its id, hands the nested object to
 * the descriptor, then reads its optional members, and a failed step returns an error instead of a
 * window. Both directions convert between case and name by position in one list.
 */
#include "core/aiusage/AIUsageWindow.h"

#include "core/aiusage/AIUsageDateParser.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zazur {

namespace {

using Case = AIUsageWindowDescriptor::Case;

// The position of a name is the numeric value of its Case, so this list has to keep the order and
// length of the enum. caseName() indexes it with the case and fromJson casts an index back:
// "codexSession" sits at 7, as does Case::codexSession. A name inserted in only one of the two
// places would shift those after it, and cached windows would read back as another kind.
const QStringList& caseNames() {
  static const QStringList names = {
      QStringLiteral("claudeSession"),     QStringLiteral("claudeWeeklyAll"),
      QStringLiteral("claudeWeeklyOpus"),  QStringLiteral("claudeWeeklySonnet"),
      QStringLiteral("claudeWeeklyScoped"), QStringLiteral("claudeExtraSpend"),
      QStringLiteral("claudeModel"),       QStringLiteral("codexSession"),
      QStringLiteral("codexWeekly"),       QStringLiteral("codexCredits"),
      QStringLiteral("antigravityBucket"), QStringLiteral("antigravityLocalRequests"),
      QStringLiteral("cursorAuto"),        QStringLiteral("cursorAPI"),
      QStringLiteral("cursorOnDemand"),    QStringLiteral("cursorIncluded"),
      QStringLiteral("cursorTeamOnDemand"), QStringLiteral("copilotPremium"),
      QStringLiteral("copilotChat"),       QStringLiteral("copilotCompletions"),
      QStringLiteral("copilotQuota"),      QStringLiteral("localTokensToday"),
      QStringLiteral("localTokensMonth"),  QStringLiteral("custom"),
  };
  return names;
}

// NaN and the infinities have no JSON number form, so such an amount becomes 0 before it is
// stored.
double finiteOrZero(double v) { return std::isfinite(v) ? v : 0.0; }

// Counts are stored as JSON numbers, which hold integers exactly up to 2^53;
// a larger count (a saturated sum of corrupt token counts) is kept at that
// limit so the cache file always reads back.
qint64 clampCount(qint64 v) { return std::clamp(v, -aiusage::maxCount, aiusage::maxCount); }
// None stays none, so an unknown figure does not turn into a count of 0.
std::optional<qint64> clampCount(std::optional<qint64> v) {
  return v ? std::optional<qint64>(clampCount(*v)) : std::nullopt;
}

// Member name of a payload value that has no label. Writing and reading share it; changing it
// would make the values in existing cache files unreadable.
const QString kUnlabelled = QStringLiteral("_0");

}  // namespace

// Each threshold belongs to the higher band: 0.59 is normal, 0.6 is warning, 0.85 is critical. No
// fraction gives neutral, which keeps a window that only counts apart from one with nothing used.
// NaN fails each comparison and so reaches the last return.
AIUsageBand bandForUsedFraction(std::optional<double> usedFraction) {
  if (!usedFraction) return AIUsageBand::neutral;
  const double f = *usedFraction;
  if (f <= 0) return AIUsageBand::normal;
  if (f > 1) return AIUsageBand::critical;
  if (f >= aiUsageCriticalThreshold) return AIUsageBand::critical;
  if (f >= aiUsageWarningThreshold) return AIUsageBand::warning;
  return AIUsageBand::normal;  // also a value that is not a number
}

AIUsageWindowDescriptor AIUsageWindowDescriptor::claudeWeeklyScoped(const QString& name) {
  AIUsageWindowDescriptor d(Case::claudeWeeklyScoped);
  d.text_ = name;
  return d;
}

// The two amounts are not compared with each other, so a spend above its limit is kept as it is.
AIUsageWindowDescriptor AIUsageWindowDescriptor::claudeExtraSpend(double used, double limit, const QString& currency) {
  AIUsageWindowDescriptor d(Case::claudeExtraSpend);
  d.used_ = finiteOrZero(used);
  d.limit_ = finiteOrZero(limit);
  d.currency_ = currency;
  return d;
}

AIUsageWindowDescriptor AIUsageWindowDescriptor::claudeModel(const QString& name) {
  AIUsageWindowDescriptor d(Case::claudeModel);
  d.text_ = name;
  return d;
}

// Without a length the number stays none, toJson leaves "minutes" out, and fromJson yields none
// again.
AIUsageWindowDescriptor AIUsageWindowDescriptor::codexSession(std::optional<qint64> minutes) {
  AIUsageWindowDescriptor d(Case::codexSession);
  d.number_ = clampCount(minutes);
  return d;
}

AIUsageWindowDescriptor AIUsageWindowDescriptor::codexWeekly(std::optional<qint64> days) {
  AIUsageWindowDescriptor d(Case::codexWeekly);
  d.number_ = clampCount(days);
  return d;
}

// An absent group or raw name stays none and is left out of the JSON, which keeps it distinct from
// an empty text.
AIUsageWindowDescriptor AIUsageWindowDescriptor::antigravityBucket(std::optional<QString> group,
                                                                   AIQuotaCadence cadence,
                                                                   std::optional<QString> rawName) {
  AIUsageWindowDescriptor d(Case::antigravityBucket);
  d.group_ = std::move(group);
  d.cadence_ = cadence;
  d.rawName_ = std::move(rawName);
  return d;
}

AIUsageWindowDescriptor AIUsageWindowDescriptor::antigravityLocalRequests(qint64 count) {
  AIUsageWindowDescriptor d(Case::antigravityLocalRequests);
  d.number_ = clampCount(count);
  return d;
}

AIUsageWindowDescriptor AIUsageWindowDescriptor::copilotQuota(const QString& name) {
  AIUsageWindowDescriptor d(Case::copilotQuota);
  d.text_ = name;
  return d;
}

AIUsageWindowDescriptor AIUsageWindowDescriptor::localTokensToday(qint64 tokens) {
  AIUsageWindowDescriptor d(Case::localTokensToday);
  d.number_ = clampCount(tokens);
  return d;
}

// Tokens and calls are clamped separately, so one can reach the limit without changing the other.
AIUsageWindowDescriptor AIUsageWindowDescriptor::localTokensMonth(qint64 tokens, qint64 calls) {
  AIUsageWindowDescriptor d(Case::localTokensMonth);
  d.number_ = clampCount(tokens);
  d.calls_ = clampCount(calls);
  return d;
}

AIUsageWindowDescriptor AIUsageWindowDescriptor::custom(const QString& name) {
  AIUsageWindowDescriptor d(Case::custom);
  d.text_ = name;
  return d;
}

QString AIUsageWindowDescriptor::caseName() const { return caseNames().at(int(case_)); }

// Writes only the members the case uses: codexSession(300) becomes {"codexSession": {"minutes":
// 300}}. Counts go out as doubles without losing digits because the factories keep them within
// maxCount. A new case with a payload needs a branch here and a matching one in fromJson, or its
// payload is dropped.
QJsonObject AIUsageWindowDescriptor::toJson() const {
  QJsonObject payload;
  switch (case_) {
    case Case::claudeWeeklyScoped:
    case Case::claudeModel:
    case Case::copilotQuota:
    case Case::custom:
      payload.insert(kUnlabelled, text_);
      break;
    case Case::claudeExtraSpend:
      payload.insert(QStringLiteral("used"), used_);
      payload.insert(QStringLiteral("limit"), limit_);
      payload.insert(QStringLiteral("currency"), currency_);
      break;
    case Case::codexSession:
      if (number_) payload.insert(QStringLiteral("minutes"), double(*number_));
      break;
    case Case::codexWeekly:
      if (number_) payload.insert(QStringLiteral("days"), double(*number_));
      break;
    case Case::antigravityBucket:
      if (group_) payload.insert(QStringLiteral("group"), *group_);
      payload.insert(QStringLiteral("cadence"), rawValue(cadence_));
      if (rawName_) payload.insert(QStringLiteral("rawName"), *rawName_);
      break;
    case Case::antigravityLocalRequests:
      payload.insert(kUnlabelled, double(number_.value_or(0)));
      break;
    case Case::localTokensToday:
      payload.insert(QStringLiteral("tokens"), double(number_.value_or(0)));
      break;
    case Case::localTokensMonth:
      payload.insert(QStringLiteral("tokens"), double(number_.value_or(0)));
      payload.insert(QStringLiteral("calls"), double(calls_));
      break;
    // The remaining cases carry no payload and are written with an empty object, as in
    // {"claudeSession": {}}, since fromJson reads an object under the case name.
    default:
      break;
  }
  QJsonObject o;
  o.insert(caseName(), payload);
  return o;
}

std::expected<AIUsageWindowDescriptor, JsonError> AIUsageWindowDescriptor::fromJson(const QJsonObject& object,
                                                                                   const QString& path) {
  const auto index = aiusage::singleCase(object, caseNames(), path);
  if (!index) return std::unexpected(index.error());
  // The cast is valid because singleCase returns an index into caseNames(), which has the order of
  // the enum.
  const Case c = Case(*index);
  JsonReader outer(object, path);
  const QJsonObject payloadObject = outer.objectField(caseNames().at(*index));
  if (!outer.ok()) return std::unexpected(outer.error());
  // The payload gets its own reader with the case name added to the path, so an error points at
  // the nested member.
  JsonReader r(payloadObject, outer.childPath(caseNames().at(*index)));
  AIUsageWindowDescriptor d(c);
  switch (c) {
    case Case::claudeWeeklyScoped:
    case Case::claudeModel:
    case Case::copilotQuota:
    case Case::custom:
      d.text_ = r.string(kUnlabelled);
      break;
    case Case::claudeExtraSpend:
      d.used_ = r.number(QStringLiteral("used"));
      d.limit_ = r.number(QStringLiteral("limit"));
      d.currency_ = r.string(QStringLiteral("currency"));
      // The factory would turn such an amount into 0, but this path bypasses the factories and
      // rejects it instead. The ok() test comes first so that amounts from a failed read are not
      // judged.
      if (r.ok() && (!std::isfinite(d.used_) || !std::isfinite(d.limit_)))
        r.fail(QStringLiteral("used"), QStringLiteral("not a finite number"));
      break;
    case Case::codexSession:
      d.number_ = r.optionalInteger(QStringLiteral("minutes"));
      break;
    case Case::codexWeekly:
      d.number_ = r.optionalInteger(QStringLiteral("days"));
      break;
    case Case::antigravityBucket: {
      d.group_ = r.optionalString(QStringLiteral("group"));
      const QString cadence = r.string(QStringLiteral("cadence"));
      d.rawName_ = r.optionalString(QStringLiteral("rawName"));
      // The word is converted only if the reads before it succeeded. An unknown cadence fails the
      // descriptor; it does not fall back to `other`.
      if (r.ok()) {
        const auto parsed = fromRaw<AIQuotaCadence>(cadence);
        if (!parsed)
          r.fail(QStringLiteral("cadence"), QStringLiteral("Cannot initialize AIQuotaCadence from invalid String value ") + cadence);
        else
          d.cadence_ = *parsed;
      }
      break;
    }
    case Case::antigravityLocalRequests:
      d.number_ = r.integer(kUnlabelled);
      break;
    case Case::localTokensToday:
      d.number_ = r.integer(QStringLiteral("tokens"));
      break;
    case Case::localTokensMonth:
      d.number_ = r.integer(QStringLiteral("tokens"));
      d.calls_ = r.integer(QStringLiteral("calls"));
      break;
    default:
      break;
  }
  if (!r.ok()) return std::unexpected(r.error());
  return d;
}

AIUsageWindow::AIUsageWindow(QString id_, AIUsageWindowDescriptor descriptor_, std::optional<double> usedFraction_,
                             std::optional<QDateTime> resetsAt_, std::optional<qint64> remainingCount_,
                             std::optional<qint64> usedCount_)
    : id(std::move(id_)),
      descriptor(std::move(descriptor_)),
      usedFraction(usedFraction_),
      resetsAt(std::move(resetsAt_)),
      remainingCount(clampCount(remainingCount_)),
      usedCount(clampCount(usedCount_)) {
  // Negative infinity is caught by the first test and becomes 0, so only positive infinity reaches
  // the second. A finite value above 1 is kept, as overuse still matters for the band;
  // displayedFraction limits it for drawing.
  if (usedFraction) {
    double& f = *usedFraction;
    if (std::isnan(f) || f < 0) f = 0;
    else if (std::isinf(f)) f = std::numeric_limits<double>::max();
  }
  // An invalid date counts as no reset time, so a present one can be used without a further check.
  if (resetsAt && !resetsAt->isValid()) resetsAt.reset();
}

// Clamping comes before the inversion, so the remaining share cannot fall below 0: a used fraction
// of 1.3 gives 1 used and 0 remaining, while 0.42 gives 0.42 and 0.58. The negated test also sends
// NaN to 0.
std::optional<double> AIUsageWindow::displayedFraction(AIUsageDisplayMode mode) const {
  if (!usedFraction) return std::nullopt;
  double f = *usedFraction;
  if (!(f > 0)) f = 0;
  else if (f > 1) f = 1;
  return mode == AIUsageDisplayMode::used ? f : 1.0 - f;
}

// Optional members are left out when they have no value, which fromJson reads back as none.
QJsonObject AIUsageWindow::toJson() const {
  QJsonObject o;
  o.insert(QStringLiteral("id"), id);
  o.insert(QStringLiteral("descriptor"), descriptor.toJson());
  if (usedFraction) o.insert(QStringLiteral("usedFraction"), *usedFraction);
  if (resetsAt) o.insert(QStringLiteral("resetsAt"), AIUsageDateParser::referenceSeconds(*resetsAt));
  if (remainingCount) o.insert(QStringLiteral("remainingCount"), double(*remainingCount));
  if (usedCount) o.insert(QStringLiteral("usedCount"), double(*usedCount));
  return o;
}

std::expected<AIUsageWindow, JsonError> AIUsageWindow::fromJson(const QJsonObject& object, const QString& path) {
  JsonReader r(object, path);
  const QString id = r.string(QStringLiteral("id"));
  const QJsonObject descriptorObject = r.objectField(QStringLiteral("descriptor"));
  if (!r.ok()) return std::unexpected(r.error());
  // The descriptor keeps its own error, so it is returned directly instead of through this reader.
  auto descriptor = AIUsageWindowDescriptor::fromJson(descriptorObject, r.childPath(QStringLiteral("descriptor")));
  if (!descriptor) return std::unexpected(descriptor.error());
  const auto usedFraction = r.optionalNumber(QStringLiteral("usedFraction"));
  const auto resetsAt = aiusage::readOptionalDate(r, QStringLiteral("resetsAt"));
  const auto remaining = r.optionalInteger(QStringLiteral("remainingCount"));
  const auto used = r.optionalInteger(QStringLiteral("usedCount"));
  if (r.ok() && usedFraction && !std::isfinite(*usedFraction))
    r.fail(QStringLiteral("usedFraction"), QStringLiteral("not a finite number"));
  if (!r.ok()) return std::unexpected(r.error());
  // The fraction is passed as none and set afterwards because the constructor would raise a
  // negative value to 0. Date and counts still go through the constructor's checks. Negative
  // fractions do no harm later: the band and the displayed share treat them as 0.
  AIUsageWindow w(id, *descriptor, std::nullopt, resetsAt, remaining, used);
  w.usedFraction = usedFraction;  // kept as read, negative values included
  return w;
}

namespace aiusage {

// Counts matches instead of stopping at the first, so an object naming two cases is refused as
// ambiguous. {"codexWeekly": {}, "note": 1} gives 8, because "note" is not a case name.
std::expected<int, JsonError> singleCase(const QJsonObject& object, const QStringList& names, const QString& path) {
  int found = -1;
  int count = 0;
  for (auto it = object.begin(); it != object.end(); ++it) {
    const int index = names.indexOf(it.key());
    if (index >= 0) {
      found = index;
      ++count;
    }
  }
  if (count != 1) return std::unexpected(JsonError{path, invalidNumberOfKeys});
  return found;
}

// None means failure here, and the reason is left in the reader, so the caller has to check
// reader.ok() afterwards.
std::optional<QDateTime> readDate(JsonReader& reader, const QString& key) {
  const double seconds = reader.number(key);
  if (!reader.ok()) return std::nullopt;
  auto date = AIUsageDateParser::fromReferenceSeconds(seconds);
  if (!date) reader.fail(key, QStringLiteral("not a date in range"));
  return date;
}

// Here none can mean either an absent member or a failed read; only reader.ok() tells them apart.
std::optional<QDateTime> readOptionalDate(JsonReader& reader, const QString& key) {
  if (!reader.has(key)) return std::nullopt;
  return readDate(reader, key);
}

}  // namespace aiusage

}  // namespace zazur
