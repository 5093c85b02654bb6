#pragma once
// What the desktop does with items received from the phone: text onto the
// general pasteboard, web links opened in the default browser, a received
// file selected in a file-viewer window or opened with its default
// application. The simulated one records every request.

#include <QString>
#include <QStringList>
#include <QUrl>

#include <vector>

namespace zazur::platform {

class ReceivedItemActions {
 public:
  virtual ~ReceivedItemActions() = default;
  virtual void setPasteboardText(const QString& text) = 0;
  virtual void openLink(const QUrl& url) = 0;
  virtual void revealFile(const QString& path) = 0;
  virtual void openFile(const QString& path) = 0;
};

class SimulatedReceivedItemActions final : public ReceivedItemActions {
 public:
  void setPasteboardText(const QString& text) override { pasteboard = text; }
  void openLink(const QUrl& url) override { openedLinks.push_back(url); }
  void revealFile(const QString& path) override { revealed << path; }
  void openFile(const QString& path) override { openedFiles << path; }

  QString pasteboard;
  std::vector<QUrl> openedLinks;
  QStringList revealed;
  QStringList openedFiles;
};

// The Linux desktop: the GUI clipboard, the desktop's URL handlers and the
// file manager's ShowItems call on the session bus (else the folder opens).
class DesktopReceivedItemActions final : public ReceivedItemActions {
 public:
  void setPasteboardText(const QString& text) override;
  void openLink(const QUrl& url) override;
  void revealFile(const QString& path) override;
  void openFile(const QString& path) override;
};

}  // namespace zazur::platform
