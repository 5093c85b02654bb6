/*
 * Turns a list of snapshots into one JSON array and back, all or nothing in both directions.
 * Saving encodes the whole list before the file is written, so one bad date or number leaves the
 * previous file as it was. Loading passes the bytes of an accepted file to the decoder, which
 * drops everything at the first entry that fails. Callers see only a bool or an empty list; the
 * details of most failures go to the log.
 */
#include "core/aiusage/AIUsageCache.h"

#include "core/shell/Log.h"
#include "core/shell/Paths.h"
#include "core/shell/RegularFile.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace zazur {

namespace {

const Logger& log() {
  static const Logger logger("AIUsage");
  return logger;
}

// Recurses through arrays and objects because a number can sit at any depth. Without this check
// QJsonDocument would write NaN or infinity as null, and the damage would show only at the next
// load.
bool allFinite(const QJsonValue& value) {
  switch (value.type()) {
    case QJsonValue::Double: return std::isfinite(value.toDouble());
    case QJsonValue::Array:
      for (const auto& v : value.toArray())
        if (!allFinite(v)) return false;
      return true;
    case QJsonValue::Object: {
      const QJsonObject o = value.toObject();
      for (auto it = o.begin(); it != o.end(); ++it)
        if (!allFinite(it.value())) return false;
      return true;
    }
    default: return true;
  }
}

// Optional dates may be absent; only one that is present but invalid fails. This runs before
// toJson, while the dates are still QDateTime values.
bool datesValid(const AIProviderSnapshot& s) {
  if (!s.fetchedAt.isValid()) return false;
  if (s.status.staleSince() && !s.status.staleSince()->isValid()) return false;
  if (s.sessions)
    for (const auto& session : *s.sessions)
      if (session.status.staleSince() && !session.status.staleSince()->isValid()) return false;
  for (const auto& w : s.windows)
    if (w.resetsAt && !w.resetsAt->isValid()) return false;
  return true;
}

}  // namespace

QString AIUsageCache::defaultPath() { return Paths::applicationSupport() + QLatin1Char('/') + fileName(); }

std::optional<QByteArray> AIUsageCache::encode(const std::vector<AIProviderSnapshot>& snapshots) {
  QJsonArray array;
  for (const auto& snapshot : snapshots) {
    if (!datesValid(snapshot)) return std::nullopt;
    // The label is removed from a copy, so the caller's snapshot keeps it.
    array.append(snapshot.withAccountLabel(std::nullopt).toJson());
  }
  if (!allFinite(array)) return std::nullopt;
  return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::vector<AIProviderSnapshot> AIUsageCache::decode(const QByteArray& bytes) {
  const auto array = json::parseArray(bytes);
  if (!array) return {};
  std::vector<AIProviderSnapshot> out;
  out.reserve(std::size_t(array->size()));
  for (qsizetype i = 0; i < array->size(); ++i) {
    const QJsonValue v = array->at(i);
    if (!v.isObject()) return {};
    // The index is passed as the path of the entry, "[2]" for the third, to place an error within
    // the array.
    auto snapshot = AIProviderSnapshot::fromJson(v.toObject(), QStringLiteral("[%1]").arg(i));
    if (!snapshot) {
      log().notice(QStringLiteral("Usage cache unreadable: %1").arg(Logger::priv(snapshot.error().description())));
      return {};
    }
    out.push_back(std::move(*snapshot));
  }
  return out;
}

bool AIUsageCache::save(const std::vector<AIProviderSnapshot>& snapshots, const QString& path) {
  const QString folder = QFileInfo(path).absolutePath();
  // The folder must exist before the file can be written. It is prepared even if the encoding then
  // fails.
  Paths::ensurePrivateFolder(folder);
  const auto bytes = encode(snapshots);
  if (!bytes) {
    log().error(QStringLiteral("Usage cache not written: a value cannot be encoded"));
    return false;
  }
  if (const auto error = writeFileAtomically(path, *bytes)) {
    log().error(QStringLiteral("Usage cache not written: %1").arg(*error));
    return false;
  }
  return true;
}

std::vector<AIProviderSnapshot> AIUsageCache::load(const QString& path) {
  // Zazur's own file: a link, a FIFO or a device in its place is not read.
  const auto bytes = readRegularFile(path, maxFileBytes, FileLinks::refuse);
  if (!bytes) {
    // A missing file is the normal state before the first save, so it gives an empty list without
    // a log line.
    if (bytes.error() != RegularFileError::missing)
      log().notice(QStringLiteral("Usage cache not read: %1").arg(describe(bytes.error())));
    return {};
  }
  return decode(*bytes);
}

}  // namespace zazur
