/*
 * Turns a quota answer into usage windows and picks the two that matter most. The JSON is first
 * decoded as a whole into plain structs, and one wrong type anywhere discards the answer. parse
 * then takes one of three routes: grouped buckets, flat buckets with used and limit counters, or
 * flat per-model buckets condensed into at most four rows. The routes share the helpers that
 * derive id, cadence, used share and reset time. Selection works on the finished windows and
 * recognises weekly ones by their id.
 */
#include "core/aiusage/AntigravityQuotaParser.h"

#include "core/aiusage/AIUsageDateParser.h"
#include "core/shell/Json.h"

#include <algorithm>

namespace zazur {

namespace {

struct Bucket {
  std::optional<QString> modelId, bucketId, name, displayName;
  std::optional<double> remainingFraction;
  std::optional<double> remaining;  // the wrapped form's fraction
  std::optional<double> used, limit;
  std::optional<QString> resetTime, window;
  std::optional<bool> disabled;
};

struct Group {
  std::optional<QString> displayName;
  std::vector<Bucket> buckets;
};

// None means that the member was absent, which parse distinguishes from a list that is present but
// empty.
struct Response {
  std::optional<std::vector<Bucket>> buckets;
  std::optional<std::vector<Group>> groups, quotaGroups, responseGroups, summaryGroups;
};

// Decoding: every member optional, null is absent, a wrong type fails the
// whole answer.
class Decoder {
 public:
  // Collects failures from nested readers, whose errors would otherwise be lost with them. A none
  // result from the methods below can mean absent or failed, so callers need this flag as well as
  // their own reader's state.
  bool failed = false;

  std::optional<Bucket> bucket(const QJsonValue& v) {
    if (!v.isObject()) return fail<Bucket>();
    JsonReader r(v.toObject());
    Bucket b;
    b.modelId = r.optionalString(QStringLiteral("modelId"));
    b.bucketId = r.optionalString(QStringLiteral("bucketId"));
    b.name = r.optionalString(QStringLiteral("name"));
    b.displayName = r.optionalString(QStringLiteral("displayName"));
    b.remainingFraction = r.optionalNumber(QStringLiteral("remainingFraction"));
    // The wrapped form is kept apart from remainingFraction, so that remainingShare can prefer the
    // plain member.
    if (const auto wrapped = r.optionalObject(QStringLiteral("remaining"))) b.remaining = remaining(*wrapped);
    b.used = r.optionalNumber(QStringLiteral("used"));
    b.limit = r.optionalNumber(QStringLiteral("limit"));
    b.resetTime = r.optionalString(QStringLiteral("resetTime"));
    b.window = r.optionalString(QStringLiteral("window"));
    b.disabled = r.optionalBoolean(QStringLiteral("disabled"));
    if (!r.ok()) return fail<Bucket>();
    return b;
  }

  // One bad bucket gives up the whole list; bucket() has already set the flag by then.
  std::optional<std::vector<Bucket>> buckets(JsonReader& r, const QString& key) {
    const auto array = r.optionalArray(key);
    if (!array) return std::nullopt;
    std::vector<Bucket> out;
    for (const auto& v : *array) {
      auto b = bucket(v);
      if (!b) return std::nullopt;
      out.push_back(*b);
    }
    return out;
  }

  std::optional<std::vector<Group>> groups(JsonReader& r, const QString& key) {
    const auto array = r.optionalArray(key);
    if (!array) return std::nullopt;
    std::vector<Group> out;
    for (const auto& v : *array) {
      if (!v.isObject()) return fail<std::vector<Group>>();
      JsonReader g(v.toObject());
      Group group;
      group.displayName = g.optionalString(QStringLiteral("displayName"));
      // A group without a bucket list is kept as an empty group. The flag is tested on the next
      // line because value_or would otherwise hide a list that failed to decode.
      group.buckets = buckets(g, QStringLiteral("buckets")).value_or(std::vector<Bucket>{});
      if (!g.ok() || failed) return fail<std::vector<Group>>();
      out.push_back(std::move(group));
    }
    return out;
  }

  // Reads the "groups" list from inside the object stored under `key`. An object without that list
  // gives none, so parse goes on to the next place.
  std::optional<std::vector<Group>> envelope(JsonReader& r, const QString& key) {
    const auto body = r.optionalObject(key);
    if (!body) return std::nullopt;
    JsonReader b(*body);
    auto list = groups(b, QStringLiteral("groups"));
    // This reader is local, so its failure has to be carried into the shared flag before it goes
    // away.
    if (!b.ok()) failed = true;
    return list;
  }

 private:
  template <class T>
  std::optional<T> fail() {
    failed = true;
    return std::nullopt;
  }

  // A direct remainingFraction wins. Otherwise `value` counts only when oneofCase names it as that
  // fraction: {"oneofCase": "remainingFraction", "value": 0.4} gives 0.4, and another case name
  // gives none.
  std::optional<double> remaining(const QJsonObject& o) {
    JsonReader r(o);
    const auto direct = r.optionalNumber(QStringLiteral("remainingFraction"));
    const auto oneofCase = r.optionalString(QStringLiteral("oneofCase"));
    const auto value = r.optionalNumber(QStringLiteral("value"));
    if (!r.ok()) return fail<double>();
    if (direct) return direct;
    if (oneofCase == QStringLiteral("remainingFraction")) return value;
    return std::nullopt;
  }
};

// All places are decoded before one is chosen, so a malformed list fails the answer even if parse
// would not have used it.
std::optional<Response> decode(const QByteArray& data) {
  const auto top = json::parseObject(data);
  if (!top) return std::nullopt;
  JsonReader r(*top);
  Decoder d;
  Response response;
  response.buckets = d.buckets(r, QStringLiteral("buckets"));
  response.groups = d.groups(r, QStringLiteral("groups"));
  response.quotaGroups = d.groups(r, QStringLiteral("quotaGroups"));
  response.responseGroups = d.envelope(r, QStringLiteral("response"));
  response.summaryGroups = d.envelope(r, QStringLiteral("summary"));
  if (!r.ok() || d.failed) return std::nullopt;
  return response;
}

// Brings names to one spelling before they are searched: " Five_Hour " becomes "five-hour". The
// words given to containsAny must therefore be lower case and use hyphens.
QString keyForm(const QString& text) { return text.trimmed().toLower().replace(QLatin1Char('_'), QLatin1Char('-')); }

bool containsAny(const QString& text, std::initializer_list<const char*> words) {
  return std::any_of(words.begin(), words.end(), [&](const char* w) { return text.contains(QLatin1String(w)); });
}

// The first text that is not blank wins, from the most specific to the group name, with "quota" as
// the last resort.
QString bucketIdentifier(const Bucket& b, const std::optional<QString>& group) {
  for (const auto* candidate : {&b.bucketId, &b.modelId, &b.name, &group})
    if (*candidate && !(*candidate)->trimmed().isEmpty()) return (*candidate)->trimmed();
  return QStringLiteral("quota");
}

// All fields are searched for "weekly" before any is searched for the short cadence, so a bucket
// with window "5h" and bucketId "x-weekly" is weekly. The order of the two loops decides such
// mixed cases.
AIQuotaCadence cadenceOf(const Bucket& b) {
  QStringList words;
  for (const auto* field : {&b.window, &b.bucketId, &b.displayName})
    if (*field) words << keyForm(**field);
  for (const auto& w : words)
    if (w.contains(QLatin1String("weekly"))) return AIQuotaCadence::weekly;
  for (const auto& w : words)
    if (containsAny(w, {"5h", "5-hour", "five", "hourly", "session"})) return AIQuotaCadence::fiveHour;
  return AIQuotaCadence::other;
}

int groupRank(const std::optional<QString>& name) {
  const QString k = keyForm(name.value_or(QString()));
  if (k.contains(QLatin1String("gemini"))) return 0;
  if (containsAny(k, {"claude", "gpt"})) return 1;
  return 2;
}

// Uses the same word tests as groupRank, so the two should change together. Other groups keep
// their own trimmed name, and a blank one becomes none.
std::optional<QString> normalizedGroupKey(const std::optional<QString>& name) {
  if (!name || name->trimmed().isEmpty()) return std::nullopt;
  const QString k = keyForm(*name);
  if (k.contains(QLatin1String("gemini"))) return QStringLiteral("gemini");
  if (containsAny(k, {"claude", "gpt"})) return QStringLiteral("third-party");
  return name->trimmed();
}

// The plain member is chosen before the range check: a remainingFraction of 1.5 gives none even if
// the wrapped value is 0.5. Shares outside 0...1 are dropped, not clamped.
std::optional<double> remainingShare(const Bucket& b) {
  const auto r = b.remainingFraction ? b.remainingFraction : b.remaining;
  if (r && *r >= 0 && *r <= 1) return r;
  return std::nullopt;
}

// The limit must be above 0, which also rules out a division by zero. The result may exceed 1: 60
// used of 50 gives 1.2.
std::optional<double> counterFraction(const Bucket& b) {
  if (b.limit && *b.limit > 0 && b.used && *b.used >= 0) return *b.used / *b.limit;
  return std::nullopt;
}

std::optional<QDateTime> resetOf(const Bucket& b) {
  return b.resetTime ? AIUsageDateParser::parseISO8601(*b.resetTime) : std::nullopt;
}

QString rawNameOf(const Bucket& b, const QString& id) {
  return b.displayName && !b.displayName->trimmed().isEmpty() ? b.displayName->trimmed() : id;
}

int cadenceOrder(AIQuotaCadence c) { return c == AIQuotaCadence::fiveHour ? 0 : c == AIQuotaCadence::weekly ? 1 : 2; }

// Takes the groups by value because it sorts them in place. Both sorts are stable, so groups of
// equal rank and buckets of equal cadence keep the order of the answer.
std::vector<AIUsageWindow> groupedWindows(std::vector<Group> groups) {
  std::stable_sort(groups.begin(), groups.end(),
                   [](const Group& a, const Group& b) { return groupRank(a.displayName) < groupRank(b.displayName); });
  std::vector<AIUsageWindow> out;
  for (auto& group : groups) {
    const auto key = normalizedGroupKey(group.displayName);
    std::stable_sort(group.buckets.begin(), group.buckets.end(), [](const Bucket& a, const Bucket& b) {
      return cadenceOrder(cadenceOf(a)) < cadenceOrder(cadenceOf(b));
    });
    for (const auto& b : group.buckets) {
      if (b.disabled.value_or(false)) continue;
      const QString id = bucketIdentifier(b, group.displayName);
      std::optional<double> used;
      // A valid remaining share is preferred and inverted, so 0.25 left is 0.75 used. The counters
      // serve only as a fallback, and a bucket with neither yields no window.
      if (const auto r = remainingShare(b))
        used = 1.0 - *r;
      else
        used = counterFraction(b);
      if (!used) continue;
      out.emplace_back(id, AIUsageWindowDescriptor::antigravityBucket(key, cadenceOf(b), rawNameOf(b, id)), used,
                       resetOf(b), std::nullopt, std::nullopt);
    }
  }
  return out;
}

// Only the counters are used here, so a bucket without a usable limit and used count is skipped.
// There is no group to record, and the order of the answer is kept.
std::vector<AIUsageWindow> legacyWindows(const std::vector<Bucket>& buckets) {
  std::vector<AIUsageWindow> out;
  for (const auto& b : buckets) {
    const auto used = counterFraction(b);
    if (!used) continue;
    const QString id = bucketIdentifier(b, std::nullopt);
    out.emplace_back(id, AIUsageWindowDescriptor::antigravityBucket(std::nullopt, cadenceOf(b), rawNameOf(b, id)), used,
                     resetOf(b), std::nullopt, std::nullopt);
  }
  return out;
}

struct Candidate {
  double remaining;
  std::optional<QDateTime> reset;
};

// Condenses many models into one window per family and cadence, showing the model with the least
// left.
std::vector<AIUsageWindow> modelWindows(const std::vector<Bucket>& buckets, const QDateTime& now) {
  // Gemini hourly, Gemini weekly, Claude-or-GPT hourly, Claude-or-GPT weekly.
  std::vector<Candidate> lists[4];
  for (const auto& b : buckets) {
    const auto r = remainingShare(b);
    if (!r) continue;
    const QString key = keyForm(bucketIdentifier(b, std::nullopt));
    if (key.startsWith(QLatin1String("chat-"))) continue;
    const auto reset = resetOf(b);
    // A reset more than a day away marks a bucket as weekly even if its names do not say so.
    // Exactly 24 hours does not, and with an invalid `now` only the names decide.
    const bool weekly = cadenceOf(b) == AIQuotaCadence::weekly ||
                        (reset && now.isValid() && now.msecsTo(*reset) > 86400LL * 1000);
    int family;
    if (key.contains(QLatin1String("gemini")))
      family = 0;
    else if (containsAny(key, {"claude", "gpt", "openai"}))
      family = 2;
    else
      continue;
    // The family supplies 0 or 2 and weekly adds 1, so a weekly Claude bucket lands in list 3.
    lists[family + (weekly ? 1 : 0)].push_back({*r, reset});
  }
  // Row i describes lists[i], so the order must match the index computed above. The word "weekly"
  // in the ids is what selectHeadlineAndSecondary looks for.
  static const struct {
    const char* id;
    const char* group;
    AIQuotaCadence cadence;
  } rows[4] = {{"gemini-hourly", "gemini", AIQuotaCadence::fiveHour},
               {"gemini-weekly", "gemini", AIQuotaCadence::weekly},
               {"3p-hourly", "third-party", AIQuotaCadence::fiveHour},
               {"3p-weekly", "third-party", AIQuotaCadence::weekly}};
  std::vector<AIUsageWindow> out;
  for (int i = 0; i < 4; ++i) {
    if (lists[i].empty()) continue;
    // The reset time comes from the same bucket as the share. With 0.7 and 0.4 left, 0.4 is chosen
    // and 0.6 is reported as used; on a tie the earlier bucket stays.
    const Candidate* lowest = &lists[i].front();
    for (const auto& c : lists[i])
      if (c.remaining < lowest->remaining) lowest = &c;
    out.emplace_back(QString::fromLatin1(rows[i].id),
                     AIUsageWindowDescriptor::antigravityBucket(QString::fromLatin1(rows[i].group), rows[i].cadence,
                                                                std::nullopt),
                     1.0 - lowest->remaining, lowest->reset, std::nullopt, std::nullopt);
  }
  return out;
}

}  // namespace

// The order of the lists is their precedence. Once a list with groups is found its result is
// final, even if its buckets yield no window; an empty list leads on to the flat buckets.
std::vector<AIUsageWindow> AntigravityQuotaParser::parse(const QByteArray& data, const QDateTime& now) {
  const auto response = decode(data);
  if (!response) return {};
  const std::optional<std::vector<Group>>* lists[] = {&response->responseGroups, &response->summaryGroups,
                                                       &response->groups, &response->quotaGroups};
  for (const auto* list : lists) {
    if (!*list) continue;
    if (!(*list)->empty()) return groupedWindows(**list);
    break;  // the first present list is taken even when empty
  }
  if (!response->buckets || response->buckets->empty()) return {};
  // One bucket with a limit puts the whole answer on the counter route; the two flat forms are not
  // mixed.
  const bool legacy = std::any_of(response->buckets->begin(), response->buckets->end(),
                                  [](const Bucket& b) { return b.limit.has_value(); });
  return legacy ? legacyWindows(*response->buckets) : modelWindows(*response->buckets, now);
}

AntigravityQuotaParser::Selection AntigravityQuotaParser::selectHeadlineAndSecondary(
    const std::vector<AIUsageWindow>& windows) {
  const AIUsageWindow* headline = nullptr;
  const AIUsageWindow* weeklyBest = nullptr;
  const AIUsageWindow* firstWithFraction = nullptr;
  for (const auto& w : windows) {
    if (!w.usedFraction) continue;
    if (!firstWithFraction) firstWithFraction = &w;
    // `slot` refers to one of the two pointers, so the same comparison keeps the highest used
    // share on either side. The strict test lets the earlier window win a tie.
    const AIUsageWindow*& slot = w.id.contains(QLatin1String("weekly")) ? weeklyBest : headline;
    if (!slot || *w.usedFraction > *slot->usedFraction) slot = &w;
  }
  // Reached without a headline when each window with a fraction has a weekly id, or when none has
  // a fraction.
  if (!headline) headline = firstWithFraction;
  const AIUsageWindow* secondary = weeklyBest;
  if (!secondary) {
    // Without a weekly window, the first one whose id differs from the headline's is taken, and it
    // may lack a fraction.
    for (const auto& w : windows)
      if (!headline || w.id != headline->id) {
        secondary = &w;
        break;
      }
  }
  Selection s;
  if (headline) s.headlineID = headline->id;
  if (secondary) s.secondaryID = secondary->id;
  return s;
}

}  // namespace zazur
