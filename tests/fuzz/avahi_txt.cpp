// Fuzzes what a peer on the local network announces in a service's text
// record: the entries (split here at NUL bytes) become a map whose keys are
// never empty and whose first entry of a key wins, and the phone link's tag
// check over it accepts a record with the code's tag for exactly one role.
#include "core/phonelink/CatchKeys.h"
#include "platform/phonelink/ServiceDirectory.h"

#include <QSet>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  const QList<QByteArray> entries = bytes.split('\0');
  const auto txt = zazur::platform::textRecordFromEntries(entries);
  for (auto it = txt.begin(); it != txt.end(); ++it)
    if (it.key().isEmpty()) __builtin_trap();
  // The first entry of each key decides.
  QSet<QString> seen;
  for (const QByteArray& entry : entries) {
    const qsizetype eq = entry.indexOf('=');
    const QString key = QString::fromUtf8(eq < 0 ? entry : entry.left(eq));
    if (key.isEmpty() || seen.contains(key)) continue;
    seen.insert(key);
    const QString value = eq < 0 ? QString() : QString::fromUtf8(entry.mid(eq + 1));
    if (txt.value(key) != value) __builtin_trap();
  }
  if (seen.size() != txt.size()) __builtin_trap();
  // The tag is derived from the code once: deriving it is the costly part
  // and is the same for every input.
  static const QString code = QStringLiteral("7K3M-Q9XD-2VBN-H4TR-8WZC");
  static const QString tag = zazur::CatchKeys::discoveryTag(code).value();
  const auto carried = txt.constFind(QLatin1String(zazur::CatchKeys::tagKey));
  if (carried == txt.constEnd() || *carried != tag) return 0;  // refused by the tag alone
  int accepted = 0;
  for (auto role : {zazur::CatchRole::mac, zazur::CatchRole::iphone})
    accepted += zazur::CatchKeys::matches(txt, code, role) ? 1 : 0;
  if (accepted != 1) __builtin_trap();  // a record with the tag is of exactly one role
  return 0;
}
