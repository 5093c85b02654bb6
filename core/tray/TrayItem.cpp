/*
 * Converts a tray item to and from its record in the index. fromJson() checks in two steps: it
 * reads the six members and gives up if the reader reports an error, then tests the identifier,
 * time and kind texts and reports those through the same reader. Member names and text forms have
 * to stay the same on both sides.
 */
#include "core/tray/TrayItem.h"

#include <QRegularExpression>

namespace zazur {

QString trayIdentifierText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

QJsonObject TrayItem::toJson() const {
  QJsonObject o;
  o.insert(QStringLiteral("id"), trayIdentifierText(id));
  o.insert(QStringLiteral("displayName"), displayName);
  o.insert(QStringLiteral("storedName"), storedName);
  o.insert(QStringLiteral("byteCount"), qint64(byteCount));
  o.insert(QStringLiteral("addedAt"), json::formatISO8601(addedAt));
  o.insert(QStringLiteral("kind"), rawValue(kind));
  return o;
}

std::expected<TrayItem, JsonError> TrayItem::fromJson(const QJsonObject& object, const QString& path) {
  JsonReader r(object, path);
  const QString idText = r.string(QStringLiteral("id"));
  const QString displayName = r.string(QStringLiteral("displayName"));
  const QString storedName = r.string(QStringLiteral("storedName"));
  // Two sizes within these bounds add up without overflow.
  const qint64 byteCount = r.integer(QStringLiteral("byteCount"), 0, INT64_MAX / 2);
  const QString addedText = r.string(QStringLiteral("addedAt"));
  const QString kindText = r.string(QStringLiteral("kind"));
  if (!r.ok()) return std::unexpected(r.error());

  // The pattern is needed because QUuid::fromString() also takes braces and answers bad text with
  // a null id, not an error.
  static const QRegularExpression uuidForm(
      QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
  if (!uuidForm.match(idText).hasMatch()) r.fail(QStringLiteral("id"), QStringLiteral("not a UUID"));
  // Whole seconds only: the index never holds a fraction.
  const auto addedAt = addedText.contains(QLatin1Char('.')) ? std::nullopt : json::parseISO8601(addedText);
  if (!addedAt) r.fail(QStringLiteral("addedAt"), QStringLiteral("not an internet date-time in whole seconds"));
  const auto kind = fromRaw<TrayItemKind>(kindText);
  if (!kind) r.fail(QStringLiteral("kind"), QStringLiteral("not a tray item kind"));
  if (!r.ok()) return std::unexpected(r.error());
  // Both optionals hold a value here, since an empty one was reported with fail() before the last
  // check.
  return TrayItem{QUuid::fromString(idText), displayName, storedName, byteCount, *addedAt, *kind};
}

}  // namespace zazur
