#pragma once
// The platform's script object: compiles and runs an AppleScript text and
// answers an Apple event descriptor. Only the descriptor reads the players'
// sources make are modelled: the type code, the text form, the 32-bit integer
// value, the Boolean value, the raw bytes and list items.

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <optional>
#include <vector>

namespace zazur::platform {

struct ScriptDescriptor {
  // Four-character type code: "utxt" (text), "long" (integer), "doub"
  // (real), "true", "fals", "bool", "msng" (missing value), "list", or an
  // image type such as "PNGf" / "tdta" for raw data.
  QByteArray type;
  std::optional<QString> stringValue;  // the text form, when it has one
  qint32 int32Value = 0;
  bool booleanValue = false;
  QByteArray data;
  std::vector<ScriptDescriptor> items;

  int numberOfItems() const { return type == "list" ? int(items.size()) : 0; }
  // 1-based, like the platform's descriptor; nullptr when out of range.
  const ScriptDescriptor* item(int index) const {
    if (index < 1 || index > numberOfItems()) return nullptr;
    return &items[std::size_t(index - 1)];
  }

  static ScriptDescriptor text(const QString& s);
  static ScriptDescriptor integer(qint32 n);
  // A real's text form is written with `decimalSeparator`, as the script
  // runtime does for the user's number format.
  static ScriptDescriptor real(double d, QChar decimalSeparator = QLatin1Char('.'));
  static ScriptDescriptor boolean(bool b);
  static ScriptDescriptor missingValue();
  static ScriptDescriptor rawData(const QByteArray& typeCode, const QByteArray& bytes);
  static ScriptDescriptor list(std::vector<ScriptDescriptor> items);
};

struct ScriptOutcome {
  std::optional<ScriptDescriptor> result;
  // Present when execution failed: the error dictionary, with
  // "NSAppleScriptErrorNumber" and "NSAppleScriptErrorMessage".
  std::optional<QVariantMap> error;
};

class ScriptHost {
 public:
  virtual ~ScriptHost() = default;
  // Compiles and runs `source`; nothing when no script object can be made.
  virtual std::optional<ScriptOutcome> execute(const QString& source) = 0;
};

}  // namespace zazur::platform
