#include "core/aiusage/ClaudeUsageParser.h"

#include "core/aiusage/AIUsageDateParser.h"
#include "core/aiusage/AIUsageFormatting.h"

#include <algorithm>
#include <cmath>

namespace zazur {

namespace {

// Foundation's convert-from-snake-case: "five_hour" → "fiveHour"; keys
// without underscores are kept as they are. Leading and trailing underscores
// stay.
QString fromSnakeCase(const QString& key) {
  if (!key.contains(QLatin1Char('_'))) return key;
  qsizetype first = 0;
  while (first < key.size() && key.at(first) == QLatin1Char('_')) ++first;
  if (first == key.size()) return key;
  qsizetype last = key.size() - 1;
  while (key.at(last) == QLatin1Char('_')) --last;
  const QStringList words = key.mid(first, last - first + 1).split(QLatin1Char('_'), Qt::SkipEmptyParts);
  QString out = key.left(first);
  for (qsizetype i = 0; i < words.size(); ++i) {
    const QString& w = words.at(i);
    out += i == 0 ? w.toLower() : w.left(1).toUpper() + w.mid(1).toLower();
  }
  out += key.mid(last + 1);
  return out;
}

QJsonObject convertedKeys(const QJsonObject& object) {
  QJsonObject out;
  for (auto it = object.begin(); it != object.end(); ++it) {
    const QString key = fromSnakeCase(it.key());
    if (!out.contains(key)) out.insert(key, it.value());
  }
  return out;
}

// The decoder's date strategy: a JSON text read as ISO 8601; a member that is
// absent or null is no date.
std::optional<QDateTime> optionalISODate(JsonReader& r, const QString& key) {
  const auto text = r.optionalString(key);
  if (!text) return std::nullopt;
  auto date = AIUsageDateParser::parseISO8601(*text);
  if (!date) r.fail(key, QStringLiteral("Invalid ISO8601 date ") + *text);
  return date;
}

std::optional<QJsonObject> optionalConvertedObject(JsonReader& r, const QString& key) {
  auto o = r.optionalObject(key);
  if (!o) return std::nullopt;
  return convertedKeys(*o);
}

double percentFraction(double percent) {
  const double f = percent / 100.0;
  return f >= 0 ? f : 0.0;  // also not a number
}

struct Amount {
  std::optional<double> amountMinor;
  std::optional<QString> currency;
  std::optional<qint64> exponent;
};

std::optional<double> amountValue(const Amount& a) {
  if (!a.amountMinor) return std::nullopt;
  const double value = *a.amountMinor / std::pow(10.0, double(a.exponent.value_or(2)));
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

int rank(const QString& id) {
  if (id == QLatin1String("session")) return 0;
  if (id == QLatin1String("weekly_all")) return 1;
  if (id == QLatin1String("spend")) return 3;
  return 2;
}

}  // namespace

std::expected<std::vector<AIUsageWindow>, JsonError> ClaudeUsageParser::parseUsageJSON(const QByteArray& data,
                                                                                      const QDateTime& now) {
  const auto top = json::parseObject(data);
  if (!top) return std::unexpected(top.error());
  JsonReader r(convertedKeys(*top));
  std::vector<AIUsageWindow> windows;

  if (const auto limits = r.optionalArray(QStringLiteral("limits"))) {
    for (qsizetype i = 0; i < limits->size(); ++i) {
      const QString path = r.childPath(QStringLiteral("limits[%1]").arg(i));
      const QJsonValue v = limits->at(i);
      if (!v.isObject()) return std::unexpected(JsonError{path, QStringLiteral("not an object")});
      JsonReader limit(convertedKeys(v.toObject()), path);
      const QString kind = limit.string(QStringLiteral("kind"));
      const double percent = limit.number(QStringLiteral("percent"));
      const auto resetsAt = optionalISODate(limit, QStringLiteral("resetsAt"));
      std::optional<QString> modelName;
      if (const auto scope = optionalConvertedObject(limit, QStringLiteral("scope"))) {
        JsonReader scopeReader(*scope, limit.childPath(QStringLiteral("scope")));
        if (const auto model = optionalConvertedObject(scopeReader, QStringLiteral("model"))) {
          JsonReader modelReader(*model, scopeReader.childPath(QStringLiteral("model")));
          modelName = modelReader.optionalString(QStringLiteral("displayName"));
          if (!modelReader.ok()) return std::unexpected(modelReader.error());
        }
        if (!scopeReader.ok()) return std::unexpected(scopeReader.error());
      }
      if (!limit.ok()) return std::unexpected(limit.error());
      const QString name = modelName ? modelName->trimmed() : QString();
      const AIUsageWindowDescriptor d = name.isEmpty() ? descriptor(kind) : AIUsageWindowDescriptor::claudeModel(name);
      windows.emplace_back(kind, d, percentFraction(percent), resetsAt, std::nullopt, std::nullopt);
    }
  }
  if (!r.ok()) return std::unexpected(r.error());

  auto merge = [&](const QString& key, const QString& id,
                   const AIUsageWindowDescriptor& d) -> std::optional<JsonError> {
    const auto object = optionalConvertedObject(r, key);
    if (!r.ok()) return r.error();
    if (!object) return std::nullopt;
    JsonReader w(*object, r.childPath(key));
    const double utilization = w.number(QStringLiteral("utilization"));
    const auto resetsAt = optionalISODate(w, QStringLiteral("resetsAt"));
    if (!w.ok()) return w.error();
    const bool present = std::any_of(windows.begin(), windows.end(), [&](const AIUsageWindow& x) { return x.id == id; });
    if (!present) windows.emplace_back(id, d, percentFraction(utilization), resetsAt, std::nullopt, std::nullopt);
    return std::nullopt;
  };
  if (auto e = merge(QStringLiteral("fiveHour"), QStringLiteral("session"), AIUsageWindowDescriptor::claudeSession()))
    return std::unexpected(*e);
  if (auto e = merge(QStringLiteral("sevenDay"), QStringLiteral("weekly_all"), AIUsageWindowDescriptor::claudeWeeklyAll()))
    return std::unexpected(*e);

  bool hasMonthlyLimit = false;
  if (const auto extra = optionalConvertedObject(r, QStringLiteral("extraUsage"))) {
    JsonReader e(*extra, r.childPath(QStringLiteral("extraUsage")));
    hasMonthlyLimit = e.optionalNumber(QStringLiteral("monthlyLimit")).has_value();
    if (!e.ok()) return std::unexpected(e.error());
  }

  // Paid extra usage.
  std::optional<AIUsageWindow> spendWindow;
  if (const auto spend = optionalConvertedObject(r, QStringLiteral("spend"))) {
    JsonReader s(*spend, r.childPath(QStringLiteral("spend")));
    const auto enabled = s.optionalBoolean(QStringLiteral("enabled"));
    std::optional<Amount> used, limit;
    for (const auto& [key, target] : {std::pair{QStringLiteral("used"), &used}, std::pair{QStringLiteral("limit"), &limit}}) {
      const auto object = optionalConvertedObject(s, key);
      if (!object) continue;
      JsonReader a(*object, s.childPath(key));
      Amount amount;
      amount.amountMinor = a.optionalNumber(QStringLiteral("amountMinor"));
      amount.currency = a.optionalString(QStringLiteral("currency"));
      amount.exponent = a.optionalInteger(QStringLiteral("exponent"));
      if (!a.ok()) return std::unexpected(a.error());
      *target = amount;
    }
    if (!s.ok()) return std::unexpected(s.error());
    if (enabled.value_or(true) && used && limit) {
      const auto usedValue = amountValue(*used);
      const auto limitValue = amountValue(*limit);
      if (usedValue && limitValue && *limitValue > 0) {
        const QString currency =
            (limit->currency ? *limit->currency : used->currency ? *used->currency : QStringLiteral("USD")).toUpper();
        std::optional<QDateTime> resetsAt;
        if (hasMonthlyLimit) resetsAt = utcMonthEnd(now);
        spendWindow.emplace(QStringLiteral("spend"),
                            AIUsageWindowDescriptor::claudeExtraSpend(*usedValue, *limitValue, currency),
                            std::max(0.0, *usedValue / *limitValue), resetsAt, std::nullopt, std::nullopt);
      }
    }
  }
  if (!r.ok()) return std::unexpected(r.error());
  if (spendWindow) windows.push_back(*spendWindow);

  std::stable_sort(windows.begin(), windows.end(), displayOrder);
  return windows;
}

QString ClaudeUsageParser::headlineID(const std::vector<AIUsageWindow>& windows) {
  for (const auto& w : windows)
    if (w.id == QLatin1String("session")) return w.id;
  for (const auto& w : windows)
    if (w.usedFraction) return w.id;
  return QStringLiteral("session");
}

std::expected<ClaudeUsageParser::KeychainCredential, AIUsageFetchError> ClaudeUsageParser::parseKeychainPayload(
    const QByteArray& data) {
  const auto top = json::parseObject(data);
  if (!top) return std::unexpected(AIUsageFetchError::needsAuth());
  JsonReader r(*top);
  const QJsonObject oauth = r.objectField(QStringLiteral("claudeAiOauth"));
  if (!r.ok()) return std::unexpected(AIUsageFetchError::needsAuth());
  JsonReader o(oauth);
  const QString token = o.string(QStringLiteral("accessToken"));
  const double expiresAtMs = o.number(QStringLiteral("expiresAt"));
  const auto subscription = o.optionalString(QStringLiteral("subscriptionType"));
  if (!o.ok()) return std::unexpected(AIUsageFetchError::needsAuth());
  const auto expiresAt = AIUsageDateParser::fromUnixSeconds(expiresAtMs / 1000.0);
  if (!expiresAt) return std::unexpected(AIUsageFetchError::needsAuth());
  if (token.trimmed().isEmpty()) return std::unexpected(AIUsageFetchError::signedOutByOwner());
  return KeychainCredential{AISecret(token), *expiresAt, AIUsageFormatting::formatPlanName(subscription)};
}

std::optional<ClaudeUsageParser::AccountRecord> ClaudeUsageParser::parseAccountFile(const QByteArray& data) {
  const auto top = json::parseObject(data);
  if (!top) return std::nullopt;
  JsonReader r(*top);
  const auto account = r.optionalObject(QStringLiteral("oauthAccount"));
  if (!r.ok() || !account) return std::nullopt;
  JsonReader a(*account);
  AccountRecord record;
  record.accountUUID = AIUsageFormatting::nonEmpty(a.optionalString(QStringLiteral("accountUuid")));
  record.email = AIUsageFormatting::nonEmpty(a.optionalString(QStringLiteral("emailAddress")));
  record.organizationUUID = AIUsageFormatting::nonEmpty(a.optionalString(QStringLiteral("organizationUuid")));
  record.organizationType = AIUsageFormatting::nonEmpty(a.optionalString(QStringLiteral("organizationType")));
  if (!a.ok()) return std::nullopt;
  return record;
}

std::optional<QString> ClaudeUsageParser::AccountRecord::planName() const {
  auto type = AIUsageFormatting::nonEmpty(organizationType);
  if (!type) return std::nullopt;
  if (type->startsWith(QLatin1String("claude_"))) type = type->mid(7);
  return AIUsageFormatting::formatPlanName(type);
}

QStringList ClaudeUsageParser::keychainServices(const QString& configDirectoryPath, bool isDefault) {
  static const QString base = QStringLiteral("Claude Code-credentials");
  QStringList names{base + QLatin1Char('-') + aiusage::sha256Hex(configDirectoryPath.toUtf8()).left(8)};
  if (isDefault) names << base;
  return names;
}

AIUsageWindowDescriptor ClaudeUsageParser::descriptor(const QString& kind) {
  if (kind == QLatin1String("session")) return AIUsageWindowDescriptor::claudeSession();
  if (kind == QLatin1String("weekly_all")) return AIUsageWindowDescriptor::claudeWeeklyAll();
  if (kind == QLatin1String("weekly_opus")) return AIUsageWindowDescriptor::claudeWeeklyOpus();
  if (kind == QLatin1String("weekly_sonnet")) return AIUsageWindowDescriptor::claudeWeeklySonnet();
  if (kind == QLatin1String("weekly_scoped") || kind == QLatin1String("scoped"))
    return AIUsageWindowDescriptor::claudeWeeklyScoped(QString());
  QString name = kind;
  name.remove(QStringLiteral("weekly_"));
  name.replace(QLatin1Char('_'), QLatin1Char(' '));
  return AIUsageWindowDescriptor::claudeWeeklyScoped(AIUsageFormatting::capitalizedWords(name));
}

bool ClaudeUsageParser::displayOrder(const AIUsageWindow& a, const AIUsageWindow& b) {
  const int ra = rank(a.id), rb = rank(b.id);
  if (ra != rb) return ra < rb;
  const auto sa = a.id.toUcs4(), sb = b.id.toUcs4();
  return std::lexicographical_compare(sa.begin(), sa.end(), sb.begin(), sb.end());
}

std::optional<QDateTime> ClaudeUsageParser::utcMonthEnd(const QDateTime& date) {
  if (!date.isValid()) return std::nullopt;
  const QDate day = date.toUTC().date();
  const QDate next = QDate(day.year(), day.month(), 1).addMonths(1);
  if (!next.isValid()) return std::nullopt;
  return QDateTime(next, QTime(0, 0), QTimeZone::utc());
}

}  // namespace zazur
