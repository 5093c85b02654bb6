#include "core/shell/RegularFile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zazur {

namespace {

RegularFileError openError() { return errno == ENOENT || errno == ENOTDIR ? RegularFileError::missing : RegularFileError::unreadable; }

}  // namespace

QString describe(RegularFileError error) {
  switch (error) {
    case RegularFileError::missing: return QStringLiteral("no such file");
    case RegularFileError::unreadable: return QStringLiteral("not readable");
    case RegularFileError::notRegular: return QStringLiteral("not a regular file");
    case RegularFileError::tooLarge: return QStringLiteral("too large");
  }
  return {};
}

std::expected<qint64, RegularFileError> regularFileSize(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return std::unexpected(openError());
  if (!S_ISREG(st.st_mode)) return std::unexpected(RegularFileError::notRegular);
  return qint64(st.st_size);
}

std::expected<QByteArray, RegularFileError> readRegularFile(const QString& path, qint64 maxBytes) {
  // Non-blocking, so that opening a FIFO returns at once; the type is then
  // checked on the open file, so a swap after a check cannot slip through.
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::unexpected(openError());
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(RegularFileError::unreadable);
  if (!S_ISREG(st.st_mode)) return std::unexpected(RegularFileError::notRegular);
  if (st.st_size > maxBytes) return std::unexpected(RegularFileError::tooLarge);
  QByteArray data;
  data.reserve(qsizetype(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(RegularFileError::unreadable);
    }
    if (n == 0) break;
    // The file may grow while it is read.
    if (data.size() + n > maxBytes) return std::unexpected(RegularFileError::tooLarge);
    data.append(buffer, qsizetype(n));
  }
  return data;
}

}  // namespace zazur
