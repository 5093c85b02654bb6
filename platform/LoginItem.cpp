/*
 * Starts the application at login through an XDG autostart entry, and offers a simulated item that
 * only keeps a status. The real item stores no state of its own: status() re-reads the entry file
 * each time and compares it with what registerItem() would write, so both depend on the same
 * execValue().
 */
#include "platform/LoginItem.h"

#include "core/shell/Json.h"
#include "core/shell/RegularFile.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace zazur::platform {

XdgAutostartLoginItem::XdgAutostartLoginItem(QString entryPath, QString executable)
    : entryPath_(std::move(entryPath)), executable_(std::move(executable)) {}

QString XdgAutostartLoginItem::defaultEntryPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/autostart/Zazur.desktop");
}

// The order matters: doubling comes last so that it also covers the backslashes added by the loop.
// For example, a$b becomes a\$b and then a\\$b, one literal backslash ends up as four, and 50%
// becomes 50%%.
QString XdgAutostartLoginItem::execValue(const QString& executable) {
  // Inside double quotes, ", `, $ and \ are escaped with a backslash; a
  // literal % is written %%; then the value's own escaping doubles every
  // backslash.
  QString quoted;
  for (QChar c : executable) {
    if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') quoted += u'\\';
    if (c == u'%') quoted += u'%';
    quoted += c;
  }
  quoted.replace(u'\\', QStringLiteral("\\\\"));
  return u'"' + quoted + u'"';
}

QByteArray XdgAutostartLoginItem::entry(const QString& executable) {
  return QStringLiteral(
             "[Desktop Entry]\n"
             "Type=Application\n"
             "Name=Zazur\n"
             "Comment=Abre o Zazur ao iniciar a sessão\n"
             "Exec=%1\n"
             "Terminal=false\n"
             "X-GNOME-Autostart-enabled=true\n")
      .arg(execValue(executable))
      .toUtf8();
}

namespace {
bool usable(const QString& executable) {
  // Exec is a single line of the entry, so a path with a line break would spill over into further
  // lines.
  if (executable.isEmpty() || executable.contains(u'\n') || executable.contains(u'\r')) return false;
  const QFileInfo info(executable);
  return info.isFile() && info.isExecutable();
}
}  // namespace

LoginItemStatus XdgAutostartLoginItem::status() const {
  if (!usable(executable_)) return LoginItemStatus::notFound;
  const auto bytes = readRegularFile(entryPath_, 1024 * 1024);
  if (!bytes) return LoginItemStatus::notRegistered;
  // Our entry, not switched off by the desktop's own settings, for this executable.
  bool inEntry = false, ours = false, off = false;
  // Compared as a whole line, so an entry written for another path, such as before the application
  // was moved, counts as not registered.
  const QString exec = QStringLiteral("Exec=") + execValue(executable_);
  for (const QByteArray& raw : bytes->split('\n')) {
    const QString line = QString::fromUtf8(raw).trimmed();
    if (line.startsWith(u'[')) {
      // Keys count only inside this group; any other header switches matching off until it appears
      // again.
      inEntry = line == QLatin1String("[Desktop Entry]");
      continue;
    }
    if (!inEntry) continue;
    if (line == exec) ours = true;
    if (line == QLatin1String("Hidden=true") || line == QLatin1String("X-GNOME-Autostart-enabled=false")) off = true;
  }
  // A switch-off wins wherever it stands in the group, before or after Exec.
  return ours && !off ? LoginItemStatus::enabled : LoginItemStatus::notRegistered;
}

std::expected<void, QString> XdgAutostartLoginItem::registerItem() {
  if (!usable(executable_)) return std::unexpected(QStringLiteral("O aplicativo não foi encontrado."));
  // Replaces the whole entry, so a Hidden=true added to it earlier disappears and the item is
  // enabled again.
  if (auto err = writeFileAtomically(entryPath_, entry(executable_), false))
    return std::unexpected(QStringLiteral("Não foi possível gravar %1: %2").arg(entryPath_, *err));
  return {};
}

std::expected<void, QString> XdgAutostartLoginItem::unregisterItem() {
  QFile file(entryPath_);
  // A missing entry is already the wanted result, so unregistering twice succeeds.
  if (file.exists() && !file.remove())
    return std::unexpected(QStringLiteral("Não foi possível remover %1: %2").arg(entryPath_, file.errorString()));
  return {};
}

std::expected<void, QString> SimulatedLoginItem::registerItem() {
  ++registerCalls_;
  // A failing call is counted but leaves status_ as it was.
  if (failure_) return std::unexpected(*failure_);
  status_ = requiresApproval_ ? LoginItemStatus::requiresApproval : LoginItemStatus::enabled;
  return {};
}

std::expected<void, QString> SimulatedLoginItem::unregisterItem() {
  ++unregisterCalls_;
  if (failure_) return std::unexpected(*failure_);
  status_ = LoginItemStatus::notRegistered;
  return {};
}

}  // namespace zazur::platform
