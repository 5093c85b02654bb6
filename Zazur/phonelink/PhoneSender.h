#pragma once
// This Mac's sending side of the phone link. While sending is on and a
// pairing code is present it browses for the companion phone's service,
// publishes the one phone whose record carries the same pairing code's tag
// and the role "iphone", and sends files and text to it. All state belongs to
// the main thread; a transfer runs on a worker thread.

#include "Zazur/phonelink/CatchPairingCode.h"
#include "core/phonelink/CatchClientTypes.h"
#include "core/phonelink/PlatformDevice.h"
#include "core/shell/Log.h"
#include "core/shell/Published.h"
#include "platform/phonelink/CatchLink.h"
#include "platform/phonelink/ServiceDirectory.h"

#include <QObject>
#include <QStringList>

#include <expected>
#include <functional>
#include <optional>

namespace zazur {

class PhoneSender : public QObject {
  Q_OBJECT
 public:
  struct Phone {
    QString name;
    CatchEndpoint endpoint;
    bool operator==(const Phone&) const = default;
  };
  using Result = std::expected<QStringList, CatchClientFailure>;

  PhoneSender(CatchPairingCode& pairingCode, PlatformDeviceIdentity identity,
              std::shared_ptr<platform::ServiceDirectory> directory, QObject* parent = nullptr);
  ~PhoneSender() override;

  Published<std::optional<Phone>> phone;

  void setEnabled(bool enabled);
  bool isEnabled() const { return enabled_; }
  // The pairing code it browses with; none while it is not browsing.
  const std::optional<QString>& browserCode() const { return browserCode_; }

  // Sends the items to the published phone; `done` runs on the main thread
  // with the names the phone reported, one per item, or the failure. When
  // several services carry the phone's tag, each is tried in turn until one
  // completes the handshake (only the phone can); that one is published as
  // the phone from then on.
  void send(QList<CatchOutgoingItem> items, std::function<void(Result)> done);

  // Tests: bounds for the client's waits.
  void setTimeouts(platform::CatchLinkTimeouts timeouts) { timeouts_ = timeouts; }

 private:
  void update();
  void browserFailed();
  void found(QList<Phone> phones);

  CatchPairingCode& pairingCode_;
  PlatformDeviceIdentity identity_;
  std::shared_ptr<platform::ServiceDirectory> directory_;
  Logger log_{"PhoneSender"};
  bool enabled_ = false;
  Subscription browser_;
  bool browsing_ = false;
  std::optional<QString> browserCode_;
  QList<Phone> candidates_;          // every service with the tag, the phone first
  std::optional<Phone> answered_;    // the one that completed the last handshake
  platform::CatchLinkTimeouts timeouts_;
  SubscriptionBag subscriptions_;
};

}  // namespace zazur
