#pragma once
// The application's side of this Mac's phone-link server. Decides when the
// server runs (started as an overlay-event source, receiving on, a pairing
// code present) and answers its questions: which devices may send, where a
// received file is saved and under which name, what this Mac is called and
// which portal style is announced. Files go into the save folder, text onto
// the pasteboard (a lone web link is opened), portal gestures to `onPortal`,
// and every received item raises a transfer event at the notch.
//
// All state belongs to the main thread. The server's handlers run on its own
// thread and wait there for the main thread; the main thread never waits for
// the server.

#include "Zazur/phonelink/CatchPairingCode.h"
#include "Zazur/system/OverlayEventSource.h"
#include "core/phonelink/CatchAfterReceiving.h"
#include "core/phonelink/CatchDevices.h"
#include "core/phonelink/CatchSession.h"
#include "core/phonelink/CatchStaging.h"
#include "core/phonelink/PlatformDevice.h"
#include "core/shell/Clock.h"
#include "core/shell/Log.h"
#include "core/shell/Published.h"
#include "platform/UserDefaults.h"
#include "platform/phonelink/CatchServer.h"
#include "platform/phonelink/ReceivedItemActions.h"

#include <QObject>

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace zazur {

class CatchReceiver : public QObject, public OverlayEventSource {
  Q_OBJECT
 public:
  static constexpr char devicesKey[] = "catchDevices";

  struct Dependencies {
    std::shared_ptr<platform::UserDefaults> defaults;
    std::shared_ptr<platform::ReceivedItemActions> actions;
    std::shared_ptr<platform::ServiceDirectory> directory;  // where the service is advertised
    platform::CatchServerOptions serverOptions;             // its directory is filled in
    Clock* clock = &Clock::system();
  };

  CatchReceiver(CatchPairingCode& pairingCode, PlatformDeviceIdentity identity, Dependencies dependencies,
                QObject* parent = nullptr);
  ~CatchReceiver() override;

  Published<QList<CatchDevice>> devices;
  Published<bool> isListening{false};

  void setEnabled(bool enabled);
  bool isEnabled() const { return enabled_; }
  void setSaveFolder(const QString& path);
  QString saveFolder() const { return saveFolder_; }
  void setAfterReceiving(CatchAfterReceiving action) { afterReceiving_ = action; }
  void setOpenLinks(bool open) { openLinks_ = open; }
  void setPortalStyle(std::optional<QString> style) { portalStyle_ = std::move(style); }
  std::function<void(const CatchPortalEvent&)> onPortal;

  // OverlayEventSource: the server runs only between start and stop.
  void start(Callback onEvent) override;
  void stop() override;

  void setBlocked(const QString& deviceID, bool blocked);

  // Where items stage while they arrive: a private folder on the save
  // folder's file system (see CatchStaging).
  QString stagingFolder() const { return staging_->stagingFolder(); }

  // Tests: the port of the running server, once listening.
  std::optional<quint16> listeningPort() const { return port_; }

  // Whether a received text is a web link to open: after trimming, no white
  // space inside, http or https (any case) and a host.
  static std::optional<QUrl> linkIn(const QString& text);

 private:
  void update();
  void serverFailed(const QString& message);
  CatchServerHandlers makeHandlers(const std::shared_ptr<std::atomic<bool>>& alive);
  bool admit(const QString& deviceID, const QString& deviceName);
  std::expected<QString, QString> store(const QString& stagedPath, const CatchItemMeta& meta);
  void receiveText(const QString& text);
  void saveDevices();
  void dropServer();

  CatchPairingCode& pairingCode_;
  PlatformDeviceIdentity identity_;
  Dependencies deps_;
  Logger log_{"Catch"};
  bool enabled_ = false;
  QString saveFolder_;
  std::shared_ptr<CatchStagingPlace> staging_;
  CatchAfterReceiving afterReceiving_ = CatchAfterReceiving::nothing;
  bool openLinks_ = true;
  std::optional<QString> portalStyle_;
  std::unique_ptr<platform::CatchServer> server_;
  std::shared_ptr<std::atomic<bool>> serverAlive_;
  std::optional<QString> serverCode_;
  std::optional<quint16> port_;
  Callback onEvent_;
  SubscriptionBag subscriptions_;
};

}  // namespace zazur
