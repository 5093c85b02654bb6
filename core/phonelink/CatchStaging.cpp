/*
 * Picks where incoming items are staged, preferably on the save folder's file system, and checks
 * that they fit. Paths may not exist yet, so the space and device lookups climb from the path to
 * the nearest ancestor that answers. folderFor() makes the choice, and bringBeside() moves an item
 * that was staged on another file system after all. CatchStagingPlace shares the chosen folder
 * between threads under a mutex and gives the cache candidate until a save folder is set.
 */
#include "core/phonelink/CatchStaging.h"

#include "core/phonelink/CatchFileMove.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace zazur {

namespace CatchStaging {

qint64 safetyMargin(qint64 fileSystemBytes) {
  constexpr qint64 kMiB = 1024 * 1024;
  // 10 GiB gives about 102 MiB, raised to 256 MiB; 100 GiB gives 1 GiB; 500 GiB gives 5 GiB, cut
  // to 2 GiB.
  return std::clamp(fileSystemBytes / 100, 256 * kMiB, 2048 * kMiB);
}

bool leavesMargin(qint64 availableBytes, qint64 fileSystemBytes, qint64 bytes) {
  if (bytes < 0) return false;
  const qint64 margin = safetyMargin(fileSystemBytes);
  // Subtracting the margin, instead of adding it to bytes, cannot overflow. With 1000 MiB free on
  // a 10 GiB disk, up to 744 MiB fit.
  return availableBytes >= margin && bytes <= availableBytes - margin;
}

bool hasRoomFor(const QString& folder, qint64 bytes) {
  for (QString p = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());;) {
    struct statvfs vfs {};
    if (::statvfs(QFile::encodeName(p).constData(), &vfs) == 0) {
      // Block counts are in units of f_frsize; f_bsize steps in when that is zero.
      const auto unit = qint64(vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize);
      return leavesMargin(qint64(vfs.f_bavail) * unit, qint64(vfs.f_blocks) * unit, bytes);
    }
    const QString parent = QFileInfo(p).absolutePath();
    // The root is its own parent, which ends the climb.
    if (parent == p) return true;
    p = parent;
  }
}

std::optional<quint64> fileSystemOf(const QString& path) {
  for (QString p = QDir::cleanPath(QFileInfo(path).absoluteFilePath());;) {
    struct stat st {};
    if (::stat(QFile::encodeName(p).constData(), &st) == 0) return quint64(st.st_dev);
    const QString parent = QFileInfo(p).absolutePath();
    if (parent == p) return std::nullopt;
    p = parent;
  }
}

bool onSameFileSystem(const QString& a, const QString& b) {
  const auto fa = fileSystemOf(a), fb = fileSystemOf(b);
  // If either device is unknown the answer is false, so callers take the path for different file
  // systems.
  return fa && fb && *fa == *fb;
}

QString folderFor(const QString& saveFolder, const QString& cacheCandidate) {
  if (onSameFileSystem(cacheCandidate, saveFolder)) return cacheCandidate;
  // The nearest existing folder decides whether a hidden folder can be made
  // inside the save folder (the save folder itself may not exist yet).
  // A file in the way means the save folder cannot be made at all.
  QString existing = QDir::cleanPath(QFileInfo(saveFolder).absoluteFilePath());
  while (!QFileInfo::exists(existing)) {
    const QString parent = QFileInfo(existing).absolutePath();
    if (parent == existing) break;
    existing = parent;
  }
  const QFileInfo info(existing);
  if (info.isDir() && info.isWritable()) return QDir(saveFolder).filePath(QString::fromLatin1(hiddenFolderName));
  return cacheCandidate;
}

std::expected<QString, QString> bringBeside(const QString& stagedPath, const QString& saveFolder) {
  if (onSameFileSystem(stagedPath, saveFolder)) return stagedPath;
  if (!QDir().mkpath(saveFolder)) return std::unexpected(QStringLiteral("The save folder cannot be created"));
  const QString beside = QDir(saveFolder).filePath(
      QStringLiteral(".zazur-") + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".part"));
  if (auto moved = moveWithoutReplacing(stagedPath, beside); !moved) return std::unexpected(moved.error());
  return beside;
}

}  // namespace CatchStaging

void CatchStagingPlace::setSaveFolder(const QString& saveFolder) {
  // Done before locking because it asks the disk, which could hold up the server's thread.
  const QString staging = CatchStaging::folderFor(saveFolder, cacheCandidate_);
  std::lock_guard lock(mutex_);
  // Both members change under one lock, so a reader cannot pair a new save folder with an old
  // staging folder.
  saveFolder_ = saveFolder;
  staging_ = staging;
}

QString CatchStagingPlace::saveFolder() const {
  std::lock_guard lock(mutex_);
  return saveFolder_;
}

QString CatchStagingPlace::stagingFolder() const {
  std::lock_guard lock(mutex_);
  if (staging_.isEmpty()) return cacheCandidate_;
  // Inside the save folder: the save folder itself is made with its usual
  // mode first (the staging folder alone is private).
  if (QFileInfo(staging_).absolutePath() == QFileInfo(saveFolder_).absoluteFilePath()) QDir().mkpath(saveFolder_);
  return staging_;
}

}  // namespace zazur
