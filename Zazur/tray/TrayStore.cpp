/*
 * Keeps the tray's files in one private folder, with an index that lists them. A drop is measured
 * on a worker, accepted or refused on the main thread, copied on workers and entered in the list
 * when each copy ends. Accepted items wait in pending_ meanwhile, so their names and room stay
 * reserved. Converted files skip that stage and are moved in directly. The lists and the index are
 * touched on the main thread only, and a change to the items is followed by saving the index,
 * which an unreadable old index must first make way for.
 */
#include "Zazur/tray/TrayStore.h"

#include "core/phonelink/CatchFileMove.h"
#include "core/shell/Json.h"
#include "core/shell/MainThread.h"
#include "core/shell/Paths.h"
#include "core/shell/RegularFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <optional>

namespace zazur {

namespace {

// Extensions of directories that the Finder shows as one document.
bool isPackageExtension(const QString& extension) {
  // Matched without regard to case, so "Notes.RTFD" counts too. kind() files such a directory
  // under other instead of folder.
  static const QSet<QString> packages = {
      QStringLiteral("app"),     QStringLiteral("bundle"),        QStringLiteral("framework"),
      QStringLiteral("plugin"),  QStringLiteral("kext"),          QStringLiteral("pkg"),
      QStringLiteral("mpkg"),    QStringLiteral("rtfd"),          QStringLiteral("photoslibrary"),
      QStringLiteral("xcodeproj"), QStringLiteral("xcworkspace"), QStringLiteral("playground"),
      QStringLiteral("key"),     QStringLiteral("pages"),         QStringLiteral("numbers"),
      QStringLiteral("band"),    QStringLiteral("logicx"),        QStringLiteral("scptd")};
  return packages.contains(extension.toLower());
}

// Space on disk, not the logical length.
std::int64_t allocatedSize(const QString& path, bool* isDirectory = nullptr) {
  // lstat() measures a link itself and not what it points at, so links within a folder add nothing
  // from outside it. Blocks count as 512 bytes each: a file of one byte that takes up 8 blocks
  // counts as 4096. A path that cannot be examined counts as 0.
  struct stat st {};
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
    if (isDirectory) *isDirectory = false;
    return 0;
  }
  if (isDirectory) *isDirectory = S_ISDIR(st.st_mode);
  return std::int64_t(st.st_blocks) * 512;
}

struct CopyFailure {
  int code = 0;
  QString description;
};

std::optional<CopyFailure> copyFile(const QString& from, const QString& to, FileLinks links) {
  // Never replaces an existing destination; anything but a regular file is
  // refused on its open descriptor (a FIFO swapped in never blocks the copy).
  if (auto error = copyRegularFile(from, to, links)) return CopyFailure{EIO, *error};
  return std::nullopt;
}

// Copies a file, or a folder with its whole contents (links stay links, and
// FIFOs, devices and sockets inside are left out); never replaces anything.
// A failed copy removes what it made.
std::optional<CopyFailure> copyItem(const QString& from, const QString& to) {
  // A dangling link does not "exist" for QFileInfo, hence the extra test: it goes on to
  // copyFile(), which reports the failure.
  const QFileInfo info(from);
  if (!info.exists() && !info.isSymLink())
    return CopyFailure{ENOENT, QString::fromLocal8Bit(std::strerror(ENOENT))};
  if (!info.isDir() || info.isSymLink()) return copyFile(from, to, FileLinks::follow);
  // mkdir() fails when the destination is already there, so nothing is merged into an existing
  // folder. The cleanup below is set up only after this has succeeded, and so removes only a
  // folder made here. Owner-only access keeps the copy private and writable while it is being
  // filled.
  if (::mkdir(QFile::encodeName(to).constData(), 0700) != 0)
    return CopyFailure{errno, QString::fromLocal8Bit(std::strerror(errno))};
  const auto fail = [&to](CopyFailure f) {
    QDir(to).removeRecursively();
    return f;
  };
  // The iterator names a folder before its contents, so each parent exists in the copy by the time
  // its children arrive. It does not descend into linked folders, which also keeps link cycles
  // from running forever.
  QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  const QDir root(from);
  while (it.hasNext()) {
    const QString path = it.next();
    const QFileInfo entry = it.fileInfo();
    // The path below the source is rebuilt below the destination: copying /a/Pics to /t/Pics,
    // /a/Pics/x/1.png becomes /t/Pics/x/1.png.
    const QString target = to + QLatin1Char('/') + root.relativeFilePath(path);
    if (entry.isSymLink()) {
      if (!QFile::link(entry.symLinkTarget(), target))
        return fail(CopyFailure{EIO, QStringLiteral("link could not be made")});
    } else if (entry.isDir()) {
      if (::mkdir(QFile::encodeName(target).constData(), 0700) != 0)
        return fail(CopyFailure{errno, QString::fromLocal8Bit(std::strerror(errno))});
    } else if (!entry.isFile()) {
      continue;
    } else if (auto failure = copyFile(path, target, FileLinks::refuse)) {
      return fail(*failure);
    }
  }
  // Folders keep their own permissions once their contents are in.
  QFile::setPermissions(to, info.permissions());
  return std::nullopt;
}

// Runs `fn` on the main thread while the store lives; callable from a worker.
void backOnMain(const QPointer<TrayStore>& store, std::function<void(TrayStore&)> fn) {
  // The weak pointer is tested when the queued call runs, on the main thread, and not when the
  // worker posts it. If the store has gone by then, `fn` is dropped, and a `done` callback inside
  // it is never called.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [store, fn = std::move(fn)] {
        if (store) fn(*store);
      },
      Qt::QueuedConnection);
}

}  // namespace

QString TrayStore::defaultDirectory() { return Paths::applicationSupport() + QStringLiteral("/Tray"); }

TrayStore::TrayStore(QString directory, QObject* parent) : TrayStore(std::move(directory), Options{}, parent) {}

// The converter and the clock can be supplied by the caller; without them the real ones serve. A
// folder that cannot be made is only logged, and construction goes on.
TrayStore::TrayStore(QString directory, Options options, QObject* parent)
    : QObject(parent),
      directory_(std::move(directory)),
      options_(std::move(options)),
      clock_(options_.clock ? *options_.clock : Clock::system()) {
  if (!options_.converter)
    options_.converter = [](const QString& source, ConvertibleFormat format, QObject* context,
                            std::function<void(FileConverter::Result)> done) {
      FileConverter::convertAsync(source, format, context, std::move(done));
    };
  // The tray holds the user's files: a private folder.
  if (!Paths::ensurePrivateFolder(directory_))
    log(QStringLiteral("Tray folder could not be created"),
        {QStringLiteral("POSIX"), long(errno), QStringLiteral("the folder could not be made")});
  // Must come after the folder has been ensured and the options are in place.
  items = loadIndex();
}

TrayStore::~TrayStore() = default;

// Only builds the path; the file need not exist yet, as with the destination of a copy still to be
// made.
QString TrayStore::fileOf(const TrayItem& item) const { return directory_ + QLatin1Char('/') + item.storedName; }

std::optional<TrayItem> TrayStore::item(const QUuid& id) const {
  for (const TrayItem& i : items())
    if (i.id == id) return i;
  return std::nullopt;
}

void TrayStore::log(const QString& message, const Error& error) const {
  logger_.error(QStringLiteral("%1: %2 %3 %4")
                    .arg(message, error.domain)
                    .arg(error.code)
                    .arg(Logger::priv(error.description)));
}

// An unreadable folder and an empty one both give an empty set, so `ok` tells them apart. Links
// are left out only on request: they are no items, but they still occupy their names, which
// takenNames() has to know.
QSet<QString> TrayStore::folderNames(bool* ok, bool itemsOnly) const {
  QDir dir(directory_);
  if (ok) *ok = dir.exists() && dir.isReadable();
  QSet<QString> out;
  for (const QFileInfo& entry :
       dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
    // A symbolic link in the folder is never an item: opening, dragging or
    // converting it would reach whatever it points at.
    if (itemsOnly && entry.isSymLink()) continue;
    out.insert(entry.fileName());
  }
  return out;
}

// A missing index is a new tray and no error. An index that is there but cannot be read or decoded
// also gives an empty list, but marks the status, so that saveIndex() does not overwrite the
// user's old index.
std::vector<TrayItem> TrayStore::loadIndex() {
  const QString path = directory_ + QLatin1Char('/') + Tray::indexName;
  if (!QFileInfo::exists(path)) return {};
  const auto unreadable = [this](const Error& error) {
    indexProblem_ = error.description;
    indexStatus = IndexStatus::unreadable;
    log(QStringLiteral("Tray index could not be read"), error);
    return std::vector<TrayItem>{};
  };
  const auto bytes = readRegularFile(path, maxIndexBytes);
  if (!bytes) return unreadable({QStringLiteral("POSIX"), long(bytes.error()), describe(bytes.error())});
  const auto decoded = Tray::decodeIndex(*bytes);
  if (!decoded) return unreadable({QStringLiteral("JSON"), 0, decoded.error().description()});
  bool listed = false;
  const QSet<QString> names = folderNames(&listed, true);
  // Without this test an unreadable folder would look empty, and valid entries would be judged
  // against no names at all.
  if (!listed) return unreadable({QStringLiteral("QDir"), 0, QStringLiteral("the tray folder could not be listed")});
  return Tray::validItems(*decoded, names);
}

// Only a successful move resets the status. After a failed one it stays unreadable, so the next
// save tries again.
void TrayStore::setAside(const QString& indexPath) {
  // The unreadable file stays, under a free name, as a file without an entry.
  const QString kept = Tray::uniqueName(QStringLiteral("index.unreadable.json"), takenNames());
  if (auto moved = moveWithoutReplacing(indexPath, directory_ + QLatin1Char('/') + kept); !moved) {
    log(QStringLiteral("Tray index could not be saved"), {QStringLiteral("POSIX"), 0, moved.error()});
    return;
  }
  indexStatus = IndexStatus::ok;
  indexProblem_.clear();
}

// Expects items to hold the new list already. A failed write is logged and the list in memory
// stays ahead of the one on disk until a later save succeeds.
void TrayStore::saveIndex() {
  const QString path = directory_ + QLatin1Char('/') + Tray::indexName;
  if (indexStatus() == IndexStatus::unreadable) {
    setAside(path);
    // Never replace an unreadable index that could not be kept aside.
    if (indexStatus() == IndexStatus::unreadable) return;
  }
  if (auto error = writeFileAtomically(path, Tray::encodeIndex(items())))
    log(QStringLiteral("Tray index could not be saved"), {QStringLiteral("QSaveFile"), 0, *error});
}

// Names on disk are not enough: a pending copy may not have made its file yet, and an entry's file
// may have been deleted from outside. The index's own name is reserved so that no dropped file can
// take its place.
QSet<QString> TrayStore::takenNames() const {
  QSet<QString> taken = folderNames();
  for (const TrayItem& i : items()) taken.insert(i.storedName);
  for (const TrayItem& i : pending_) taken.insert(i.storedName);
  taken.insert(Tray::indexName);
  return taken;
}

// For a folder, adds up everything below it, subfolders' own blocks included, but not the blocks
// of the top folder itself. Walks the whole tree, so add() calls it on a worker.
std::int64_t TrayStore::byteCount(const QString& path) {
  bool isDirectory = false;
  const std::int64_t own = allocatedSize(path, &isDirectory);
  if (!isDirectory) return own;
  std::int64_t sum = 0;
  QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) sum += allocatedSize(it.next());
  return sum;
}

// Decided by the name alone for files; the contents are not read. Unknown types and names without
// an extension are other.
TrayItemKind TrayStore::kind(const QString& path) {
  const QFileInfo info(path);
  const QString extension = Tray::pathExtension(info.fileName());
  if (info.isDir()) return isPackageExtension(extension) ? TrayItemKind::other : TrayItemKind::folder;
  if (extension.isEmpty()) return TrayItemKind::other;
  static const QMimeDatabase mimes;
  const QMimeType type = mimes.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
  if (!type.isValid() || type.isDefault()) return TrayItemKind::other;
  // Looks at the type's ancestors too, so a type registered under another heading still counts
  // when it derives from an image or video type.
  const auto conforms = [&type](const QString& prefix) {
    if (type.name().startsWith(prefix)) return true;
    for (const QString& parent : type.allAncestors())
      if (parent.startsWith(prefix)) return true;
    return false;
  };
  if (conforms(QStringLiteral("image/"))) return TrayItemKind::image;
  if (conforms(QStringLiteral("video/"))) return TrayItemKind::movie;
  return TrayItemKind::other;
}

bool TrayStore::isFileOrFolder(const QString& path) {
  // A dropped link counts as what it points at (its target is copied).
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return true;  // the copy reports it
  return S_ISREG(st.st_mode) || S_ISDIR(st.st_mode);
}

// Returns before anything is measured. URLs that are not local are left out; if none remains,
// `done` is called before add() returns, otherwise later on the main thread.
void TrayStore::add(const QList<QUrl>& urls, std::function<void(TrayDrop)> done) {
  QStringList sources;
  for (const QUrl& url : urls)
    if (url.isLocalFile()) sources << url.toLocalFile();
  if (sources.isEmpty()) {
    if (done) done(TrayDrop::full);
    return;
  }
  // Measuring walks folders: off the main thread.
  QPointer<TrayStore> self = this;
  QThreadPool::globalInstance()->start([self, sources, done = std::move(done)]() mutable {
    std::vector<Measured> measured;
    for (const QString& s : sources)
      measured.push_back(isFileOrFolder(s) ? Measured{s, byteCount(s), kind(s), true} : Measured{s, 0, {}, false});
    backOnMain(self, [measured = std::move(measured), done = std::move(done)](TrayStore& store) mutable {
      store.addMeasured(measured, std::move(done));
    });
  });
}

void TrayStore::addMeasured(std::vector<Measured> measured, std::function<void(TrayDrop)> done) {
  // A FIFO, a device or a socket is never copied: a copy would wait on it.
  const bool refusedAny = std::erase_if(measured, [](const Measured& m) { return !m.isFileOrFolder; }) > 0;
  if (refusedAny) logger_.info(QStringLiteral("Dropped items that are not files or folders were refused"));
  if (measured.empty()) {
    if (done) done(TrayDrop::notAFile);
    return;
  }
  // Grows with each item, because two files called "a.png" from different folders may come in one
  // drop. Each gets its own stored name, while both keep "a.png" as the name shown.
  QSet<QString> taken = takenNames();
  std::vector<TrayItem> batch;
  std::int64_t sum = 0;
  for (const Measured& m : measured) {
    const QString name = QFileInfo(m.source).fileName();
    const QString stored = Tray::uniqueName(name, taken);
    taken.insert(stored);
    batch.push_back(TrayItem{QUuid::createUuid(), name, stored, m.size, clock_.now(), m.kind});
    sum += m.size;
  }
  // Copies under way count as if they were already in the tray, or two quick drops could each fit
  // alone and exceed the limit together. The batch is accepted or refused as a whole.
  std::vector<TrayItem> counted = items();
  counted.insert(counted.end(), pending_.begin(), pending_.end());
  if (!Tray::canAccept(sum, int(batch.size()), counted)) {
    if (done) done(TrayDrop::full);
    return;
  }
  // Reserved before the first worker starts, so that each finishCopy() finds its item here.
  pending_.insert(pending_.end(), batch.begin(), batch.end());
  // batch[i] belongs to measured[i]: the refused entries were erased before the batch was built,
  // and neither has changed since. The items are copied and finished independently, so one failure
  // does not undo the others.
  for (std::size_t i = 0; i < batch.size(); ++i) {
    const TrayItem item = batch[i];
    const QString from = measured[i].source;
    const QString to = fileOf(item);
    QPointer<TrayStore> self = this;
    QThreadPool::globalInstance()->start([self, item, from, to] {
      const auto failure = copyItem(from, to);
      backOnMain(self, [item, failure](TrayStore& store) {
        store.finishCopy(item, failure ? std::optional<Error>(Error{QStringLiteral("POSIX"), long(failure->code),
                                                                    failure->description})
                                       : std::nullopt);
      });
    });
  }
  // Reports acceptance, not completion: the copies have only been queued. A mixed drop answers
  // notAFile even though its files and folders are being copied.
  if (done) done(refusedAny ? TrayDrop::notAFile : TrayDrop::added);
}

// Runs once for each copy, whatever its outcome. Leaving pending_ first gives the room back, even
// after a failure.
void TrayStore::finishCopy(const TrayItem& item, std::optional<Error> failure) {
  std::erase_if(pending_, [&item](const TrayItem& p) { return p.id == item.id; });
  const bool wasDiscarded = discarded_.remove(item.id);
  // The tray was cleared during the copy, so the finished file is deleted instead of listed. A
  // failed copy has no file to delete.
  if (wasDiscarded) {
    if (!failure) deleteFile(item);
    return;
  }
  if (failure) {
    log(QStringLiteral("File could not be copied to the tray"), *failure);
    return;
  }
  std::vector<TrayItem> next = items();
  next.push_back(item);
  items = std::move(next);
  saveIndex();
}

// `done` gets false only when the converted file found no room. A failed conversion is logged and
// still answers true.
void TrayStore::convert(const TrayItem& item, ConvertibleFormat format, std::function<void(bool)> done) {
  options_.converter(fileOf(item), format, this, [this, done = std::move(done)](FileConverter::Result result) {
    bool fits = true;
    if (!result) {
      log(QStringLiteral("Tray conversion failed"),
          {QStringLiteral("FileConverter"), long(result.error().kind), result.error().description()});
    } else {
      fits = addConvertedFile(*result);
    }
    if (done) done(fits);
  });
}

void TrayStore::convert(const QString& itemID, const QString& format, std::function<void(bool)> done) {
  const auto found = item(QUuid::fromString(itemID));
  const auto target = fromRaw<ConvertibleFormat>(format);
  if (!found || !target) {
    // Nothing to convert: not a refusal for room.
    if (done) done(true);
    return;
  }
  convert(*found, *target, std::move(done));
}

bool TrayStore::addConvertedFile(const QString& path) {
  const QFileInfo info(path);
  // Removes the folder around the converted file on each way out, whether the file was moved,
  // refused or left behind. So `path` must lie in a folder that holds nothing else worth keeping.
  struct RemoveFolder {
    QString folder;
    ~RemoveFolder() { QDir(folder).removeRecursively(); }
  } cleanup{info.absolutePath()};
  const std::int64_t size = byteCount(path);
  std::vector<TrayItem> counted = items();
  counted.insert(counted.end(), pending_.begin(), pending_.end());
  if (!Tray::canAccept(size, 1, counted)) return false;
  const QString name = info.fileName();
  // Size and kind are taken while the file is still at `path`; after the move there would be
  // nothing left to examine there.
  const TrayItem item{QUuid::createUuid(), name, Tray::uniqueName(name, takenNames()), size, clock_.now(),
                      kind(path)};
  if (auto moved = moveWithoutReplacing(path, fileOf(item)); !moved) {
    log(QStringLiteral("Converted file could not be added"), {QStringLiteral("POSIX"), 0, moved.error()});
    return true;
  }
  std::vector<TrayItem> next = items();
  next.push_back(item);
  items = std::move(next);
  saveIndex();
  return true;
}

// Deletes a link itself and never what it points at: a linked folder is kept away from
// removeRecursively(). The isSymLink() test also lets a dangling link be removed. The error code
// is chosen by whether the path existed, not taken from the system.
std::optional<TrayStore::Error> TrayStore::deleteFile(const TrayItem& item) {
  const QString path = fileOf(item);
  const QFileInfo info(path);
  bool removed = false;
  if (info.isDir() && !info.isSymLink()) removed = QDir(path).removeRecursively();
  else if (info.exists() || info.isSymLink()) removed = QFile::remove(path);
  if (removed) return std::nullopt;
  const Error error{QStringLiteral("POSIX"), long(info.exists() ? EACCES : ENOENT),
                    info.exists() ? QStringLiteral("the file could not be removed")
                                  : QStringLiteral("no such file")};
  log(QStringLiteral("Tray file could not be removed"), error);
  return error;
}

// The entry goes even when its file could not be deleted; that failure is only logged. Entries are
// matched by id, since two items may show the same name.
void TrayStore::remove(const TrayItem& item) {
  deleteFile(item);
  std::vector<TrayItem> next = items();
  std::erase_if(next, [&item](const TrayItem& i) { return i.id == item.id; });
  items = std::move(next);
  saveIndex();
}

// Copies still running cannot be deleted yet, so their ids are noted and finishCopy() deletes each
// file when it is complete. Until then they stay in pending_ and go on counting towards the tray's
// limit.
void TrayStore::clear() {
  for (const TrayItem& item : items()) deleteFile(item);
  items = std::vector<TrayItem>{};
  for (const TrayItem& p : pending_) discarded_.insert(p.id);
  saveIndex();
}

}  // namespace zazur
