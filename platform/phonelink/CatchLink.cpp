/*
 * Runs one client TLS connection with blocking calls on a QSslSocket, without needing an event
 * loop. open() must succeed first; then send() and sendWithoutWaiting() write to the socket, while
 * nextFrame() passes incoming bytes through the decoder into a queue of frames. The blocking calls
 * wait in short slices and look at the cancel flags between them, which is how another thread can
 * end them.
 */
#include "platform/phonelink/CatchLink.h"

#include "platform/phonelink/CatchTls.h"

#include <QElapsedTimer>
#include <QSslPreSharedKeyAuthenticator>
#include <QSslSocket>

namespace zazur::platform {

namespace {
// Bounds how long a single Qt wait can delay noticing a cancel.
constexpr int kSliceMs = 20;
constexpr qint64 kReceiveLimit = 65'536;
}  // namespace

// The constructing thread is recorded as the owner, so the link has to be built on the thread that
// will use it.
CatchLink::CatchLink(CatchEndpoint endpoint, CatchTlsParameters parameters, CatchLinkTimeouts timeouts, StopFlag stop)
    : endpoint_(std::move(endpoint)),
      parameters_(std::move(parameters)),
      timeouts_(timeouts),
      stop_(std::move(stop)),
      owner_(std::this_thread::get_id()) {}

CatchLink::~CatchLink() {
  if (socket_) socket_->abort();
}

// The limit is on silence, not on the whole write: with 60,000 ms, a write lasting three minutes
// passes if the byte count keeps changing within each minute. When reading, the clock is not
// restarted.
bool CatchLink::waitSlice(const std::function<bool()>& done, int timeoutMs, bool writing) {
  QElapsedTimer silence;
  silence.start();
  qint64 lastProgress = -1;
  while (!done()) {
    if (isCancelled()) return false;
    if (socket_->state() == QAbstractSocket::UnconnectedState) return done();
    if (silence.elapsed() > timeoutMs) return false;
    if (writing)
      socket_->waitForBytesWritten(kSliceMs);
    else
      socket_->waitForReadyRead(kSliceMs);
    if (writing) {
      const qint64 progress = socket_->bytesToWrite() + socket_->encryptedBytesToWrite();
      if (progress != lastProgress) {
        lastProgress = progress;
        silence.restart();
      }
    }
  }
  return true;
}

std::expected<void, CatchLink::Failure> CatchLink::open() {
  if (isCancelled() || opened_) return std::unexpected(Failure::connectionFailed());
  // Set before the attempt, so a failed link cannot be reopened; a retry needs a new one.
  opened_ = true;
  socket_ = std::make_unique<QSslSocket>();
  socket_->setSslConfiguration(catchtls::configuration());
  socket_->setPeerVerifyMode(QSslSocket::VerifyNone);
  const CatchTlsParameters params = parameters_;
  // The connection is direct because the authenticator must be filled in before the signal
  // returns.
  QObject::connect(socket_.get(), &QSslSocket::preSharedKeyAuthenticationRequired, socket_.get(),
                   [params](QSslPreSharedKeyAuthenticator* auth) { catchtls::answerClient(*auth, params); },
                   Qt::DirectConnection);
  QObject::connect(socket_.get(), &QSslSocket::encryptedBytesWritten, socket_.get(),
                   [this](qint64) { runPendingCallbacks(); }, Qt::DirectConnection);
  socket_->connectToHostEncrypted(endpoint_.host, endpoint_.port, endpoint_.host);
  QElapsedTimer timer;
  timer.start();
  // Unlike waitSlice(), this limit covers the whole of connecting and handshaking.
  while (!socket_->isEncrypted()) {
    if (isCancelled() || timer.elapsed() > timeouts_.connectMs) {
      socket_->abort();
      return std::unexpected(Failure::connectionFailed());
    }
    if (socket_->state() == QAbstractSocket::UnconnectedState) return std::unexpected(Failure::connectionFailed());
    socket_->waitForEncrypted(kSliceMs);
  }
  catchtls::applyKeepAlive(*socket_, parameters_.keepAliveIdleSeconds);
  return {};
}

void CatchLink::runPendingCallbacks() {
  const bool stillWriting = socket_ && socket_->state() == QAbstractSocket::ConnectedState &&
                            (socket_->bytesToWrite() > 0 || socket_->encryptedBytesToWrite() > 0);
  if (stillWriting) return;
  // The list is emptied before the calls because a callback may call cancel(), which comes back
  // here.
  auto callbacks = std::move(afterWrite_);
  afterWrite_.clear();
  for (auto& fn : callbacks) fn();
}

std::expected<void, CatchLink::Failure> CatchLink::send(const QByteArray& bytes) {
  if (!socket_ || isCancelled() || !socket_->isEncrypted()) return std::unexpected(Failure::connectionFailed());
  if (socket_->write(bytes) != bytes.size()) return std::unexpected(Failure::connectionFailed());
  const bool flushed = waitSlice(
      [this] {
        return socket_->bytesToWrite() == 0 && socket_->encryptedBytesToWrite() == 0;
      },
      timeouts_.writeMs, true);
  // A dropped connection can leave the write buffers empty too, so empty buffers alone do not
  // prove the bytes went out.
  if (!flushed || isCancelled() || socket_->state() != QAbstractSocket::ConnectedState)
    return std::unexpected(Failure::connectionFailed());
  return {};
}

void CatchLink::sendWithoutWaiting(const QByteArray& bytes, std::function<void()> then) {
  if (!socket_ || isCancelled() || !socket_->isEncrypted() || socket_->write(bytes) != bytes.size()) {
    if (then) then();
    return;
  }
  // Stored before flush(), which may already report written bytes and run the callbacks.
  if (then) afterWrite_.push_back(std::move(then));
  socket_->flush();
  runPendingCallbacks();
}

std::expected<CatchFrame, CatchLink::Failure> CatchLink::nextFrame() {
  for (;;) {
    // One read can hold several frames; the extra ones wait here for later calls.
    if (!pending_.empty()) {
      CatchFrame frame = std::move(pending_.front());
      pending_.pop_front();
      return frame;
    }
    if (!socket_ || isCancelled()) return std::unexpected(Failure::connectionFailed());
    if (socket_->bytesAvailable() == 0) {
      const bool readable = waitSlice([this] { return socket_->bytesAvailable() > 0; }, timeouts_.replyMs, false);
      if (!readable) return std::unexpected(Failure::connectionFailed());
    }
    const QByteArray bytes = socket_->read(kReceiveLimit);
    // An empty read goes back to the cancel and connection checks.
    if (bytes.isEmpty()) continue;
    auto events = decoder_.append(bytes);
    if (!events) return std::unexpected(Failure::wireFailure(events.error()));
    for (auto& e : *events)
      if (const auto* f = e.as<CatchEvent::FrameEvent>()) pending_.push_back(f->frame);
  }
}

void CatchLink::cancel() {
  cancelled_ = true;
  // On the link's own thread the socket closes at once; elsewhere the next
  // wait of the owning thread sees the flag.
  if (socket_ && std::this_thread::get_id() == owner_) {
    // Once aborted, the socket no longer counts as writing, so the waiting callbacks run now.
    socket_->abort();
    runPendingCallbacks();
  }
}

}  // namespace zazur::platform
