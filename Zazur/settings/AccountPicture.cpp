/*
 * Gathers the desktop user's names and picture in two layers: the passwd entry and a .face file
 * give a base, and answers from the accounts service replace parts of it. A reading runs on a pool
 * thread, since bus calls and image decoding block, and its result is handed to the GUI thread,
 * which publishes it if it differs. Until then the shared value holds the passwd names and a null
 * picture.
 */
#include "Zazur/settings/AccountPicture.h"

#include "core/shell/MainThread.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDir>
#include <QFileInfo>
#include <QThreadPool>

#include <atomic>

#include <pwd.h>
#include <unistd.h>

namespace zazur {

namespace {

struct PasswdEntry {
  QString shortName;
  QString fullName;
};

// getpwuid returns storage that a later call may overwrite, so the fields are copied into QStrings
// at once. The USER variable steps in when there is no entry or its name is empty.
PasswdEntry passwdEntry() {
  PasswdEntry entry;
  if (const passwd* pw = ::getpwuid(::getuid())) {
    entry.shortName = QString::fromLocal8Bit(pw->pw_name);
    if (pw->pw_gecos) entry.fullName = AccountPicture::fullNameFromGecos(QString::fromLocal8Bit(pw->pw_gecos));
  }
  if (entry.shortName.isEmpty()) entry.shortName = qEnvironmentVariable("USER");
  return entry;
}

// A missing path, a folder and an undecodable file all end as a null image, which current() tests
// before it replaces the .face picture.
QImage imageAt(const QString& path) {
  if (path.isEmpty() || !QFileInfo(path).isFile()) return {};
  QImage image(path);
  return image;
}

// QImage compares by content, so decoding an unchanged file again counts as the same account and
// publishes nothing.
bool same(const AccountInfo& a, const AccountInfo& b) {
  return a.fullName == b.fullName && a.shortName == b.shortName && a.picture == b.picture;
}

}  // namespace

QString AccountPicture::fullNameFromGecos(const QString& gecos) { return gecos.section(QLatin1Char(','), 0, 0).trimmed(); }

AccountInfo AccountPicture::fromHome(const QString& home) {
  const PasswdEntry entry = passwdEntry();
  AccountInfo info;
  info.shortName = entry.shortName;
  info.fullName = entry.fullName;
  info.picture = imageAt(QDir(home).filePath(QStringLiteral(".face")));
  return info;
}

AccountInfo AccountPicture::current() {
  AccountInfo info = fromHome(QDir::homePath());
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) return info;
  QDBusInterface accounts(QStringLiteral("org.freedesktop.Accounts"), QStringLiteral("/org/freedesktop/Accounts"),
                          QStringLiteral("org.freedesktop.Accounts"), bus);
  if (!accounts.isValid()) return info;
  accounts.setTimeout(500);
  const QDBusReply<QDBusObjectPath> path = accounts.call(QStringLiteral("FindUserByName"), info.shortName);
  if (!path.isValid()) return info;
  QDBusInterface user(QStringLiteral("org.freedesktop.Accounts"), path.value().path(),
                      QStringLiteral("org.freedesktop.Accounts.User"), bus);
  if (!user.isValid()) return info;
  user.setTimeout(500);
  const QString realName = user.property("RealName").toString();
  if (!realName.isEmpty()) info.fullName = realName;
  const QImage icon = imageAt(user.property("IconFile").toString());
  if (!icon.isNull()) info.picture = icon;
  return info;
}

Published<AccountInfo>& AccountPicture::shared() {
  static auto& account = *new Published<AccountInfo>([] {  // kept to the end, past the application
    const PasswdEntry entry = passwdEntry();
    return AccountInfo{QImage(), entry.fullName, entry.shortName};
  }());
  return account;
}

void AccountPicture::read() {
  static std::atomic<bool> reading = false;
  // exchange returns the old value, so a second call leaves at once while a reading is under way.
  // The flag falls in the posted step, not at the end of the worker, so a reading counts as
  // running until its result lands.
  if (reading.exchange(true)) return;
  shared();  // the names first, on the GUI thread
  // The global pool is waited for as the application ends.
  QThreadPool::globalInstance()->start([] {
    AccountInfo info = current();
    // Expanding makes the shorter side 288 and lets the longer one exceed it: 4000 x 3000 becomes
    // 384 x 288. Smaller pictures are never enlarged.
    if (!info.picture.isNull() && std::min(info.picture.width(), info.picture.height()) > pictureSide)
      info.picture = info.picture.scaled(pictureSide, pictureSide, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    postToMain([info] {
      reading = false;
      if (!same(info, shared().value())) shared() = info;
    });
  });
}

}  // namespace zazur
