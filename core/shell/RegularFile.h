#pragma once
// The one way the program touches files in the user's folders (its own data
// files and the files other tools leave there):
//  - only regular files: a FIFO, a device, a socket or a folder is refused;
//    the file is opened non-blocking (a FIFO returns at once) and its type is
//    checked on the open descriptor, so a swap after a look cannot slip in;
//  - bounded: every read has a cap, and a file that grows past it while it
//    is read is refused too;
//  - writes never follow a link: a new file is written beside the old one
//    (created exclusively, without following links) and renamed over it, so
//    a link in its place is replaced, never its target;
//  - reads follow a link only when the caller allows it (the user's own
//    dotfiles linked from elsewhere), and then the target must be a regular
//    file too.
// Large files are the caller's to read off the GUI thread (OpenRegularFile
// reads them in pieces).

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <expected>
#include <memory>
#include <optional>

class QFile;

namespace zazur {

enum class RegularFileError {
  missing,     // no such file
  unreadable,  // no access, or a read error
  notRegular,  // a FIFO, a device, a socket, a folder, or a link where none is followed
  tooLarge,    // over the cap
};

QString describe(RegularFileError error);

enum class FileLinks { follow, refuse };

// A regular file open for reading.
class OpenRegularFile {
 public:
  static std::expected<OpenRegularFile, RegularFileError> open(const QString& path, FileLinks links = FileLinks::follow);
  OpenRegularFile(OpenRegularFile&& other) noexcept;
  OpenRegularFile& operator=(OpenRegularFile&& other) noexcept;
  OpenRegularFile(const OpenRegularFile&) = delete;
  OpenRegularFile& operator=(const OpenRegularFile&) = delete;
  ~OpenRegularFile();

  qint64 size() const { return size_; }
  QDateTime lastModified() const { return modified_; }
  // The whole file, refused when it is (or grows) over `maxBytes`.
  std::expected<QByteArray, RegularFileError> readAll(qint64 maxBytes);
  // Up to `count` bytes from the start of the file (its header).
  QByteArray readHead(qint64 count);
  // The next line without its "\n" (a last line without one included); none
  // at the end. A line over `maxLineBytes` is skipped whole and reported in
  // `skippedLongLines`.
  std::optional<QByteArray> readLine(qint64 maxLineBytes);
  int skippedLongLines() const { return skippedLongLines_; }
  // Where the next line starts; `seek` goes to such a place (an earlier
  // pass's position), false when the file is shorter.
  qint64 position() const { return readBytes_ - (buffer_.size() - offset_); }
  bool seek(qint64 position);
  bool failed() const { return failed_; }
  // The open descriptor, still owned by this object: for a library that
  // must open the very file that was checked (as /proc/self/fd/N).
  int descriptor() const { return fd_; }
  // Hands the descriptor over to a QFile open for reading, for readers that
  // take a device (an image reader). This object is closed afterwards.
  std::unique_ptr<QFile> intoDevice();

 private:
  friend std::optional<QString> copyRegularFile(const QString&, const QString&, FileLinks);
  explicit OpenRegularFile(int fd) : fd_(fd) {}
  bool fill();

  int fd_ = -1;
  qint64 size_ = 0;
  QDateTime modified_;
  QByteArray buffer_;
  qsizetype offset_ = 0;
  qint64 readBytes_ = 0;
  bool atEnd_ = false;
  bool failed_ = false;
  int skippedLongLines_ = 0;
};

std::expected<QByteArray, RegularFileError> readRegularFile(const QString& path, qint64 maxBytes,
                                                            FileLinks links = FileLinks::follow);

// A regular file open for reading as a QFile, for readers that take a device
// (an image reader): null for anything else (checked as OpenRegularFile::open
// does, so a FIFO never blocks).
std::unique_ptr<QFile> openRegularFileDevice(const QString& path, FileLinks links = FileLinks::follow);

// Copies the regular file `from` to a new file `to` with its permissions,
// in pieces (any size): `to` is created exclusively without following a
// link, so nothing existing is replaced. Anything but a regular file at
// `from` is refused (a FIFO or a device never blocks the copy). The error,
// and a partial copy removed, on failure.
std::optional<QString> copyRegularFile(const QString& from, const QString& to, FileLinks links = FileLinks::follow);

// The size of a regular file; an error for anything else.
std::expected<qint64, RegularFileError> regularFileSize(const QString& path, FileLinks links = FileLinks::follow);

// Writes `bytes` to `path` atomically: a temporary file beside it, created
// exclusively without following links (mode 0600 when private, else 0644
// less the umask), flushed to disk and renamed over `path`. A link at `path`
// is replaced by the file; its target is never written or changed. The
// folder must exist. An error text on failure; the old file then stays.
std::optional<QString> writeRegularFileAtomically(const QString& path, const QByteArray& bytes, bool privateFile = true);

// Removes the entry `name` of the folder `parent` without following any
// link: a link is unlinked itself (its target stays), a folder is emptied
// entry by entry relative to its own open descriptor, so a folder swapped
// for a link halfway never leads outside. False when something stayed.
bool removeEntryWithoutFollowing(const QString& parent, const QString& name);

}  // namespace zazur
