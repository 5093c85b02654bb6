/*
 * Passes each request on to the desktop through Qt, except that revealing a file first tries the
 * file manager over the session bus and opens the containing folder when that fails.
 */
#include "platform/phonelink/ReceivedItemActions.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>

namespace zazur::platform {

void DesktopReceivedItemActions::setPasteboardText(const QString& text) {
  // The cast yields null without a GUI application, and the text is then dropped, as there is no
  // clipboard.
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) app->clipboard()->setText(text);
}

void DesktopReceivedItemActions::openLink(const QUrl& url) { QDesktopServices::openUrl(url); }

void DesktopReceivedItemActions::revealFile(const QString& path) {
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  // ShowItems takes URIs, not plain paths.
  call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
  const QUrl folder = QUrl::fromLocalFile(QFileInfo(path).absolutePath());
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    QDesktopServices::openUrl(folder);
    return;
  }
  // Asynchronous: the main thread does not wait for the file manager.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 3000));
  // The folder is captured by value because the reply arrives after this method has returned. The
  // watcher has no parent, so it deletes itself here.
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [folder](QDBusPendingCallWatcher* w) {
    if (w->isError()) QDesktopServices::openUrl(folder);
    w->deleteLater();
  });
}

void DesktopReceivedItemActions::openFile(const QString& path) {
  QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

}  // namespace zazur::platform
