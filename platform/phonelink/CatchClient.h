#pragma once
// The sending side of the phone link: one TLS connection per call, hello,
// then the items one after another, each confirmed by the receiver, and the
// names under which the receiver stored them. Blocks the calling thread (run
// it off the GUI thread); every wait is bounded.
//
// A file is announced with its size and then exactly that many bytes are
// sent: a file that grows meanwhile is cut at the announced size, and one that
// ends early fails the exchange (the receiver would otherwise read the next
// frame as item bytes).

#include "core/phonelink/CatchClientTypes.h"
#include "platform/phonelink/CatchLink.h"

#include <QStringList>

#include <expected>
#include <functional>
#include <optional>

namespace zazur::platform {

namespace CatchClient {

using Failure = CatchClientFailure;
using Progress = std::function<void(qint64 sent, qint64 total)>;

inline constexpr qint64 chunkBytes = 262'144;

std::expected<QStringList, Failure> send(const QList<CatchOutgoingItem>& items, const CatchEndpoint& to,
                                         const QString& code, const CatchHello& hello, Progress progress = {},
                                         std::optional<qint64> abortAfter = std::nullopt,
                                         CatchLinkTimeouts timeouts = {});

// The same with several places the receiver may be at (services that carry
// its tag: any peer can copy a tag it has seen): each is tried in order until
// one completes the TLS handshake and the hello; the items go there only.
// `reached` (when given) is set to the index of that place. The failure is
// the last one's when none answers; a refusal ends the tries (that place
// holds the code). Setting `stop` ends the send as connectionFailed.
std::expected<QStringList, Failure> sendToFirstAnswering(const QList<CatchOutgoingItem>& items,
                                                         const QList<CatchEndpoint>& candidates, const QString& code,
                                                         const CatchHello& hello, CatchLinkTimeouts timeouts = {},
                                                         int* reached = nullptr, CatchLink::StopFlag stop = {});

// The portal style the receiver announced, if any.
std::expected<std::optional<QString>, Failure> handshake(CatchLink& link, const CatchHello& hello);
std::expected<QStringList, Failure> transfer(const QList<CatchOutgoingItem>& items, CatchLink& link,
                                             const Progress& progress, std::optional<qint64> abortAfter);

}  // namespace CatchClient

// The sender of a live portal gesture (the phone's side; used against this
// Mac's listener in tests and tools).
class CatchPortalLink {
 public:
  static std::expected<std::unique_ptr<CatchPortalLink>, CatchClientFailure> open(const CatchEndpoint& to,
                                                                                  const QString& code,
                                                                                  const CatchHello& hello,
                                                                                  CatchLinkTimeouts timeouts = {});
  ~CatchPortalLink();

  std::optional<QString> portalStyle() const { return portalStyle_; }
  bool hasBegun() const { return began_; }

  void begin(const CatchPortalCard& card);
  void move(double along, double cross);
  std::expected<QStringList, CatchClientFailure> release(const QList<CatchOutgoingItem>& items,
                                                         const CatchClient::Progress& progress = {});
  void cancel();

 private:
  CatchPortalLink(std::unique_ptr<CatchLink> link, std::optional<QString> style);
  std::unique_ptr<CatchLink> link_;
  std::optional<QString> portalStyle_;
  bool began_ = false;
};

}  // namespace zazur::platform
