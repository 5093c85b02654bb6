/*
 * Builds usage windows from Cursor's summary and reads two claims from its access token. Members
 * of the summary that are missing or of the wrong type count as absent, so only an answer that is
 * not a JSON object is a bad response. The windows are added in display order by one helper that
 * gives them all the end of the billing cycle as reset time. The unlimited flag matters only when
 * no window came out.
 */
#include "core/aiusage/CursorUsageParser.h"

#include "core/aiusage/AIUsageDateParser.h"
#include "core/aiusage/AIUsageFormatting.h"
#include "core/aiusage/JWTParser.h"
#include "core/shell/Json.h"

#include <algorithm>

namespace zazur {

namespace {

// An empty object stands in for a missing or mistyped one, so lookups can be chained without a
// check at each level.
QJsonObject objectAt(const QJsonObject& o, const char* key) {
  const QJsonValue v = o.value(QLatin1String(key));
  return v.isObject() ? v.toObject() : QJsonObject();
}

std::optional<double> numberAt(const QJsonObject& o, const char* key) {
  const QJsonValue v = o.value(QLatin1String(key));
  return v.isDouble() ? std::optional<double>(v.toDouble()) : std::nullopt;
}

// used ÷ limit of an enabled spend block with a positive limit.
std::optional<double> spendFraction(const QJsonObject& block) {
  const QJsonValue enabled = block.value(QStringLiteral("enabled"));
  const auto limit = numberAt(block, "limit");
  const auto used = numberAt(block, "used");
  // A missing used amount gives none, not zero. The limit test also keeps the division below from
  // dividing by zero.
  if (!(enabled.isBool() && enabled.toBool()) || !limit || !(*limit > 0) || !used) return std::nullopt;
  return *used / *limit;
}

}  // namespace

std::expected<CursorUsageParser::Usage, AIUsageFetchError> CursorUsageParser::parseUsageJSON(const QByteArray& data) {
  const auto top = json::parseObject(data);
  if (!top) return std::unexpected(AIUsageFetchError::badResponse(0));
  const QJsonValue end = top->value(QStringLiteral("billingCycleEnd"));
  const auto resetsAt = end.isString() ? AIUsageDateParser::parseISO8601(end.toString()) : std::nullopt;
  const QJsonObject individual = objectAt(*top, "individualUsage");
  const QJsonObject plan = objectAt(individual, "plan");
  const QJsonObject team = objectAt(*top, "teamUsage");

  std::vector<AIUsageWindow> windows;
  const auto add = [&](const char* id, const AIUsageWindowDescriptor& d, double fraction) {
    windows.emplace_back(QString::fromLatin1(id), d, fraction, resetsAt, std::nullopt, std::nullopt);
  };
  // This window is kept at zero use, while the API window below appears only above zero. 25
  // percent becomes 0.25, and values over 100 are not cut off.
  if (const auto autoPercent = numberAt(plan, "autoPercentUsed"))
    add("auto", AIUsageWindowDescriptor::cursorAuto(), std::max(0.0, *autoPercent / 100.0));
  if (const auto apiPercent = numberAt(plan, "apiPercentUsed"); apiPercent && *apiPercent > 0)
    add("api", AIUsageWindowDescriptor::cursorAPI(), *apiPercent / 100.0);
  if (const auto onDemand = spendFraction(objectAt(individual, "onDemand")))
    add("on_demand", AIUsageWindowDescriptor::cursorOnDemand(), std::max(0.0, *onDemand));
  // The overall spend is a fallback for when none of the three windows above exists. It must be
  // tested before the team window is added, or team spending would hide it.
  if (windows.empty())
    if (const auto overall = spendFraction(objectAt(individual, "overall")))
      add("included", AIUsageWindowDescriptor::cursorIncluded(), std::max(0.0, *overall));
  if (const auto teamOnDemand = spendFraction(objectAt(team, "onDemand")); teamOnDemand && *teamOnDemand > 0)
    add("team_on_demand", AIUsageWindowDescriptor::cursorTeamOnDemand(), *teamOnDemand);

  const QJsonValue membership = top->value(QStringLiteral("membershipType"));
  const auto planName = AIUsageFormatting::formatPlanName(
      membership.isString() ? std::optional<QString>(membership.toString()) : std::nullopt);
  if (!windows.empty()) return Usage{std::move(windows), planName};
  // An unlimited account that still reports a window has already returned above, so the flag only
  // picks the reason for an empty result.
  const QJsonValue unlimited = top->value(QStringLiteral("isUnlimited"));
  return std::unexpected(AIUsageFetchError::nothingMetered(unlimited.isBool() && unlimited.toBool()
                                                                ? AIUnmeteredReason::cursorUnlimited
                                                                : AIUnmeteredReason::noLimitsReported));
}

std::optional<QString> CursorUsageParser::subject(const QString& jwt) {
  const auto claims = JWTParser::claims(jwt);
  if (!claims) return std::nullopt;
  const QJsonValue sub = claims->value(QStringLiteral("sub"));
  return sub.isString() ? AIUsageFormatting::nonEmpty(sub.toString()) : std::nullopt;
}

bool CursorUsageParser::isJWTExpired(const QString& jwt, const QDateTime& now) {
  const auto claims = JWTParser::claims(jwt);
  if (!claims) return false;
  const QJsonValue exp = claims->value(QStringLiteral("exp"));
  // The second named by "exp" already counts as expired. An invalid now makes the answer false,
  // just like a missing claim.
  return exp.isDouble() && now.isValid() && AIUsageDateParser::unixSeconds(now) >= exp.toDouble();
}

}  // namespace zazur
