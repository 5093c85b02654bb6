#pragma once
// The application's information dictionary: the JSON resource ":/Info.json",
// generated at build time ("CFBundleShortVersionString" is the project
// version; "SUFeedURL" and "ZazurIPhoneAppURL" only when configured).

#include <QJsonObject>
#include <QString>

#include <optional>

namespace zazur {

class AppInfo {
 public:
  AppInfo() = delete;

  // "CFBundleShortVersionString", unchanged; "0" when absent or not a string.
  static QString version();
  static QString version(const std::optional<QJsonObject>& info);

  // A string member of the dictionary; none when absent or not a string.
  static std::optional<QString> string(const QString& key);

  // The dictionary; none when the resource is missing or not a JSON object.
  static const std::optional<QJsonObject>& infoDictionary();
};

}  // namespace zazur
