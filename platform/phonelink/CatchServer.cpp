#include "platform/phonelink/CatchServer.h"

#include "platform/JoinedThreads.h"
#include "platform/phonelink/CatchTls.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QSslPreSharedKeyAuthenticator>
#include <QSslServer>
#include <QSet>
#include <QSslSocket>
#include <QTimer>

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zazur::platform {

namespace {

constexpr qint64 kReceiveLimit = 262'144;
// How long a closing connection may take to hand its last bytes to the peer
// and see the peer close, before it is cut.
constexpr int kCloseGraceMs = 5'000;

// The TLS listener with the connection caps: a connection past the total cap,
// or past the cap of its peer's address, is closed as soon as it is accepted,
// before any TLS work; the others are counted until their socket is gone
// (handshake failed or timed out, or the session has closed).
class CappedSslServer final : public QSslServer {
 public:
  CappedSslServer(int total, int perPeer, QObject* parent) : QSslServer(parent), total_(total), perPeer_(perPeer) {}

 protected:
  void incomingConnection(qintptr descriptor) override {
    const QString peer = peerOf(int(descriptor));
    if (held_ >= total_ || byPeer_[peer] >= perPeer_) {
      if (byPeer_[peer] == 0) byPeer_.erase(peer);
      ::close(int(descriptor));
      return;
    }
    arriving_ = peer;
    QSslServer::incomingConnection(descriptor);  // makes the socket as a child
    arriving_.reset();
  }

  void childEvent(QChildEvent* event) override {
    QSslServer::childEvent(event);
    if (event->type() != QEvent::ChildAdded || !arriving_ || counted_.contains(event->child())) return;
    const QString peer = *arriving_;
    QObject* socket = event->child();
    counted_.insert(socket);
    ++held_;
    ++byPeer_[peer];
    // The socket outlives its time as a child: the session takes it over.
    connect(socket, &QObject::destroyed, this, [this, socket, peer] {
      counted_.remove(socket);
      --held_;
      if (--byPeer_[peer] <= 0) byPeer_.erase(peer);
    });
  }

 private:
  static QString peerOf(int descriptor) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0) return {};
    QHostAddress host(reinterpret_cast<sockaddr*>(&address));
    bool mapped = false;
    const quint32 v4 = host.toIPv4Address(&mapped);  // one peer, whichever family it came by
    return mapped ? QHostAddress(v4).toString() : host.toString();
  }

  const int total_;
  const int perPeer_;
  int held_ = 0;
  std::map<QString, int> byPeer_;
  QSet<QObject*> counted_;
  std::optional<QString> arriving_;
};

// One accepted connection: the socket, its transport for the session, and the
// session. Lives on the server's thread until the socket has fully closed.
class Host final : public CatchSessionPeer {
 public:
  Host(QSslSocket* socket, QString folder, CatchServerHandlers handlers)
      : socket_(socket), session_(std::make_shared<CatchSession>(*this, std::move(folder), std::move(handlers))) {}
  ~Host() override {
    graceTimer_.reset();
    if (socket_) {
      QObject::disconnect(socket_, nullptr, nullptr, nullptr);
      socket_->abort();
      socket_->deleteLater();
    }
  }

  QSslSocket* socket() const { return socket_; }
  CatchSession& session() { return *session_; }
  std::function<void()> onClosed;  // the socket is gone for good

  void begin() {
    QObject::connect(socket_, &QSslSocket::readyRead, socket_, [this] { readAvailable(); });
    QObject::connect(socket_, &QSslSocket::encryptedBytesWritten, socket_, [this](qint64) { checkFlushed(); });
    QObject::connect(socket_, &QSslSocket::disconnected, socket_, [this] { socketGone(); });
    QObject::connect(socket_, &QSslSocket::errorOccurred, socket_, [this](QAbstractSocket::SocketError) {
      readAvailable();
      socketGone();
    });
    readAvailable();
  }

  void write(const QByteArray& bytes, std::function<void()> written) override {
    if (!socket_ || gone_) {
      if (written) written();
      return;
    }
    socket_->write(bytes);
    if (written) callbacks_.push_back(std::move(written));
    checkFlushed();
  }

  void close() override {
    if (closing_ || gone_) return;
    closing_ = true;
    // Owned by the host, so it cannot fire once the host is gone.
    graceTimer_ = std::make_unique<QTimer>();
    graceTimer_->setSingleShot(true);
    QObject::connect(graceTimer_.get(), &QTimer::timeout, graceTimer_.get(), [this] { finish(); });
    graceTimer_->start(kCloseGraceMs);
    checkFlushed();
  }

 private:
  void readAvailable() {
    if (!socket_) return;
    while (socket_->bytesAvailable() > 0) {
      const QByteArray chunk = socket_->read(kReceiveLimit);
      if (chunk.isEmpty()) break;
      // After the session has ended, incoming bytes are only drained so that
      // the peer sees an orderly close.
      if (!session_->hasEnded()) session_->receive(chunk);
    }
  }

  void checkFlushed() {
    if (!socket_ || socket_->bytesToWrite() > 0 || socket_->encryptedBytesToWrite() > 0) return;
    fireCallbacks();
    if (closing_ && !halfClosed_) {
      halfClosed_ = true;
      // Our side is done: send FIN but keep reading, so that unread data of
      // the peer cannot turn the close into a reset that loses our last frame.
      const qintptr fd = socket_->socketDescriptor();
      if (fd >= 0) ::shutdown(int(fd), SHUT_WR);
      else finish();
    }
  }

  void fireCallbacks() {
    auto callbacks = std::move(callbacks_);
    callbacks_.clear();
    for (auto& fn : callbacks) fn();
  }

  void socketGone() {
    if (gone_) return;
    gone_ = true;
    fireCallbacks();
    session_->end();
    finish();
  }

  void finish() {
    if (finished_) return;
    finished_ = true;
    gone_ = true;
    session_->end();
    if (auto fn = std::move(onClosed)) fn();
  }

  QPointer<QSslSocket> socket_;
  std::unique_ptr<QTimer> graceTimer_;
  std::shared_ptr<CatchSession> session_;
  std::vector<std::function<void()>> callbacks_;
  bool closing_ = false;
  bool halfClosed_ = false;
  bool gone_ = false;
  bool finished_ = false;
};

}  // namespace

struct CatchServer::Core : std::enable_shared_from_this<Core> {
  CatchTlsParameters parameters;
  CatchKeys::TextRecord txt;
  std::optional<QString> serviceName;
  QString folder;
  CatchServerHandlers handlers;
  Options options;  // without its directory, which the owner keeps
  std::weak_ptr<ServiceDirectory> directory;
  std::function<void(const QString&)> onFailure;

  QEventLoop* loop = nullptr;  // the thread's, while it runs
  QObject* context = nullptr;  // lives on the thread; target of posted work
  QSslServer* server = nullptr;
  Subscription advertisement;

  std::mutex postMutex;
  bool accepting = true;  // false once the final clean-up is scheduled
  // Posted before the thread has made its context; handed to it in order.
  std::vector<std::function<void()>> early;

  mutable std::mutex sessionsMutex;
  std::map<Host*, std::unique_ptr<Host>> hosts;

  std::function<void(std::expected<quint16, Failure>)> pendingStart;
  bool started = false;
  bool cancelled = false;

  // Runs `fn` on the server's thread; dropped once the thread is going away.
  bool post(std::function<void()> fn) {
    std::lock_guard lock(postMutex);
    if (!accepting) return false;
    if (context)
      QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
    else
      early.push_back(std::move(fn));
    return true;
  }

  // The server's thread: its loop runs until shutDown(), then everything it
  // made there is gone before the thread ends.
  void run() {
    QEventLoop threadLoop;  // also gives the thread its event dispatcher
    auto* threadContext = new QObject;
    {
      std::lock_guard lock(postMutex);
      loop = &threadLoop;
      context = threadContext;
      for (auto& fn : early) QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
      early.clear();
    }
    threadLoop.exec();
    {
      std::lock_guard lock(postMutex);
      accepting = false;
      loop = nullptr;
      context = nullptr;
    }
    releaseAll();
    delete threadContext;
    // The sockets' own deferred deletion.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // At the end of the application: the sessions are cut now.
  void stopNow() {
    cancelOnThread();
    shutDown();
  }

  void resolveStart(std::expected<quint16, Failure> result) {
    if (auto fn = std::move(pendingStart)) {
      pendingStart = nullptr;
      fn(std::move(result));
    }
  }

  void startOnThread() {
    if (started) return;
    started = true;
    if (cancelled) {
      resolveStart(std::unexpected(Failure{Failure::Code::notStarted, QStringLiteral("cancelled")}));
      return;
    }
    server = new CappedSslServer(std::max(1, options.maxConnections), std::max(1, options.maxConnectionsPerPeer),
                                 context);
    server->setSslConfiguration(catchtls::configuration());
    server->setHandshakeTimeout(options.handshakeTimeoutMs);
    server->setMaxPendingConnections(std::max(1, options.maxConnections));
    std::weak_ptr<Core> weak = weak_from_this();
    const CatchTlsParameters params = parameters;
    QObject::connect(server, &QSslServer::preSharedKeyAuthenticationRequired, context,
                     [params](QSslSocket*, QSslPreSharedKeyAuthenticator* auth) {
                       catchtls::answerServer(*auth, params);
                     });
    const int idle = parameters.keepAliveIdleSeconds;
    QObject::connect(server, &QSslServer::startedEncryptionHandshake, context,
                     [idle](QSslSocket* socket) { catchtls::applyKeepAlive(*socket, idle); });
    QObject::connect(server, &QTcpServer::pendingConnectionAvailable, context, [weak] {
      if (auto self = weak.lock()) self->acceptPending();
    });
    QObject::connect(server, &QTcpServer::acceptError, context, [weak](QAbstractSocket::SocketError) {
      if (auto self = weak.lock()) self->listenerFailed();
    });
    if (!server->listen(options.address, options.port)) {
      const QString error = server->errorString();
      server->close();
      resolveStart(std::unexpected(Failure{Failure::Code::notStarted, error}));
      return;
    }
    const quint16 port = server->serverPort();
    if (auto d = directory.lock(); serviceName && d) {
      advertisement = d->advertise(
          ServiceRecord{*serviceName, QString::fromLatin1(CatchKeys::serviceType), txt, options.advertisedHost, port});
    }
    resolveStart(port);
  }

  void listenerFailed() {
    if (!server) return;
    const QString error = server->errorString();
    server->close();
    advertisement.cancel();
    if (onFailure) onFailure(error);
  }

  void acceptPending() {
    while (server && server->hasPendingConnections()) {
      auto* socket = qobject_cast<QSslSocket*>(server->nextPendingConnection());
      if (!socket) continue;
      if (cancelled) {
        socket->abort();
        socket->deleteLater();
        continue;
      }
      socket->setParent(nullptr);
      auto host = std::make_unique<Host>(socket, folder, handlers);
      Host* key = host.get();
      std::weak_ptr<Core> weak = weak_from_this();
      host->onClosed = [weak, key] {
        auto self = weak.lock();
        if (!self) return;
        // Released on a later turn: the host may be inside its own callback.
        self->post([weak, key] {
          auto self = weak.lock();
          if (!self) return;
          std::unique_ptr<Host> done;
          {
            std::lock_guard lock(self->sessionsMutex);
            auto it = self->hosts.find(key);
            if (it == self->hosts.end()) return;
            done = std::move(it->second);
            self->hosts.erase(it);
          }
          self->maybeQuit();
        });
      };
      {
        std::lock_guard lock(sessionsMutex);
        hosts.emplace(key, std::move(host));
      }
      key->begin();
    }
  }

  void cancelOnThread() {
    if (cancelled) return;
    cancelled = true;
    resolveStart(std::unexpected(Failure{Failure::Code::notStarted, QStringLiteral("cancelled")}));
    advertisement.cancel();
    if (server) server->close();
    std::vector<Host*> live;
    {
      std::lock_guard lock(sessionsMutex);
      for (auto& [key, host] : hosts) live.push_back(key);
    }
    for (Host* h : live) h->session().end();
    maybeQuit();
    // Connections that do not close in time are cut with the thread.
    std::weak_ptr<Core> weak = weak_from_this();
    QTimer::singleShot(kCloseGraceMs + 500, context, [weak] {
      if (auto self = weak.lock()) self->shutDown();
    });
  }

  void maybeQuit() {
    if (!cancelled) return;
    bool empty;
    {
      std::lock_guard lock(sessionsMutex);
      empty = hosts.empty();
    }
    if (empty) shutDown();
  }

  // Final clean-up on the thread: after it nothing more is posted.
  void shutDown() {
    {
      std::lock_guard lock(postMutex);
      if (!accepting) return;
      accepting = false;
      // Work posted before this point still runs; the loop ends after it.
      QEventLoop* l = loop;
      QMetaObject::invokeMethod(context, [l] { l->quit(); }, Qt::QueuedConnection);
    }
    releaseAll();
  }

  void releaseAll() {
    std::map<Host*, std::unique_ptr<Host>> remaining;
    {
      std::lock_guard lock(sessionsMutex);
      remaining.swap(hosts);
    }
    remaining.clear();
    delete server;
    server = nullptr;
  }
};

CatchConnectionLimits catchConnectionLimits(long long descriptorLimit) {
  const long long reserve = std::max(256LL, descriptorLimit / 4);
  const int total = int(std::clamp(descriptorLimit - reserve, 16LL, 1LL << 20));
  return {total, std::clamp(total / 16, 4, 64)};
}

CatchConnectionLimits currentCatchConnectionLimits() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return catchConnectionLimits(1024);
  return catchConnectionLimits((long long)limit.rlim_cur);
}

std::expected<std::unique_ptr<CatchServer>, CatchServer::Failure> CatchServer::create(
    const QString& code, std::optional<QString> serviceName, CatchRole role, QString incomingFolder,
    CatchServerHandlers handlers, Options options) {
  auto parameters = CatchConnection::parameters(code);
  if (!parameters) return std::unexpected(Failure{Failure::Code::invalidCode, {}});
  auto txt = CatchKeys::txt(code, role);
  if (!txt) return std::unexpected(Failure{Failure::Code::invalidCode, {}});
  if (!catchtls::isSupported())
    return std::unexpected(
        Failure{Failure::Code::notStarted, QStringLiteral("TLS PSK-AES128-GCM-SHA256 is not available")});

  auto core = std::make_shared<Core>();
  core->parameters = *parameters;
  core->txt = *txt;
  core->serviceName = std::move(serviceName);
  core->folder = std::move(incomingFolder);
  core->handlers = std::move(handlers);
  std::shared_ptr<ServiceDirectory> directory = std::move(options.directory);
  core->directory = directory;
  core->options = std::move(options);
  // Only the end of the application waits for the thread; by then it is
  // told to cut what is still open.
  std::weak_ptr<Core> weak = core;
  const bool started = JoinedThreads::start(
      QStringLiteral("app.zazur.catch.server"), [core] { core->run(); },
      [weak] {
        if (auto self = weak.lock()) self->post([self] { self->stopNow(); });
      });
  if (!started) return std::unexpected(Failure{Failure::Code::notStarted, QStringLiteral("no thread")});
  return std::unique_ptr<CatchServer>(new CatchServer(std::move(core), std::move(directory)));
}

CatchServer::CatchServer(std::shared_ptr<Core> core, std::shared_ptr<ServiceDirectory> directory)
    : core_(std::move(core)), directory_(std::move(directory)) {}

CatchServer::~CatchServer() { cancel(); }

void CatchServer::start(std::function<void(std::expected<quint16, Failure>)> completion) {
  auto core = core_;
  auto failure = onFailure;
  auto shared = std::make_shared<std::function<void(std::expected<quint16, Failure>)>>(std::move(completion));
  const bool posted = core->post([core, failure = std::move(failure), shared]() mutable {
    if (core->started || core->pendingStart) return;
    core->onFailure = std::move(failure);
    core->pendingStart = std::move(*shared);
    core->startOnThread();
  });
  // The server was cancelled and its thread is gone: report it here.
  if (!posted && *shared) (*shared)(std::unexpected(Failure{Failure::Code::notStarted, QStringLiteral("cancelled")}));
}

void CatchServer::cancel() {
  auto core = core_;
  core->post([core] { core->cancelOnThread(); });
}

std::size_t CatchServer::sessionCount() const {
  std::lock_guard lock(core_->sessionsMutex);
  std::size_t n = 0;
  for (auto& [key, host] : core_->hosts)
    if (!host->session().hasEnded()) ++n;
  return n;
}

}  // namespace zazur::platform
