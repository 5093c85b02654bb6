/*
 * Parses the JSON resource into one shared dictionary and answers lookups from it, turning an
 * absent or wrongly typed value into none, or into "0" for the version.
 */
#include "Zazur/shell/AppInfo.h"

#include "core/shell/Json.h"

#include <QFile>

namespace zazur {

const std::optional<QJsonObject>& AppInfo::infoDictionary() {
  // The static's initialiser runs on the first call only, so a failed open or parse stays none for
  // the rest of the process.
  static const std::optional<QJsonObject> info = []() -> std::optional<QJsonObject> {
    QFile file(QStringLiteral(":/Info.json"));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    auto object = json::parseObject(file.readAll());
    if (!object) return std::nullopt;
    return *object;
  }();
  return info;
}

QString AppInfo::version(const std::optional<QJsonObject>& info) {
  if (!info) return QStringLiteral("0");
  const QJsonValue v = info->value(QStringLiteral("CFBundleShortVersionString"));
  return v.isString() ? v.toString() : QStringLiteral("0");
}

QString AppInfo::version() { return version(infoDictionary()); }

std::optional<QString> AppInfo::string(const QString& key) {
  const auto& info = infoDictionary();
  if (!info) return std::nullopt;
  const QJsonValue v = info->value(key);
  if (!v.isString()) return std::nullopt;
  return v.toString();
}

}  // namespace zazur
