/*
 * Reads two JSON documents by following fixed key paths and returns the first non-empty string
 * found at the end. Each lookup parses its bytes with topLevel, scans the "data" array with
 * firstInObjects and finishes in nonEmptyString, whose nullopt sends the scan on to the next
 * element. Only readActiveModeIdentifier tells unparsable bytes from an absent value; the other
 * two lookups return nullopt for both.
 */
#include "core/overlay/FocusDatabaseParser.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace zazur {

namespace {
std::optional<QJsonObject> topLevel(const QByteArray& bytes) {
  QJsonParseError error{};
  const auto doc = QJsonDocument::fromJson(bytes, &error);
  // A document such as [] parses without error, so the object test is needed as well as the error
  // test.
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  return doc.object();
}

// The objects of an array value (other elements skipped).
template <class Fn>
std::optional<QString> firstInObjects(const QJsonValue& array, Fn fn) {
  if (!array.isArray()) return std::nullopt;
  for (const auto& element : array.toArray()) {
    if (!element.isObject()) continue;
    // A nullopt from fn means "keep looking", so an element without a usable value never hides a
    // later one that has it.
    if (auto found = fn(element.toObject())) return found;
  }
  return std::nullopt;
}

std::optional<QString> nonEmptyString(const QJsonValue& v) {
  if (!v.isString() || v.toString().isEmpty()) return std::nullopt;
  return v.toString();
}
}  // namespace

std::expected<std::optional<QString>, FocusDatabaseParser::Unparsable> FocusDatabaseParser::readActiveModeIdentifier(
    const QByteArray& assertionsJSON) {
  const auto top = topLevel(assertionsJSON);
  if (!top) return std::unexpected(Unparsable{});
  // The scans nest: when the records of one element yield nothing, the outer scan tries the next.
  // With an empty record list in data[0] and an identifier "x" in data[1], the result is "x".
  return firstInObjects(top->value(QStringLiteral("data")), [](const QJsonObject& element) {
    return firstInObjects(element.value(QStringLiteral("storeAssertionRecords")),
                          [](const QJsonObject& record) -> std::optional<QString> {
                            const auto details = record.value(QStringLiteral("assertionDetails"));
                            if (!details.isObject()) return std::nullopt;
                            return nonEmptyString(
                                details.toObject().value(QStringLiteral("assertionDetailsModeIdentifier")));
                          });
  });
}

std::optional<QString> FocusDatabaseParser::activeModeIdentifier(const QByteArray& assertionsJSON) {
  return readActiveModeIdentifier(assertionsJSON).value_or(std::nullopt);
}

std::optional<QString> FocusDatabaseParser::modeName(const QString& identifier, const QByteArray& configurationsJSON) {
  const auto top = topLevel(configurationsJSON);
  if (!top) return std::nullopt;
  return firstInObjects(top->value(QStringLiteral("data")),
                        [&identifier](const QJsonObject& element) -> std::optional<QString> {
                          const auto configs = element.value(QStringLiteral("modeConfigurations"));
                          if (!configs.isObject()) return std::nullopt;
                          // The identifier is used as an object key, so it must match exactly,
                          // case included. An absent key gives an undefined value, which fails the
                          // isObject test below.
                          const auto entry = configs.toObject().value(identifier);
                          if (!entry.isObject()) return std::nullopt;
                          const auto mode = entry.toObject().value(QStringLiteral("mode"));
                          if (!mode.isObject()) return std::nullopt;
                          return nonEmptyString(mode.toObject().value(QStringLiteral("name")));
                        });
}

}  // namespace zazur
