#pragma once
// Where received items are staged while they arrive: a private (0700) folder
// on the same file system as the save folder, so that the final move is a
// rename and a large item never sits in RAM (the runtime folder is memory
// backed) nor gets copied at the end. The user's cache folder serves when it
// shares the save folder's file system; else a hidden folder inside the save
// folder does. Where neither works, items stage in the cache folder and are
// copied next to the save folder before they are stored, off the GUI thread.

#include <QString>

#include <expected>
#include <mutex>
#include <optional>

namespace zazur {

namespace CatchStaging {

inline constexpr char hiddenFolderName[] = ".Zazur-Recebendo";

// The file system (device number) that holds `path`, or would hold it once
// created: that of its nearest existing ancestor.
std::optional<quint64> fileSystemOf(const QString& path);
bool onSameFileSystem(const QString& a, const QString& b);

// The staging folder for items bound for `saveFolder`, given the cache
// folder's staging candidate.
QString folderFor(const QString& saveFolder, const QString& cacheCandidate);

// Moves a staged file that lies on another file system next to the save
// folder (a hidden ".part" file there, created exclusively) and returns its
// new path; a file already on the save folder's file system stays where it is.
std::expected<QString, QString> bringBeside(const QString& stagedPath, const QString& saveFolder);

// The free space a received item must leave on its disk: 1 % of the file
// system, at least 256 MiB and at most 2 GiB.
qint64 safetyMargin(qint64 fileSystemBytes);
// Whether `bytes` more fit with the margin left, given what the file system
// has free for this user and its size.
bool leavesMargin(qint64 availableBytes, qint64 fileSystemBytes, qint64 bytes);
// The same for the file system that holds `folder` (or its nearest existing
// ancestor); true when it cannot be asked.
bool hasRoomFor(const QString& folder, qint64 bytes);

}  // namespace CatchStaging

// The save folder and its staging folder, shared between the main thread
// (which sets them) and the server's thread (which reads them).
class CatchStagingPlace {
 public:
  explicit CatchStagingPlace(QString cacheCandidate) : cacheCandidate_(std::move(cacheCandidate)) {}
  void setSaveFolder(const QString& saveFolder);
  QString saveFolder() const;
  QString stagingFolder() const;

 private:
  mutable std::mutex mutex_;
  QString cacheCandidate_;
  QString saveFolder_;
  QString staging_;
};

}  // namespace zazur
