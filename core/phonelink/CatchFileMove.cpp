/*
 * Moves a file with a single rename that refuses an existing target, falling back to a byte copy
 * where that rename isn't available. In the fallback the source is removed only after the copy has
 * been written, synced and closed, so a failure part way leaves it in place. Errors come back as
 * the system's own text. The separate opening check tests a file on disk by kind, suffix, detected
 * type and first bytes, and a single hit refuses it.
 */
#include "core/phonelink/CatchFileMove.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef RENAME_NOREPLACE
// For C library headers that lack the name; the value is the kernel's own flag bit.
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace zazur {

namespace {

constexpr mode_t kFileMode = 0644;

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Acts as a move when it succeeds. On failure it deletes its partial target, but a file that was
// there before is untouched, because O_EXCL makes the open itself fail.
std::expected<void, QString> copyExclusive(const QByteArray& from, const QByteArray& to) {
  const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return std::unexpected(errnoText(errno));
  const int out = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode);
  if (out < 0) {
    // Saved first, since close may overwrite errno.
    const int e = errno;
    ::close(in);
    return std::unexpected(errnoText(e));
  }
  char buffer[1 << 16];
  bool ok = true;
  int failure = 0;
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      failure = errno;
      break;
    }
    ssize_t written = 0;
    // A write may accept fewer bytes than asked, so the loop goes on from the first unwritten one.
    // A call interrupted by a signal is simply repeated.
    while (written < n) {
      const ssize_t w = ::write(out, buffer + written, std::size_t(n - written));
      if (w < 0) {
        if (errno == EINTR) continue;
        ok = false;
        failure = errno;
        break;
      }
      written += w;
    }
    if (!ok) break;
  }
  // Write errors can surface this late, and the source is about to be deleted, so the data must
  // reach the disk first.
  if (ok && ::fsync(out) != 0) {
    ok = false;
    failure = errno;
  }
  ::close(in);
  // Close can report an error too, but an earlier failure keeps its own code.
  if (::close(out) != 0 && ok) {
    ok = false;
    failure = errno;
  }
  if (!ok) {
    ::unlink(to.constData());
    return std::unexpected(errnoText(failure));
  }
  ::unlink(from.constData());
  return {};
}

}  // namespace

std::expected<void, QString> moveWithoutReplacing(const QString& from, const QString& to) {
  const QByteArray src = QFile::encodeName(from), dst = QFile::encodeName(to);
  // The kernel checks and renames in one step, so a target that appears in between isn't
  // overwritten. A rename keeps the source's mode, hence the chmod, which drops execute bits.
  if (::syscall(SYS_renameat2, AT_FDCWD, src.constData(), AT_FDCWD, dst.constData(), RENAME_NOREPLACE) == 0) {
    ::chmod(dst.constData(), kFileMode);
    return {};
  }
  const int e = errno;
  // Across file systems, or where the file system has no no-replace rename:
  // copy into a file that must not exist yet.
  if (e == EXDEV || e == EINVAL || e == ENOSYS) return copyExclusive(src, dst);
  // A taken name ends here with EEXIST; it must not reach the copy.
  return std::unexpected(errnoText(e));
}

bool isSafeToOpen(const QString& path) {
  QFileInfo info(path);
  // isFile follows links and accepts a link to a regular file, so links need their own test.
  if (!info.isFile() || info.isExecutable() || info.isSymLink()) return false;
  static const QSet<QString> risky{
      QStringLiteral("sh"),       QStringLiteral("bash"), QStringLiteral("zsh"),    QStringLiteral("csh"),
      QStringLiteral("ksh"),      QStringLiteral("fish"), QStringLiteral("command"), QStringLiteral("tool"),
      QStringLiteral("desktop"),  QStringLiteral("app"),  QStringLiteral("appimage"), QStringLiteral("run"),
      QStringLiteral("bin"),      QStringLiteral("elf"),  QStringLiteral("out"),    QStringLiteral("so"),
      QStringLiteral("py"),       QStringLiteral("pyw"),  QStringLiteral("pl"),     QStringLiteral("rb"),
      QStringLiteral("php"),      QStringLiteral("js"),   QStringLiteral("mjs"),    QStringLiteral("jar"),
      QStringLiteral("exe"),      QStringLiteral("msi"),  QStringLiteral("bat"),    QStringLiteral("cmd"),
      QStringLiteral("com"),      QStringLiteral("ps1"),  QStringLiteral("vbs"),    QStringLiteral("scpt"),
      QStringLiteral("applescript"), QStringLiteral("workflow"), QStringLiteral("pkg"), QStringLiteral("deb"),
      QStringLiteral("rpm"),      QStringLiteral("dmg"),  QStringLiteral("lnk"),    QStringLiteral("url"),
      QStringLiteral("webloc"),   QStringLiteral("inetloc"), QStringLiteral("terminal"), QStringLiteral("kdelnk")};
  // suffix() takes what follows the last dot, so "photo.jpg.SH" is tested as "sh".
  if (risky.contains(info.suffix().toLower())) return false;
  static const QStringList riskyTypes{
      QStringLiteral("application/x-executable"), QStringLiteral("application/x-sharedlib"),
      QStringLiteral("application/x-pie-executable"), QStringLiteral("application/x-shellscript"),
      QStringLiteral("application/x-desktop"), QStringLiteral("application/x-ms-dos-executable"),
      QStringLiteral("application/x-msdownload"), QStringLiteral("application/x-executable-script"),
      QStringLiteral("text/x-script"), QStringLiteral("application/x-perl"), QStringLiteral("text/x-python"),
      QStringLiteral("application/x-ruby"), QStringLiteral("application/javascript"),
      QStringLiteral("application/x-java-archive")};
  // By name and by content: a desktop may pick the handler by either.
  const QMimeDatabase db;
  // inherits also matches the type itself, so both a listed type and its subtypes are refused. The
  // content match catches a script renamed to "photo.jpg".
  for (const QMimeType& type : {db.mimeTypeForFile(info, QMimeDatabase::MatchDefault),
                                db.mimeTypeForFile(info, QMimeDatabase::MatchContent)})
    for (const QString& t : riskyTypes)
      if (type.inherits(t)) return false;
  // Content that starts like a script is never opened either.
  QFile f(path);
  if (f.open(QIODevice::ReadOnly) && f.read(2) == "#!") return false;
  return true;
}

}  // namespace zazur
