/*
 * Scans the machine-info file for the first non-empty pretty name and falls back to the host name,
 * also when the file cannot be opened.
 */
#include "platform/phonelink/ComputerName.h"

#include <QFile>
#include <QSysInfo>

namespace zazur::platform {

std::optional<QString> computerName(const QString& machineInfoPath) {
  QFile info(machineInfoPath);
  if (info.open(QIODevice::ReadOnly | QIODevice::Text)) {
    while (!info.atEnd()) {
      const QString line = QString::fromUtf8(info.readLine()).trimmed();
      if (!line.startsWith(QLatin1String("PRETTY_HOSTNAME="))) continue;
      // 16 is the length of "PRETTY_HOSTNAME=".
      QString value = line.mid(16);
      // Only a matching pair of quotes is stripped: "Den" in quotes becomes Den, a lone quote
      // stays.
      if (value.size() >= 2 && (value.startsWith(QLatin1Char('"')) || value.startsWith(QLatin1Char('\''))) &&
          value.endsWith(value.front()))
        value = value.mid(1, value.size() - 2);
      if (!value.isEmpty()) return value;
    }
  }
  const QString host = QSysInfo::machineHostName();
  if (host.isEmpty()) return std::nullopt;
  return host;
}

}  // namespace zazur::platform
