#pragma once
// The receiving side's small values: the phones that have said hello to this
// Mac (stored under "catchDevices"), and safe, unique names for received
// files.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace zazur {

struct CatchDevice {
  QString id;        // the identifier the phone sent in its hello
  QString name;      // the name of its latest hello
  QDateTime lastSeen;
  bool isBlocked = false;
  bool operator==(const CatchDevice&) const = default;
};

namespace CatchDevices {

// Records a hello: a known id takes the new name and time (place and block
// mark stay); an unknown id is appended, not blocked.
QList<CatchDevice> seen(QList<CatchDevice> devices, const QString& id, const QString& name, const QDateTime& at);
// The first entry with the id decides; unknown ids are allowed.
bool isAllowed(const QList<CatchDevice>& devices, const QString& id);

// The stored form: a JSON array of {"id","name","lastSeen","isBlocked"} with
// lastSeen in seconds since 2001-01-01 00:00:00 UTC.
QByteArray encode(const QList<CatchDevice>& devices);
// None when the data is not such an array (every element needs all four keys).
std::optional<QList<CatchDevice>> decode(const QByteArray& data);

}  // namespace CatchDevices

namespace CatchFileNames {

// The last path piece without control characters, ":" and DEL, leading dots
// removed, white space trimmed; "Arquivo" when nothing is left.
QString safeName(const QString& name);
// `name`, or "stem (n).ext" with the first n from 2 up that is not taken.
// With a limit, every candidate is first fitted to that many UTF-8 bytes
// (fitName), so that the numbered names fit too.
QString uniqueName(const QString& name, const QSet<QString>& existing, int maxBytes = 0);
// The name cut to at most `maxBytes` bytes of UTF-8 (a file system's
// NAME_MAX): the stem loses whole characters at its end, the extension stays
// (unless it alone leaves no room for a stem); unchanged when it fits.
QString fitName(const QString& name, int maxBytes);

}  // namespace CatchFileNames

}  // namespace zazur
