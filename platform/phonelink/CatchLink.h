#pragma once
// The sending side's view of one phone-link connection: opens the TLS
// connection, writes encoded frames and raw item bytes, and turns what comes
// back into whole frames. Its operations block the calling thread (never the
// GUI thread) until done; every wait is bounded, and a peer that stays silent
// ends the wait as connectionFailed. cancel() may be called from any thread
// and ends every wait; so does the `stop` flag given at construction once it
// is set (the link's owner can set it without holding the link).

#include "core/phonelink/CatchClientTypes.h"
#include "core/phonelink/CatchKeys.h"

#include <atomic>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <thread>

class QSslSocket;

namespace zazur::platform {

struct CatchLinkTimeouts {
  int connectMs = 15'000;  // TCP connect and TLS handshake
  int writeMs = 60'000;    // a write that makes no progress
  int replyMs = 60'000;    // silence while a frame is awaited
};

class CatchLink {
 public:
  using Failure = CatchClientFailure;

  using StopFlag = std::shared_ptr<const std::atomic<bool>>;
  CatchLink(CatchEndpoint endpoint, CatchTlsParameters parameters, CatchLinkTimeouts timeouts = {},
            StopFlag stop = {});
  ~CatchLink();
  CatchLink(const CatchLink&) = delete;
  CatchLink& operator=(const CatchLink&) = delete;

  // Connects and completes the handshake, or fails with connectionFailed.
  std::expected<void, Failure> open();
  // Writes the bytes and returns once they have gone out.
  std::expected<void, Failure> send(const QByteArray& bytes);
  // Writes the bytes without waiting; `then` runs (on this thread) once they
  // have gone out or the write failed.
  void sendWithoutWaiting(const QByteArray& bytes, std::function<void()> then = {});
  // The next frame the peer sent. Item bytes from the peer are dropped.
  // Wire failures of the incoming stream pass through as they are.
  std::expected<CatchFrame, Failure> nextFrame();
  // Closes the connection; pending and later operations fail.
  void cancel();
  bool isCancelled() const { return cancelled_ || (stop_ && *stop_); }

 private:
  // Waits until `done` holds; `writing` waits on writes and counts progress
  // as activity, else on readable data.
  bool waitSlice(const std::function<bool()>& done, int timeoutMs, bool writing);
  void runPendingCallbacks();

  CatchEndpoint endpoint_;
  CatchTlsParameters parameters_;
  CatchLinkTimeouts timeouts_;
  std::unique_ptr<QSslSocket> socket_;
  CatchDecoder decoder_;
  std::deque<CatchFrame> pending_;
  std::vector<std::function<void()>> afterWrite_;
  std::atomic<bool> cancelled_{false};
  StopFlag stop_;
  bool opened_ = false;
  std::thread::id owner_;
};

}  // namespace zazur::platform
