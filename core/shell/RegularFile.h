#pragma once
// Reads a file from disk as the app's own data files expect: only a regular
// file (a symbolic link is followed to its target, which must be one too),
// at most `maxBytes`, and never blocking on a FIFO or a device.

#include <QByteArray>
#include <QString>

#include <expected>

namespace zazur {

enum class RegularFileError {
  missing,     // no such file
  unreadable,  // no access, or a read error
  notRegular,  // a FIFO, a device, a socket or a folder
  tooLarge,    // over the cap
};

QString describe(RegularFileError error);

std::expected<QByteArray, RegularFileError> readRegularFile(const QString& path, qint64 maxBytes);

// The size of a regular file; an error for anything else.
std::expected<qint64, RegularFileError> regularFileSize(const QString& path);

}  // namespace zazur
