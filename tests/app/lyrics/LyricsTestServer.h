#pragma once
// A local answer table for the lyrics and music-video web clients: each path
// prefix gets a fixed answer, and a path may be held back until released.

#include "support/LocalHttpServer.h"

#include <QTcpServer>
#include <QThread>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

namespace zazur::test {

class AnswerTable {
 public:
  AnswerTable() {
    server.setHandler([state = state_](const HttpRequest& request) {
      HttpResponse response = HttpResponse::withStatus(404);
      bool hold = false;
      {
        std::lock_guard lock(state->mutex);
        for (const auto& [prefix, answer] : state->answers)
          if (request.path.startsWith(prefix)) response = answer;
        hold = state->holding;
      }
      for (int i = 0; hold && state->holding && i < 3000; ++i) QThread::msleep(1);
      return response;
    });
  }
  void answer(const QByteArray& pathPrefix, HttpResponse response) {
    std::lock_guard lock(state_->mutex);
    state_->answers[pathPrefix] = std::move(response);
  }
  void json(const QByteArray& pathPrefix, const QByteArray& body) {
    answer(pathPrefix, HttpResponse::ok("application/json", body));
  }
  // Answers wait until released (at most 3 s).
  void hold(bool on) { state_->holding = on; }
  std::size_t requestCount() const { return server.requests().size(); }

  LocalHttpServer server;

 private:
  struct State {
    std::mutex mutex;
    std::map<QByteArray, HttpResponse> answers;
    std::atomic<bool> holding{false};
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Accepts connections and never answers: every request runs into its time-out.
class SilentServer {
 public:
  SilentServer() { server.listen(QHostAddress::LocalHost); }
  QUrl url(const QString& path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(path));
  }
  int connections() {
    while (server.hasPendingConnections()) {
      server.nextPendingConnection()->setParent(&server);
      ++accepted;
    }
    return accepted;
  }
  QTcpServer server;
  int accepted = 0;
};

}  // namespace zazur::test
