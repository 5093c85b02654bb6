/*
 * Reads, copies, writes and removes files through open descriptors, so that checks and later work
 * concern the same file even if its path changes meaning. Reading goes through
 * OpenRegularFile::open(), which settles the file type before handing out an object;
 * regularFileSize() just looks at the path. Line reading keeps its own buffer, while readAll() and
 * intoDevice() use the descriptor's position directly, so they should not follow readLine() on one
 * object without a seek(). Errors come from errno, which must be read before another call can
 * change it.
 */
#include "core/shell/RegularFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTimeZone>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace zazur {

namespace {

// Must run right after the failing call. ENOTDIR means that a part of the path is not a folder, so
// the file cannot exist there.
RegularFileError openError() { return errno == ENOENT || errno == ENOTDIR ? RegularFileError::missing : RegularFileError::unreadable; }

// Closes its descriptor at the end of the scope. Copies are ruled out because two owners would
// close the same number twice.
struct Descriptor {
  int fd = -1;
  explicit Descriptor(int f) : fd(f) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// Declared early because removeAt() and emptyFolder() call each other, one level of folders at a
// time.
bool removeAt(int parent, const char* name);

// Empties the open folder `fd`; the descriptor is consumed.
bool emptyFolder(int fd) {
  // On success the descriptor belongs to `dir` and is closed with it; on failure it is still ours
  // to close.
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return false;
  }
  bool ok = true;
  // A read error also ends this loop; entries left behind then make the removal of the folder fail
  // in removeAt().
  while (dirent* entry = ::readdir(dir)) {
    const char* n = entry->d_name;
    // Skips "." and "..", which would lead back to this folder and to its parent. Names such as
    // ".x" or "..." are still removed.
    if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
    // removeAt() stands before `ok`, so one failure does not keep the remaining entries from being
    // tried.
    ok = removeAt(::dirfd(dir), n) && ok;
  }
  ::closedir(dir);
  return ok;
}

bool removeAt(int parent, const char* name) {
  struct stat st {};
  // An entry that is already gone counts as removed.
  if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return ::unlinkat(parent, name, 0) == 0 || errno == ENOENT;
  // O_NOFOLLOW makes the open fail if the folder became a link after fstatat(), and emptying then
  // works relative to this descriptor, not to a path.
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // Swapped for a link or a file since the look: remove that entry itself.
    if (errno == ELOOP || errno == ENOTDIR) return ::unlinkat(parent, name, 0) == 0;
    return false;
  }
  const bool emptied = emptyFolder(fd);
  // Tried even when emptying failed, and a failure in either step is reported.
  return ::unlinkat(parent, name, AT_REMOVEDIR) == 0 && emptied;
}

}  // namespace

bool removeEntryWithoutFollowing(const QString& parent, const QString& name) {
  // The name must be a single entry: a slash or ".." would reach outside `parent`.
  if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String(".."))
    return false;
  const Descriptor folder(::open(QFile::encodeName(parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.fd < 0) return false;
  return removeAt(folder.fd, QFile::encodeName(name).constData());
}

QString describe(RegularFileError error) {
  switch (error) {
    case RegularFileError::missing: return QStringLiteral("no such file");
    case RegularFileError::unreadable: return QStringLiteral("not readable");
    case RegularFileError::notRegular: return QStringLiteral("not a regular file");
    case RegularFileError::tooLarge: return QStringLiteral("too large");
  }
  return {};
}

namespace {

int openFlags(FileLinks links) {
  // O_CLOEXEC keeps the descriptor from programs started later, and O_NOCTTY keeps a terminal at
  // this path from becoming the controlling one.
  return O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (links == FileLinks::refuse ? O_NOFOLLOW : 0);
}

RegularFileError openErrorFor(FileLinks links) {
  // O_NOFOLLOW on a link fails with ELOOP: a link where none is taken.
  if (links == FileLinks::refuse && errno == ELOOP) return RegularFileError::notRegular;
  return openError();
}

}  // namespace

std::expected<OpenRegularFile, RegularFileError> OpenRegularFile::open(const QString& path, FileLinks links) {
  const int fd = ::open(QFile::encodeName(path).constData(), openFlags(links));
  if (fd < 0) return std::unexpected(openErrorFor(links));
  // From here `file` owns the descriptor, so the early returns below close it.
  OpenRegularFile file(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(RegularFileError::unreadable);
  if (!S_ISREG(st.st_mode)) return std::unexpected(RegularFileError::notRegular);
  // Reads block as usual from here on (a regular file never waits long).
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  file.size_ = qint64(st.st_size);
  // Seconds and nanoseconds are joined into milliseconds: 12 s and 345678901 ns give 12345.
  file.modified_ = QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000,
                                                  QTimeZone::utc());
  return file;
}

// The source is left with descriptor -1, so its destructor does not close the one taken over.
OpenRegularFile::OpenRegularFile(OpenRegularFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_), modified_(other.modified_),
      buffer_(std::move(other.buffer_)), offset_(other.offset_), readBytes_(other.readBytes_), atEnd_(other.atEnd_), failed_(other.failed_),
      skippedLongLines_(other.skippedLongLines_) {}

OpenRegularFile& OpenRegularFile::operator=(OpenRegularFile&& other) noexcept {
  // On self-assignment, the close below would shut the very descriptor to be kept.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
    modified_ = other.modified_;
    buffer_ = std::move(other.buffer_);
    offset_ = other.offset_;
    readBytes_ = other.readBytes_;
    atEnd_ = other.atEnd_;
    failed_ = other.failed_;
    skippedLongLines_ = other.skippedLongLines_;
  }
  return *this;
}

OpenRegularFile::~OpenRegularFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<QByteArray, RegularFileError> OpenRegularFile::readAll(qint64 maxBytes) {
  // Refuses by the size seen at open, before anything is read or reserved.
  if (size_ > maxBytes) return std::unexpected(RegularFileError::tooLarge);
  QByteArray data;
  data.reserve(qsizetype(size_));
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(RegularFileError::unreadable);
    }
    if (n == 0) break;
    // The file may grow while it is read.
    if (data.size() + n > maxBytes) return std::unexpected(RegularFileError::tooLarge);
    data.append(chunk, qsizetype(n));
  }
  return data;
}

// Drops the bytes already handed out, then appends one read of up to 64 KiB. position() survives
// the drop because the buffer's size and `offset_` shrink by the same amount. False means that
// nothing was added.
bool OpenRegularFile::fill() {
  if (atEnd_) return false;
  if (offset_ > 0) {
    buffer_.remove(0, offset_);
    offset_ = 0;
  }
  char chunk[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    // A read error ends the lines just as the end of the file does; failed() tells the two apart.
    if (n < 0) failed_ = true;
    if (n <= 0) {
      atEnd_ = true;
      return false;
    }
    buffer_.append(chunk, qsizetype(n));
    readBytes_ += n;
    return true;
  }
}

// Looks for a newline in the buffer and refills until one turns up or the file ends. With a limit
// of 4, "abcdefgh" and "xy" on two lines return "xy" and count one skipped line.
std::optional<QByteArray> OpenRegularFile::readLine(qint64 maxLineBytes) {
  bool skipping = false;  // inside a line already too long, dropped as it comes
  for (;;) {
    const qsizetype newline = buffer_.indexOf('\n', offset_);
    // At the end of the file, leftover bytes without a newline form the last line.
    if (newline >= 0 || (atEnd_ && offset_ < buffer_.size())) {
      const qsizetype end = newline >= 0 ? newline : buffer_.size();
      const qsizetype start = offset_;
      offset_ = newline >= 0 ? newline + 1 : buffer_.size();
      if (skipping || end - start > maxLineBytes) {
        ++skippedLongLines_;
        skipping = false;
        continue;
      }
      return buffer_.mid(start, end - start);
    }
    if (atEnd_) {
      // The overlong last line was dropped from the buffer and no newline followed, so it is
      // counted here.
      if (skipping) ++skippedLongLines_;
      return std::nullopt;
    }
    // The pending part already exceeds the limit without a newline. Dropping it keeps memory near
    // the limit plus one chunk, however long the line is; `skipping` remembers that the rest
    // belongs to it.
    if (buffer_.size() - offset_ > maxLineBytes) {
      skipping = true;
      buffer_.clear();
      offset_ = 0;
    }
    // The result can be ignored: the next round checks `atEnd_`.
    fill();
  }
}

QByteArray OpenRegularFile::readHead(qint64 count) {
  QByteArray head(qsizetype(std::max<qint64>(count, 0)), Qt::Uninitialized);
  qsizetype got = 0;
  while (got < head.size()) {
    // pread() leaves the descriptor's position alone, so the header can be read between lines
    // without disturbing them.
    const ssize_t n = ::pread(fd_, head.data() + got, size_t(head.size() - got), off_t(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += n;
  }
  // A short file or a read error gives fewer bytes than asked for; a negative count gives none.
  head.truncate(got);
  return head;
}

// The bound is the size at open, even if the file has grown since; the size itself is a valid
// position.
bool OpenRegularFile::seek(qint64 position) {
  if (position < 0 || position > size_) return false;
  if (::lseek(fd_, off_t(position), SEEK_SET) != off_t(position)) return false;
  buffer_.clear();
  offset_ = 0;
  // With the buffer emptied, position() now returns exactly this place.
  readBytes_ = position;
  atEnd_ = false;
  return true;
}

std::unique_ptr<QFile> OpenRegularFile::intoDevice() {
  auto device = std::make_unique<QFile>();
  // The descriptor is given up first, so this object is closed even when the QFile cannot be
  // opened.
  const int fd = std::exchange(fd_, -1);
  if (fd < 0 || !device->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    if (fd >= 0) ::close(fd);
    return nullptr;
  }
  return device;
}

std::unique_ptr<QFile> openRegularFileDevice(const QString& path, FileLinks links) {
  auto file = OpenRegularFile::open(path, links);
  return file ? file->intoDevice() : nullptr;
}

std::optional<QString> copyRegularFile(const QString& from, const QString& to, FileLinks links) {
  auto source = OpenRegularFile::open(from, links);
  // A returned text is the error; none means success.
  if (!source) return describe(source.error());
  struct stat st {};
  if (::fstat(source->fd_, &st) != 0) return QString::fromLocal8Bit(::strerror(errno));
  const QByteArray target = QFile::encodeName(to);
  // Starts at 0600 so that others cannot read a partial copy, whatever the source's mode.
  const Descriptor out(::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.fd < 0) return QString::fromLocal8Bit(::strerror(errno));
  // Used once `to` has been created here, so the unlink does not hit a file that was there before.
  // The error arrives by value, since unlink() may change errno, and 0 becomes EIO for a write
  // that made no progress.
  const auto fail = [&target](int error) {
    ::unlink(target.constData());
    return QString::fromLocal8Bit(::strerror(error ? error : EIO));
  };
  char chunk[1 << 16];
  for (;;) {
    const ssize_t n = ::read(source->fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno);
    if (n == 0) break;
    // A write may take part of the chunk; the rest is offered again.
    for (ssize_t written = 0; written < n;) {
      const ssize_t w = ::write(out.fd, chunk + written, size_t(n - written));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return fail(errno);
      written += w;
    }
  }
  // The copy keeps the source's permissions, set once its contents are in.
  if (::fchmod(out.fd, st.st_mode & 07777) != 0) return fail(errno);
  return std::nullopt;
}

std::expected<QByteArray, RegularFileError> readRegularFile(const QString& path, qint64 maxBytes, FileLinks links) {
  auto file = OpenRegularFile::open(path, links);
  if (!file) return std::unexpected(file.error());
  return file->readAll(maxBytes);
}

std::expected<qint64, RegularFileError> regularFileSize(const QString& path, FileLinks links) {
  struct stat st {};
  const QByteArray name = QFile::encodeName(path);
  // Under `refuse`, lstat() describes a link itself, which then fails the regular-file check. The
  // file is not opened, so its size is available without read permission on it.
  const int result = links == FileLinks::follow ? ::stat(name.constData(), &st) : ::lstat(name.constData(), &st);
  if (result != 0) return std::unexpected(openError());
  if (!S_ISREG(st.st_mode)) return std::unexpected(RegularFileError::notRegular);
  return qint64(st.st_size);
}

std::optional<QString> writeRegularFileAtomically(const QString& path, const QByteArray& bytes, bool privateFile) {
  const QFileInfo info(path);
  const QString folder = info.absolutePath();
  // For /d/a.json this gives /d/.a.json.<random>.tmp. Staying in the same folder keeps the rename
  // within one file system, where it can replace the target in one step.
  const QByteArray temporary =
      QFile::encodeName(folder + QStringLiteral("/.") + info.fileName() + QStringLiteral(".") +
                        QString::number(QRandomGenerator::global()->generate64(), 36) + QStringLiteral(".tmp"));
  const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        privateFile ? 0600 : 0644);
  if (fd < 0) return QString::fromLocal8Bit(::strerror(errno));
  bool ok = true;
  qsizetype written = 0;
  while (ok && written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else written += n;
  }
  const int savedErrno = errno;
  // The mode is set on the file itself (a private file stays 0600 whatever
  // the umask allowed).
  if (ok && privateFile && ::fchmod(fd, 0600) != 0) ok = false;
  // The contents must reach the disk before the rename, or a crash could leave the new name on an
  // incomplete file.
  if (ok && ::fsync(fd) != 0) ok = false;
  // Runs after failures too, so the descriptor is not leaked; an error reported at close also
  // stops the rename.
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0) ok = false;
  if (!ok) {
    const QString message = QString::fromLocal8Bit(::strerror(errno ? errno : savedErrno));
    ::unlink(temporary.constData());
    return message;
  }
  return std::nullopt;
}

}  // namespace zazur
