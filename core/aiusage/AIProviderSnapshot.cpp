/*
 * Builds provider snapshots, chooses which usage windows represent them, and converts them to and
 * from JSON. A snapshot nests its status, its optional account sessions and its windows, and each
 * of these converts itself, so toJson and fromJson work down the same tree. Parsing returns the
 * first error it meets with the path of the offending field, and never a partly filled snapshot. A
 * status or reason is written as an object whose single key names the case.
 */
#include "core/aiusage/AIProviderSnapshot.h"

#include "core/aiusage/AIUsageDateParser.h"

namespace zazur {

namespace {

// Indexed by the value of AIUnmeteredReason, so the order must match the enum. The texts are also
// the JSON keys: renaming one makes JSON written earlier unreadable.
const QStringList& reasonNames() {
  static const QStringList names = {QStringLiteral("noLimitsReported"), QStringLiteral("cursorUnlimited"),
                                    QStringLiteral("copilotNoActiveSubscription")};
  return names;
}

// Same rule as reasonNames, here for AIProviderStatus::Case: a new case needs its name at the same
// position, or toJson writes the wrong key and fromJson builds the wrong case.
const QStringList& statusNames() {
  static const QStringList names = {
      QStringLiteral("ok"),           QStringLiteral("stale"),          QStringLiteral("needsAuth"),
      QStringLiteral("accessDenied"), QStringLiteral("credentialExpired"), QStringLiteral("nothingMetered"),
      QStringLiteral("rateLimited"),  QStringLiteral("badResponse"),    QStringLiteral("unavailable"),
      QStringLiteral("unreadableFile")};
  return names;
}

// An absent value leaves the key out altogether instead of writing null.
void insertOptional(QJsonObject& o, const char* key, const std::optional<QString>& value) {
  if (value) o.insert(QLatin1String(key), *value);
}

}  // namespace

QJsonObject toJson(AIUnmeteredReason reason) {
  QJsonObject o;
  // The empty object stands for a case without values, as in {"noLimitsReported": {}}.
  o.insert(reasonNames().at(int(reason)), QJsonObject());
  return o;
}

std::expected<AIUnmeteredReason, JsonError> unmeteredReasonFromJson(const QJsonObject& object, const QString& path) {
  const auto index = aiusage::singleCase(object, reasonNames(), path);
  if (!index) return std::unexpected(index.error());
  JsonReader r(object, path);
  // The payload is not used, but it must be an object for the reason to be accepted.
  r.objectField(reasonNames().at(*index));
  if (!r.ok()) return std::unexpected(r.error());
  return AIUnmeteredReason(*index);
}

AIProviderStatus AIProviderStatus::stale(const QDateTime& since) {
  AIProviderStatus s(Case::stale);
  s.since_ = since;
  return s;
}

AIProviderStatus AIProviderStatus::nothingMetered(AIUnmeteredReason reason) {
  AIProviderStatus s(Case::nothingMetered);
  s.reason_ = reason;
  return s;
}

AIProviderStatus AIProviderStatus::badResponse(qint64 status) {
  AIProviderStatus s(Case::badResponse);
  s.status_ = status;
  return s;
}

std::optional<QDateTime> AIProviderStatus::staleSince() const {
  // since_ has a meaning only in the stale case, so other cases give no date.
  if (case_ != Case::stale) return std::nullopt;
  return since_;
}

// Only the value that belongs to the case is compared: badResponse(500) differs from
// badResponse(503), while two needsAuth statuses are always equal.
bool AIProviderStatus::operator==(const AIProviderStatus& other) const {
  if (case_ != other.case_) return false;
  switch (case_) {
    case Case::stale: return since_ == other.since_;
    case Case::nothingMetered: return reason_ == other.reason_;
    case Case::badResponse: return status_ == other.status_;
    default: return true;
  }
}

// The payload stays empty for cases without a value: ok gives {"ok": {}}, and badResponse(503)
// gives {"badResponse": {"status": 503}}.
QJsonObject AIProviderStatus::toJson() const {
  QJsonObject payload;
  if (case_ == Case::stale) payload.insert(QStringLiteral("since"), AIUsageDateParser::referenceSeconds(since_));
  if (case_ == Case::nothingMetered) payload.insert(QStringLiteral("_0"), zazur::toJson(reason_));
  // JSON numbers are doubles, so the status is exact only up to 2^53 in magnitude, far above any
  // HTTP code.
  if (case_ == Case::badResponse) payload.insert(QStringLiteral("status"), double(status_));
  QJsonObject o;
  o.insert(statusNames().at(int(case_)), payload);
  return o;
}

std::expected<AIProviderStatus, JsonError> AIProviderStatus::fromJson(const QJsonObject& object, const QString& path) {
  const auto index = aiusage::singleCase(object, statusNames(), path);
  if (!index) return std::unexpected(index.error());
  const QString name = statusNames().at(*index);
  JsonReader outer(object, path);
  const QJsonObject payload = outer.objectField(name);
  if (!outer.ok()) return std::unexpected(outer.error());
  // A second reader rooted at the payload puts the case name into the paths of errors found inside
  // it.
  JsonReader r(payload, outer.childPath(name));
  AIProviderStatus status{Case(*index)};
  switch (status.case_) {
    case Case::stale:
      // A failed read is not handled here; it relies on the reader holding the error, which the
      // check after the switch returns.
      if (auto since = aiusage::readDate(r, QStringLiteral("since"))) status.since_ = *since;
      break;
    case Case::nothingMetered: {
      const QJsonObject reason = r.objectField(QStringLiteral("_0"));
      // Leaves the switch, not the function, so the missing reason is reported by the same final
      // check.
      if (!r.ok()) break;
      auto parsed = unmeteredReasonFromJson(reason, r.childPath(QStringLiteral("_0")));
      if (!parsed) return std::unexpected(parsed.error());
      status.reason_ = *parsed;
      break;
    }
    case Case::badResponse:
      status.status_ = r.integer(QStringLiteral("status"));
      break;
    default:
      break;
  }
  if (!r.ok()) return std::unexpected(r.error());
  return status;
}

QJsonObject AIAccountSession::toJson() const {
  QJsonObject o;
  o.insert(QStringLiteral("id"), id);
  o.insert(QStringLiteral("sourceLabel"), sourceLabel);
  o.insert(QStringLiteral("status"), status.toJson());
  return o;
}

std::expected<AIAccountSession, JsonError> AIAccountSession::fromJson(const QJsonObject& object, const QString& path) {
  JsonReader r(object, path);
  const QString id = r.string(QStringLiteral("id"));
  const QString sourceLabel = r.string(QStringLiteral("sourceLabel"));
  const QJsonObject statusObject = r.objectField(QStringLiteral("status"));
  if (!r.ok()) return std::unexpected(r.error());
  // Parsed only after the reader is known to be good, so a missing status is reported as such and
  // not as an error inside an empty object.
  auto status = AIProviderStatus::fromJson(statusObject, r.childPath(QStringLiteral("status")));
  if (!status) return std::unexpected(status.error());
  return AIAccountSession{id, sourceLabel, *status};
}

// Without a display name the kind's own name is used; an empty string counts as given and is kept.
// The zazur:: qualifier is needed because the member displayName hides the function of that name.
AIProviderSnapshot::AIProviderSnapshot(QString id_, AIProviderKind kind_, std::optional<QString> displayName_,
                                       std::optional<QString> plan_, std::optional<QString> accountLabel_,
                                       std::optional<QString> sourceLabel_, std::optional<QString> accountGroupID_,
                                       std::optional<std::vector<AIAccountSession>> sessions_,
                                       AIProviderStatus status_, std::vector<AIUsageWindow> windows_,
                                       std::optional<QString> headlineWindowID_,
                                       std::optional<QString> secondaryWindowID_, QDateTime fetchedAt_)
    : id(std::move(id_)),
      kind(kind_),
      displayName(displayName_ ? *displayName_ : zazur::displayName(kind_)),
      plan(std::move(plan_)),
      accountLabel(std::move(accountLabel_)),
      sourceLabel(std::move(sourceLabel_)),
      accountGroupID(std::move(accountGroupID_)),
      sessions(std::move(sessions_)),
      status(std::move(status_)),
      windows(std::move(windows_)),
      headlineWindowID(std::move(headlineWindowID_)),
      secondaryWindowID(std::move(secondaryWindowID_)),
      fetchedAt(std::move(fetchedAt_)) {}

// The result points into `windows`, so it lasts only as long as this snapshot and its vector stay
// unchanged. An id that matches no window falls back to the first one; null means there are no
// windows.
const AIUsageWindow* AIProviderSnapshot::headlineWindow() const {
  if (windows.empty()) return nullptr;
  if (headlineWindowID)
    for (const auto& w : windows)
      if (w.id == *headlineWindowID) return &w;
  return &windows.front();
}

// Never returns a window with the headline's id. With windows a, b, c and headline a, a secondary
// id of "c" gives c, while "a" or an unknown id gives b. Null when no window has a different id.
const AIUsageWindow* AIProviderSnapshot::secondaryWindow() const {
  const AIUsageWindow* headline = headlineWindow();
  if (secondaryWindowID) {
    for (const auto& w : windows) {
      if (w.id != *secondaryWindowID) continue;
      if (!headline || w.id != headline->id) return &w;
      // The requested window is the headline itself, so the search ends and the loop below picks
      // another.
      break;
    }
  }
  for (const auto& w : windows)
    if (!headline || w.id != headline->id) return &w;
  return nullptr;
}

// Empty both when there is no window and when the headline window carries no fraction, so callers
// must not read it as zero.
std::optional<double> AIProviderSnapshot::headlineUsedFraction() const {
  const AIUsageWindow* headline = headlineWindow();
  return headline ? headline->usedFraction : std::nullopt;
}

// Windows make the snapshot visible whatever its status. Without them only the four cases listed
// show; ok, stale, needsAuth, rateLimited, badResponse and unavailable stay out.
bool AIProviderSnapshot::isVisibleInNotch() const {
  if (!windows.empty()) return true;
  switch (status.kind()) {
    case AIProviderStatus::Case::nothingMetered:
    case AIProviderStatus::Case::accessDenied:
    case AIProviderStatus::Case::credentialExpired:
    case AIProviderStatus::Case::unreadableFile:
      return true;
    default:
      return false;
  }
}

// The with... methods change a copy and leave this snapshot as it was.
AIProviderSnapshot AIProviderSnapshot::withStatus(const AIProviderStatus& newStatus) const {
  AIProviderSnapshot copy = *this;
  copy.status = newStatus;
  return copy;
}

AIProviderSnapshot AIProviderSnapshot::withAccountLabel(const std::optional<QString>& label) const {
  AIProviderSnapshot copy = *this;
  copy.accountLabel = label;
  return copy;
}

// Both fields are replaced together, so passing nullopt for one clears it. The id and the
// `sessions` list keep their values.
AIProviderSnapshot AIProviderSnapshot::withSession(const std::optional<QString>& newSourceLabel,
                                                   const std::optional<QString>& newAccountGroupID) const {
  AIProviderSnapshot copy = *this;
  copy.sourceLabel = newSourceLabel;
  copy.accountGroupID = newAccountGroupID;
  return copy;
}

QJsonObject AIProviderSnapshot::toJson() const {
  QJsonObject o;
  o.insert(QStringLiteral("id"), id);
  o.insert(QStringLiteral("kind"), rawValue(kind));
  o.insert(QStringLiteral("displayName"), displayName);
  insertOptional(o, "plan", plan);
  insertOptional(o, "accountLabel", accountLabel);
  insertOptional(o, "sourceLabel", sourceLabel);
  insertOptional(o, "accountGroupID", accountGroupID);
  // An empty list is written as an empty array and an absent one not at all, so fromJson can tell
  // the two apart.
  if (sessions) {
    QJsonArray a;
    for (const auto& s : *sessions) a.append(s.toJson());
    o.insert(QStringLiteral("sessions"), a);
  }
  o.insert(QStringLiteral("status"), status.toJson());
  QJsonArray w;
  for (const auto& window : windows) w.append(window.toJson());
  o.insert(QStringLiteral("windows"), w);
  insertOptional(o, "headlineWindowID", headlineWindowID);
  insertOptional(o, "secondaryWindowID", secondaryWindowID);
  o.insert(QStringLiteral("fetchedAt"), AIUsageDateParser::referenceSeconds(fetchedAt));
  return o;
}

// Reads all fields first and checks the reader once, then parses the nested parts. A single bad
// session or window rejects the whole snapshot.
std::expected<AIProviderSnapshot, JsonError> AIProviderSnapshot::fromJson(const QJsonObject& object,
                                                                          const QString& path) {
  JsonReader r(object, path);
  const QString id = r.string(QStringLiteral("id"));
  const QString kindText = r.string(QStringLiteral("kind"));
  const QString displayName = r.string(QStringLiteral("displayName"));
  const auto plan = r.optionalString(QStringLiteral("plan"));
  const auto accountLabel = r.optionalString(QStringLiteral("accountLabel"));
  const auto sourceLabel = r.optionalString(QStringLiteral("sourceLabel"));
  const auto accountGroupID = r.optionalString(QStringLiteral("accountGroupID"));
  const auto sessionsArray = r.optionalArray(QStringLiteral("sessions"));
  const QJsonObject statusObject = r.objectField(QStringLiteral("status"));
  const QJsonArray windowsArray = r.array(QStringLiteral("windows"));
  const auto headline = r.optionalString(QStringLiteral("headlineWindowID"));
  const auto secondary = r.optionalString(QStringLiteral("secondaryWindowID"));
  const auto fetchedAt = aiusage::readDate(r, QStringLiteral("fetchedAt"));
  // Nothing read above may be used before this check; the dereference of fetchedAt at the end
  // depends on it.
  if (!r.ok()) return std::unexpected(r.error());

  // The kind must match a raw value, such as "gemini-cli", not the display name "Gemini CLI". An
  // unknown kind is an error, with no fallback.
  const auto kind = fromRaw<AIProviderKind>(kindText);
  if (!kind)
    return std::unexpected(JsonError{r.childPath(QStringLiteral("kind")),
                                     QStringLiteral("Cannot initialize AIProviderKind from invalid String value ") +
                                         kindText});
  auto status = AIProviderStatus::fromJson(statusObject, r.childPath(QStringLiteral("status")));
  if (!status) return std::unexpected(status.error());

  std::optional<std::vector<AIAccountSession>> sessions;
  if (sessionsArray) {
    sessions.emplace();
    for (qsizetype i = 0; i < sessionsArray->size(); ++i) {
      // The index goes into the path, so a fault in the third session is reported under
      // "sessions[2]".
      const QString itemPath = r.childPath(QStringLiteral("sessions[%1]").arg(i));
      const QJsonValue v = sessionsArray->at(i);
      if (!v.isObject()) return std::unexpected(JsonError{itemPath, QStringLiteral("not an object")});
      auto session = AIAccountSession::fromJson(v.toObject(), itemPath);
      if (!session) return std::unexpected(session.error());
      sessions->push_back(*session);
    }
  }
  std::vector<AIUsageWindow> windows;
  for (qsizetype i = 0; i < windowsArray.size(); ++i) {
    const QString itemPath = r.childPath(QStringLiteral("windows[%1]").arg(i));
    const QJsonValue v = windowsArray.at(i);
    if (!v.isObject()) return std::unexpected(JsonError{itemPath, QStringLiteral("not an object")});
    auto window = AIUsageWindow::fromJson(v.toObject(), itemPath);
    if (!window) return std::unexpected(window.error());
    windows.push_back(*window);
  }
  return AIProviderSnapshot(id, *kind, displayName, plan, accountLabel, sourceLabel, accountGroupID, sessions,
                            *status, std::move(windows), headline, secondary, *fetchedAt);
}

}  // namespace zazur
