/*
 * Extracts a user and token from the GitHub host file, and quota windows with a plan from the
 * Copilot answer. The host file is scanned line by line, not parsed as full YAML. For the answer,
 * the quota keys are put in a fixed order and each entry is turned into at most one window, with
 * the root object passed along as a fallback source for the reset date. Entries that give no
 * window are skipped, and the answer fails only if none is left.
 */
#include "core/aiusage/CopilotUsageParser.h"

#include "core/aiusage/AIUsageDateParser.h"
#include "core/aiusage/AIUsageFormatting.h"
#include "core/shell/Json.h"

#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace zazur {

namespace {

// The order here is the order of the resulting windows; other quota keys follow after these,
// sorted.
const QStringList kOrderedKeys = {QStringLiteral("premium_interactions"), QStringLiteral("chat"),
                                  QStringLiteral("completions")};

QString trimChars(const QString& s, const QString& chars) {
  qsizetype a = 0, b = s.size();
  while (a < b && chars.contains(s.at(a))) ++a;
  while (b > a && chars.contains(s.at(b - 1))) --b;
  return s.mid(a, b - a);
}

// Spaces and quotes are stripped in any mix from both ends, so a value written as "octocat" in
// quotes loses them. A blank value becomes none.
std::optional<QString> hostValue(const QString& rest) {
  const QString v = trimChars(rest, QStringLiteral(" \"'")).trimmed();
  return v.isEmpty() ? std::nullopt : std::optional<QString>(v);
}

std::optional<double> numberAt(const QJsonObject& o, const char* key) {
  const QJsonValue v = o.value(QLatin1String(key));
  return v.isDouble() ? std::optional<double>(v.toDouble()) : std::nullopt;
}

// Rounded half away from zero; none when it does not fit a count.
std::optional<qint64> roundedCount(double v) { return json::toInteger(std::round(v)); }

// Prefers a used fraction, then a remaining count, then a used count, depending on which numbers
// are present. An unlimited quota or an entitlement of zero gives no window; a negative
// entitlement falls through to the counts.
std::optional<AIUsageWindow> quotaWindow(const QString& key, const QJsonValue& value, const QJsonObject& root) {
  if (!value.isObject()) return std::nullopt;
  const QJsonObject q = value.toObject();
  const QJsonValue unlimited = q.value(QStringLiteral("unlimited"));
  if (unlimited.isBool() && unlimited.toBool()) return std::nullopt;
  const auto entitlement = numberAt(q, "entitlement");
  const auto remaining = numberAt(q, "remaining");
  const auto used = numberAt(q, "used");
  std::optional<QDateTime> resetsAt;
  // The first of these keys that is present ends the search, even if its value is unreadable; the
  // root's reset date then steps in.
  for (const char* k : {"reset_date", "reset_at", "resets_at"}) {
    if (!q.contains(QLatin1String(k))) continue;
    resetsAt = CopilotUsageParser::parseDate(q.value(QLatin1String(k)));
    break;
  }
  if (!resetsAt) resetsAt = CopilotUsageParser::parseDate(root.value(QStringLiteral("quota_reset_date")));
  const auto d = CopilotUsageParser::descriptor(key);
  if (entitlement && *entitlement == 0) return std::nullopt;
  if (entitlement && *entitlement > 0) {
    // With an entitlement of 300 and 225 remaining, 75 are used and the fraction is 0.25. A
    // remaining value of -30 gives 1.1, so overruns stay visible. With neither number present the
    // quota counts as unused.
    const double usedAmount = used ? *used : *entitlement - remaining.value_or(*entitlement);
    return AIUsageWindow(key, d, std::max(0.0, usedAmount / *entitlement), resetsAt, std::nullopt, std::nullopt);
  }
  if (remaining && *remaining >= 0) {
    const auto count = roundedCount(*remaining);
    if (!count) return std::nullopt;
    return AIUsageWindow(key, d, std::nullopt, resetsAt, count, std::nullopt);
  }
  if (used && *used >= 0) {
    const auto count = roundedCount(*used);
    if (!count) return std::nullopt;
    return AIUsageWindow(key, d, std::nullopt, resetsAt, std::nullopt, count);
  }
  return std::nullopt;
}

}  // namespace

// Finds the host's own line, then reads the indented lines below it. Nesting depth is ignored, so
// a matching key deeper in the block counts too, and a later match replaces an earlier one, even
// with none.
CopilotUsageParser::Hosts CopilotUsageParser::parseHostsYAML(const QString& text) {
  const QStringList lines = aiusage::splitLines(text, true);
  const QString hostLine = githubHost() + QLatin1Char(':');
  const QString blanks = QStringLiteral(" \t");
  qsizetype i = 0;
  while (i < lines.size() && trimChars(lines.at(i), blanks) != hostLine) ++i;
  Hosts hosts;
  if (i == lines.size()) return hosts;
  for (++i; i < lines.size(); ++i) {
    const QString& line = lines.at(i);
    // An empty or unindented line ends the block, which keeps the entries of the next host out.
    // The emptiness test must come first, as at(0) needs a character.
    if (line.isEmpty() || (line.at(0) != QLatin1Char(' ') && line.at(0) != QLatin1Char('\t'))) break;
    const QString content = trimChars(line, blanks);
    if (content.startsWith(QLatin1String("user:"))) {
      hosts.username = hostValue(content.mid(5));
    } else if (content.startsWith(QLatin1String("oauth_token:"))) {
      const auto token = hostValue(content.mid(12));
      hosts.token = token ? std::optional<AISecret>(AISecret(*token)) : std::nullopt;
    }
  }
  return hosts;
}

std::expected<CopilotUsageParser::Usage, AIUsageFetchError> CopilotUsageParser::parseUsageJSON(const QByteArray& data) {
  const auto root = json::parseObject(data);
  if (!root) return std::unexpected(AIUsageFetchError::badResponse(0));
  const QJsonValue snapshotsValue = root->value(QStringLiteral("quota_snapshots"));
  if (!snapshotsValue.isObject()) return std::unexpected(AIUsageFetchError::badResponse(0));
  const QJsonObject snapshots = snapshotsValue.toObject();

  QStringList others;
  for (auto it = snapshots.begin(); it != snapshots.end(); ++it)
    if (!kOrderedKeys.contains(it.key())) others << it.key();
  // Compares by code point. Comparing UTF-16 units instead would put characters beyond U+FFFF
  // ahead of those from U+E000 to U+FFFF.
  std::sort(others.begin(), others.end(), [](const QString& a, const QString& b) {
    const auto ua = a.toUcs4(), ub = b.toUcs4();
    return std::lexicographical_compare(ua.begin(), ua.end(), ub.begin(), ub.end());
  });

  std::vector<AIUsageWindow> windows;
  for (const QString& key : kOrderedKeys + others) {
    if (!snapshots.contains(key)) continue;
    if (auto w = quotaWindow(key, snapshots.value(key), *root)) windows.push_back(std::move(*w));
  }
  const QJsonValue copilotPlan = root->value(QStringLiteral("copilot_plan"));
  const QJsonValue plan = root->value(QStringLiteral("plan"));
  std::optional<QString> rawPlan;
  // Any text in "copilot_plan" wins, even an empty one; "plan" is consulted only when the former
  // is not a string.
  if (copilotPlan.isString())
    rawPlan = copilotPlan.toString();
  else if (plan.isString())
    rawPlan = plan.toString();
  if (windows.empty())
    return std::unexpected(AIUsageFetchError::nothingMetered(AIUnmeteredReason::noLimitsReported));
  return Usage{std::move(windows), AIUsageFormatting::formatPlanName(rawPlan)};
}

std::optional<QDateTime> CopilotUsageParser::parseDate(const QJsonValue& value) {
  if (value.isDouble()) {
    double seconds = value.toDouble();
    // Larger numbers are taken as milliseconds: 1700000000000 becomes 1700000000 s. As seconds,
    // the threshold itself lies in the year 2286, so present-day second values stay below it.
    if (seconds > 10000000000.0) seconds /= 1000.0;
    return AIUsageDateParser::fromUnixSeconds(seconds);
  }
  if (value.isString()) return AIUsageDateParser::parseISO8601(value.toString());
  return std::nullopt;
}

AIUsageWindowDescriptor CopilotUsageParser::descriptor(const QString& quotaKey) {
  if (quotaKey == QLatin1String("premium_interactions")) return AIUsageWindowDescriptor::copilotPremium();
  if (quotaKey == QLatin1String("chat")) return AIUsageWindowDescriptor::copilotChat();
  if (quotaKey == QLatin1String("completions")) return AIUsageWindowDescriptor::copilotCompletions();
  return AIUsageWindowDescriptor::copilotQuota(quotaKey);
}

}  // namespace zazur
