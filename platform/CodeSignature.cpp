/*
 * Compares a folder with a JSON manifest of SHA-256 digests, and can write that manifest. The
 * check goes from the manifest itself to the files it lists and then sweeps the sealed folders for
 * extras, stopping at the first problem and returning its code. Writing and sweeping use the same
 * folder walk, so they agree on what is sealed.
 */
#include "platform/CodeSignature.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <sys/stat.h>

#include <map>

namespace zazur::platform {

namespace {

const char* const kSealedFolders[] = {"Resources", "PrivateFrameworks"};

bool writableByOthers(const QString& path) {
  struct stat st {};
  // lstat() looks at a link itself, not its target. A path that cannot be examined counts as
  // writable, so the check fails rather than passes.
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return true;
  return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// Every entry under the sealed folders, relative to the root; links are
// reported so that they can be refused.
std::map<QString, QFileInfo> sealedEntries(const QString& root) {
  std::map<QString, QFileInfo> out;
  const QDir base(root);
  for (const char* folder : kSealedFolders) {
    const QString top = base.filePath(QString::fromLatin1(folder));
    if (!QFileInfo(top).isDir()) continue;
    // The folder itself is an entry too, so its own permissions and a link in its place are
    // checked.
    out.emplace(QString::fromLatin1(folder), QFileInfo(top));
    // Hidden and System bring in dot files and broken links. Links are listed but not followed,
    // since FollowSymlinks is absent.
    QDirIterator it(top, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      out.emplace(base.relativeFilePath(path), it.fileInfo());
    }
  }
  return out;
}

}  // namespace

QString CodeSignature::manifestPath(const QString& root) {
  return QDir(root).filePath(QStringLiteral("_CodeSignature/CodeResources.json"));
}

QByteArray CodeSignature::sha256Hex(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  QCryptographicHash hash(QCryptographicHash::Sha256);
  if (!hash.addData(&f)) return {};
  return hash.result().toHex();
}

bool CodeSignature::canCreateStaticCode(const QString& root) { return !root.isEmpty() && QFileInfo(root).isDir(); }

int CodeSignature::checkValidity(const QString& root) {
  const QString manifest = manifestPath(root);
  const QFileInfo manifestInfo(manifest);
  // exists() follows links, so a dangling link counts as no manifest; the next line refuses a link
  // that resolves.
  if (!manifestInfo.exists()) return unsigned_;
  if (manifestInfo.isSymLink() || !manifestInfo.isFile()) return signatureFailed;
  if (writableByOthers(root) || writableByOthers(manifestInfo.absolutePath()) || writableByOthers(manifest))
    return writableResource;

  QFile file(manifest);
  if (!file.open(QIODevice::ReadOnly) || file.size() > 4 * 1024 * 1024) return signatureFailed;
  const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
  if (!doc.isObject() || !doc.object().value(QLatin1String("files")).isObject()) return signatureFailed;
  const QJsonObject files = doc.object().value(QLatin1String("files")).toObject();
  // An empty list would leave the digest loop with nothing to check.
  if (files.isEmpty()) return signatureFailed;

  const QDir base(root);
  for (auto it = files.begin(); it != files.end(); ++it) {
    // Cleaning folds inner steps first, so "Resources/../../x" becomes "../x" and a test of the
    // prefix is enough to catch a path leaving the root.
    const QString rel = QDir::cleanPath(it.key());
    if (rel.startsWith(QLatin1String("../")) || rel == QLatin1String("..") || QDir::isAbsolutePath(rel) ||
        !it.value().isString())
      return signatureFailed;
    const QFileInfo info(base.filePath(rel));
    // Tested before isFile(), which follows links and would accept one that points to a regular
    // file.
    if (info.isSymLink()) return resourceAdded;
    if (!info.isFile()) return resourceModified;
    if (writableByOthers(info.absoluteFilePath())) return writableResource;
    if (sha256Hex(info.absoluteFilePath()) != it.value().toString().toLatin1().toLower()) return resourceModified;
  }

  // Strict: nothing in the sealed folders beyond what the manifest lists.
  for (const auto& [rel, info] : sealedEntries(root)) {
    if (info.isSymLink()) return resourceAdded;
    if (writableByOthers(info.absoluteFilePath())) return writableResource;
    if (info.isDir()) continue;
    // Looks up the key as written, not the cleaned one: a file listed as "./Resources/a" passes
    // the loop above but is reported as added here.
    if (!files.contains(rel)) return resourceAdded;
  }
  return valid;
}

bool CodeSignature::writeManifest(const QString& root) {
  QJsonObject files;
  // Links are left out of the manifest, and checkValidity() will still refuse a bundle that
  // contains one.
  for (const auto& [rel, info] : sealedEntries(root))
    if (info.isFile() && !info.isSymLink()) files.insert(rel, QString::fromLatin1(sha256Hex(info.absoluteFilePath())));
  const QString path = manifestPath(root);
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
  QSaveFile out(path);
  if (!out.open(QIODevice::WriteOnly)) return false;
  out.write(QJsonDocument(QJsonObject{{QStringLiteral("files"), files}}).toJson());
  // QSaveFile replaces the old manifest only here, and commit() also returns false if the earlier
  // write failed.
  return out.commit();
}

}  // namespace zazur::platform
