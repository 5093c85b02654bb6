#pragma once
// Reading the system's Focus database files: the active mode's identifier in
// "Assertions.json" and a mode's display name in "ModeConfigurations.json".
// A missing key or a value of another type skips that element; nothing
// throws.

#include <QByteArray>
#include <QString>

#include <expected>
#include <optional>

namespace zazur {

class FocusDatabaseParser {
 public:
  // Bytes that are not JSON, or whose top level is not an object (a file read
  // while being rewritten, for instance).
  struct Unparsable {};

  // The first non-empty "assertionDetailsModeIdentifier" under
  // data[].storeAssertionRecords[].assertionDetails; nothing when no Focus is
  // on, an error when the bytes cannot be parsed at all.
  static std::expected<std::optional<QString>, Unparsable> readActiveModeIdentifier(const QByteArray& assertionsJSON);
  // The same, with unparsable bytes giving nothing.
  static std::optional<QString> activeModeIdentifier(const QByteArray& assertionsJSON);
  // The first non-empty data[].modeConfigurations[identifier].mode.name.
  static std::optional<QString> modeName(const QString& identifier, const QByteArray& configurationsJSON);
};

}  // namespace zazur
