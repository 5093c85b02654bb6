#pragma once
// PAM as the journey's programs meet it: the "login" service checks this
// user's password against a private table, through PAM's test wrapper
// (libpam-wrapper), so a journey can type a password it knows.

#include "Rig.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <pwd.h>
#include <unistd.h>

namespace zazur::journey {

// The wrapper's password module, wherever the system keeps it.
inline QString pamMatrixModule() {
  for (const QString& root : {QStringLiteral("/usr/lib"), QStringLiteral("/usr/lib64"), QStringLiteral("/lib")}) {
    QDirIterator it(root, {QStringLiteral("pam_matrix.so")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      if (path.contains(QLatin1String("pam_wrapper"))) return path;
    }
  }
  return {};
}

// The address sanitizer's runtime as this process loaded it, when it is a
// sanitized build: preloaded libraries must come after it in the programs the
// rig starts, or the sanitized programs refuse to run.
inline QByteArray addressSanitizerRuntime() {
#if defined(__SANITIZE_ADDRESS__)
  QFile maps(QStringLiteral("/proc/self/maps"));
  if (!maps.open(QIODevice::ReadOnly)) return {};
  for (const QByteArray& line : maps.readAll().split('\n')) {
    const qsizetype slash = line.indexOf('/');
    if (slash >= 0 && line.contains("/libasan.so")) return line.mid(slash).trimmed();
  }
#endif
  return {};
}

// The "login" service of a private PAM configuration: this user, `password`.
// Sets the test process's environment, which every program the rig starts
// afterwards inherits: call it before starting them.
inline bool usePrivatePasswordTable(const Rig& rig, const QString& password) {
  const QString module = pamMatrixModule();
  if (module.isEmpty()) return false;
  const QString dir = rig.home() + QStringLiteral("/pam");
  QDir().mkpath(dir + QStringLiteral("/services"));
  const struct passwd* pw = ::getpwuid(::geteuid());
  if (!pw) return false;
  QFile passdb(dir + QStringLiteral("/passdb"));
  if (!passdb.open(QIODevice::WriteOnly)) return false;
  passdb.write(QByteArray(pw->pw_name) + ':' + password.toUtf8() + ":login\n");
  passdb.close();
  QFile service(dir + QStringLiteral("/services/login"));
  if (!service.open(QIODevice::WriteOnly)) return false;
  const QByteArray line = module.toUtf8() + " passdb=" + passdb.fileName().toUtf8() + '\n';
  service.write("auth required " + line + "account required " + line);
  service.close();
  // The wrapper, with the claim that keeps its configuration folder this
  // program's own when others start at the same moment.
  QByteArray preload = QByteArrayLiteral(ZAZUR_JOURNEY_PAM_WRAPPER_CLAIM " libpam_wrapper.so");
  if (const QByteArray runtime = addressSanitizerRuntime(); !runtime.isEmpty()) preload.prepend(runtime + ' ');
  qputenv("LD_PRELOAD", preload);
  qputenv("PAM_WRAPPER", "1");
  qputenv("PAM_WRAPPER_SERVICE_DIR", (dir + QStringLiteral("/services")).toUtf8());
  return true;
}

}  // namespace zazur::journey
