/*
 * Turns a sign-in JSON and a usage JSON into credentials, identity and usage windows. Both sign-in
 * readers take the account id from "tokens" and send the id token through one claim reader for
 * email and plan; only the credential reader also demands an access token and checks its expiry.
 * The usage reader decodes the whole answer first, then builds the rate windows, and turns to the
 * credit limit only when there are none. Each nested JSON reader holds its own error state, so it
 * must be checked, or its error handed up, before a result is built.
 */
#include "core/aiusage/CodexUsageParser.h"

#include "core/aiusage/AIUsageDateParser.h"
#include "core/aiusage/AIUsageFormatting.h"
#include "core/aiusage/JWTParser.h"
#include "core/shell/Json.h"

#include <QLocale>

#include <cmath>

namespace zazur {

namespace {

// Both members stay empty when the token is absent or its claims cannot be decoded, so such a
// token costs the email and plan but not the sign-in.
struct IdTokenClaims {
  std::optional<QString> email;
  std::optional<QString> plan;
};

IdTokenClaims readIdToken(const std::optional<QString>& idToken) {
  IdTokenClaims out;
  if (!idToken) return out;
  const auto claims = JWTParser::claims(*idToken);
  if (!claims) return out;
  const QJsonValue email = claims->value(QStringLiteral("email"));
  if (email.isString()) out.email = email.toString();
  const QJsonValue auth = claims->value(CodexUsageParser::authClaimKey());
  // The plan sits one level down, inside an object claim; a claim of another type just leaves the
  // plan empty.
  if (auth.isObject()) {
    const QJsonValue plan = auth.toObject().value(QStringLiteral("chatgpt_plan_type"));
    if (plan.isString()) out.plan = plan.toString();
  }
  return out;
}

// A credit-limit member: a JSON number, or a text that reads whole as a
// number; anything else is absent.
std::optional<double> lenientNumber(const QJsonObject& o, const QString& key) {
  const QJsonValue v = o.value(key);
  if (v.isDouble()) return v.toDouble();
  if (v.isString()) {
    bool ok = false;
    const double d = QLocale::c().toDouble(v.toString(), &ok);
    // A text can convert to an infinity or NaN, which would spoil the clamp and the date made from
    // it, so only finite values pass.
    if (ok && std::isfinite(d)) return d;
  }
  return std::nullopt;
}

struct Window {
  std::optional<double> lengthSeconds, usedPercent, resetAt, resetAfterSeconds;
};

// None means the window object is absent. A window with a badly typed member is still returned, so
// the caller must check the parent reader before using it.
std::optional<Window> readWindow(JsonReader& parent, const QString& key) {
  const auto object = parent.optionalObject(key);
  if (!object) return std::nullopt;
  JsonReader r(*object, parent.childPath(key));
  Window w;
  w.lengthSeconds = r.optionalNumber(QStringLiteral("limit_window_seconds"));
  w.usedPercent = r.optionalNumber(QStringLiteral("used_percent"));
  w.resetAt = r.optionalNumber(QStringLiteral("reset_at"));
  w.resetAfterSeconds = r.optionalNumber(QStringLiteral("reset_after_seconds"));
  // The child reader's error is not seen by the parent by itself; recording it under the key makes
  // the caller's single ok() check cover both windows.
  if (!r.ok()) parent.fail(key, r.error().message);
  return w;
}

// The length outranks the name: a "primary" window of 604800 s gives 10080 minutes and so a weekly
// descriptor of 7 days, while 18000 s gives a session of 300 minutes. The name decides only when
// the length is missing, not positive or not finite.
AIUsageWindowDescriptor codexDescriptor(const QString& name, std::optional<double> lengthSeconds) {
  if (lengthSeconds && *lengthSeconds > 0 && std::isfinite(*lengthSeconds)) {
    const double minutes = std::round(*lengthSeconds / 60.0);  // halves away from zero
    // The test uses the rounded minutes, so 86370 s (1439.5 minutes) already becomes 1440 and
    // counts as one day.
    if (minutes < 1440) return AIUsageWindowDescriptor::codexSession(json::toInteger(minutes));
    return AIUsageWindowDescriptor::codexWeekly(json::toInteger(std::round(minutes / 1440.0)));
  }
  return name == QLatin1String("primary") ? AIUsageWindowDescriptor::codexSession(std::nullopt)
                                          : AIUsageWindowDescriptor::codexWeekly(std::nullopt);
}

}  // namespace

std::expected<CodexUsageParser::Credential, AIUsageFetchError> CodexUsageParser::parseAuthJSON(const QByteArray& data,
                                                                                             const QDateTime& now) {
  const auto top = json::parseObject(data);
  if (!top) return std::unexpected(AIUsageFetchError::needsAuth());
  JsonReader r(*top);
  const QJsonObject tokens = r.objectField(QStringLiteral("tokens"));
  if (!r.ok()) return std::unexpected(AIUsageFetchError::needsAuth());
  JsonReader t(tokens);
  // Trimming comes before the emptiness test below, so a token or account id made only of
  // whitespace is refused as missing.
  const QString accessToken = t.string(QStringLiteral("access_token")).trimmed();
  const QString accountID = t.string(QStringLiteral("account_id")).trimmed();
  const auto idToken = t.optionalString(QStringLiteral("id_token"));
  if (!t.ok() || accessToken.isEmpty() || accountID.isEmpty()) return std::unexpected(AIUsageFetchError::needsAuth());
  // An access token whose claims cannot be decoded, or that has no numeric "exp", is accepted
  // without an expiry check. A token expires in the very second "exp" names.
  if (const auto claims = JWTParser::claims(accessToken)) {
    const QJsonValue exp = claims->value(QStringLiteral("exp"));
    if (exp.isDouble() && now.isValid() && AIUsageDateParser::unixSeconds(now) >= exp.toDouble())
      return std::unexpected(AIUsageFetchError::credentialExpired());
  }
  const IdTokenClaims claims = readIdToken(idToken);
  return Credential{AISecret(accessToken), accountID, AIUsageFormatting::nonEmpty(claims.email),
                    AIUsageFormatting::formatPlanName(claims.plan)};
}

// Asks for neither an access token nor a valid expiry, so an expired sign-in can still be matched
// to its account.
std::optional<CodexUsageParser::Identity> CodexUsageParser::parseAuthIdentity(const QByteArray& data) {
  const auto top = json::parseObject(data);
  if (!top) return std::nullopt;
  JsonReader r(*top);
  const auto tokens = r.optionalObject(QStringLiteral("tokens"));
  if (!r.ok() || !tokens) return std::nullopt;
  JsonReader t(*tokens);
  const auto accountID = AIUsageFormatting::nonEmpty(t.optionalString(QStringLiteral("account_id")));
  const auto idToken = t.optionalString(QStringLiteral("id_token"));
  if (!t.ok() || !accountID) return std::nullopt;
  const IdTokenClaims claims = readIdToken(idToken);
  return Identity{*accountID, AIUsageFormatting::nonEmpty(claims.email), AIUsageFormatting::formatPlanName(claims.plan)};
}

std::expected<CodexUsageParser::Usage, AIUsageFetchError> CodexUsageParser::parseUsageJSON(const QByteArray& data,
                                                                                         const QDateTime& now) {
  const auto top = json::parseObject(data);
  if (!top) return std::unexpected(AIUsageFetchError::badResponse(0));
  JsonReader r(*top);
  std::optional<Window> primary, secondary;
  if (const auto rateLimit = r.optionalObject(QStringLiteral("rate_limit"))) {
    JsonReader rl(*rateLimit, QStringLiteral("rate_limit"));
    primary = readWindow(rl, QStringLiteral("primary_window"));
    secondary = readWindow(rl, QStringLiteral("secondary_window"));
    if (!rl.ok()) return std::unexpected(AIUsageFetchError::badResponse(0));
  }
  const auto planType = r.optionalString(QStringLiteral("plan_type"));
  std::optional<double> creditPercent, creditResetAt;
  if (const auto spend = r.optionalObject(QStringLiteral("spend_control"))) {
    JsonReader sc(*spend);
    if (const auto limit = sc.optionalObject(QStringLiteral("individual_limit"))) {
      // These two reads bypass the JSON reader, so an unreadable number counts as absent and does
      // not fail the whole answer.
      creditPercent = lenientNumber(*limit, QStringLiteral("used_percent"));
      creditResetAt = lenientNumber(*limit, QStringLiteral("reset_at"));
    }
    if (!sc.ok()) return std::unexpected(AIUsageFetchError::badResponse(0));
  }
  // Covers the members read directly from the top level, "plan_type" included; the nested readers
  // were checked in their own blocks.
  if (!r.ok()) return std::unexpected(AIUsageFetchError::badResponse(0));

  const auto plan = AIUsageFormatting::formatPlanName(planType);
  std::vector<AIUsageWindow> windows;
  for (const auto& [name, window] : {std::pair{QStringLiteral("primary"), primary},
                                     std::pair{QStringLiteral("secondary"), secondary}}) {
    // A window without a used percentage is dropped even when its length and reset time are known.
    if (!window || !window->usedPercent) continue;
    std::optional<QDateTime> resetsAt;
    // An absolute reset time wins over a relative one. The relative one needs a valid now: 3600 s
    // after 1700000000 gives 1700003600.
    if (window->resetAt)
      resetsAt = AIUsageDateParser::fromUnixSeconds(*window->resetAt);
    else if (window->resetAfterSeconds && now.isValid())
      resetsAt = AIUsageDateParser::fromUnixSeconds(AIUsageDateParser::unixSeconds(now) + *window->resetAfterSeconds);
    // Only the lower end is bounded, so 42.5 becomes 0.425, -3 becomes 0 and an overrun of 120
    // stays visible as 1.2.
    windows.emplace_back(name, codexDescriptor(name, window->lengthSeconds), std::max(0.0, *window->usedPercent / 100.0),
                         resetsAt, std::nullopt, std::nullopt);
  }
  if (!windows.empty()) return Usage{std::move(windows), plan};

  if (creditPercent) {
    // Unlike the rate windows, credits are held within 0 to 1, so 130 percent reads as 1.0.
    const double fraction = std::clamp(*creditPercent / 100.0, 0.0, 1.0);
    const auto resetsAt = creditResetAt ? AIUsageDateParser::fromUnixSeconds(*creditResetAt) : std::nullopt;
    windows.emplace_back(QStringLiteral("credits"), AIUsageWindowDescriptor::codexCredits(), fraction, resetsAt,
                         std::nullopt, std::nullopt);
    return Usage{std::move(windows), plan};
  }
  return std::unexpected(AIUsageFetchError::nothingMetered(AIUnmeteredReason::noLimitsReported));
}

}  // namespace zazur
