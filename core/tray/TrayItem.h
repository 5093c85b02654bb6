#pragma once
// One file or folder in the file tray, and the records of the tray's index
// file "index.json".

#include "core/shell/Enum.h"
#include "core/shell/Json.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <expected>

namespace zazur {

// What a tray item is; the raw values are also what the kind order compares.
enum class TrayItemKind { image, movie, folder, other };

}  // namespace zazur

ZAZUR_RAW_ENUM_NAMES(zazur::TrayItemKind, image, movie, folder, other);

namespace zazur {

struct TrayItem {
  QUuid id;
  QString displayName;  // the name the user sees
  QString storedName;   // the name inside the tray folder
  std::int64_t byteCount = 0;
  QDateTime addedAt;
  TrayItemKind kind = TrayItemKind::other;

  bool operator==(const TrayItem&) const = default;

  // One index record: the six members in their order; the identifier in
  // upper case, the time in whole UTC seconds.
  QJsonObject toJson() const;
  // Strict: every member required and of its type; others are ignored.
  static std::expected<TrayItem, JsonError> fromJson(const QJsonObject& object, const QString& path = {});
};

// The identifier's textual form in the index: 36 characters, upper case.
QString trayIdentifierText(const QUuid& id);

}  // namespace zazur
