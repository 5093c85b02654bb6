/*
 * Works out where the program keeps its data, settings and temporary folders, and creates folders
 * and files closed to other users. Two function-local statics hold the overrides; the getters
 * consult them on each call, so a new override takes effect at once, and an empty one falls back
 * to the platform's location.
 */
#include "core/shell/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace zazur {

namespace {
QString& overrideRoot() {
  static QString root;
  return root;
}
QString& overrideHome() {
  static QString home;
  return home;
}
}  // namespace

QString Paths::applicationSupport() {
  if (!overrideRoot().isEmpty()) return overrideRoot() + QStringLiteral("/data/Zazur");
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Zazur");
}

QString Paths::userDefaultsFile() {
  if (!overrideRoot().isEmpty()) return overrideRoot() + QStringLiteral("/config/Zazur/UserDefaults.json");
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/Zazur/UserDefaults.json");
}

QString Paths::homeFolder() { return overrideHome().isEmpty() ? QDir::homePath() : overrideHome(); }

QString Paths::privateTempRoot() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QDir(runtime).exists()) return runtime;
  return QDir::tempPath();
}

bool Paths::ensurePrivateFolder(const QString& path) {
  constexpr QFile::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
  // The missing folders, outermost first; each is created with its mode, so
  // none is ever open to others, not even for a moment.
  QStringList missing;
  // Climbs to the nearest ancestor that exists. For /a/b/c with just /a present, the list becomes
  // /a/b, /a/b/c.
  for (QString p = QDir::cleanPath(QFileInfo(path).absoluteFilePath()); !QFileInfo::exists(p);) {
    missing.prepend(p);
    const QString parent = QFileInfo(p).absolutePath();
    // The root is its own parent; without this the climb would not end.
    if (parent == p) break;
    p = parent;
  }
  // A failed mkdir is accepted when the folder is there anyway, for instance made meanwhile by
  // another process.
  for (const QString& folder : missing)
    if (!QDir().mkdir(folder, owner) && !QFileInfo(folder).isDir()) return false;
  if (!QFileInfo(path).isDir()) return false;
  return QFile::setPermissions(path, owner);
}

bool Paths::makePrivateFile(const QString& path) {
  return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void Paths::setOverrideRoot(const QString& root) { overrideRoot() = root; }
void Paths::setOverrideHome(const QString& home) { overrideHome() = home; }

}  // namespace zazur
