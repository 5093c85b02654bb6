#pragma once
// Collects the log lines written while it lives (category and message), so a
// test can check what a component logged. One capture at a time.

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <mutex>
#include <utility>
#include <vector>

namespace zazur::test {

class LogCapture {
 public:
  struct Line {
    QString category;  // e.g. "app.zazur.Keychain"
    QtMsgType type;
    QString message;
  };

  LogCapture() {
    current() = this;
    previous_ = qInstallMessageHandler(&LogCapture::handler);
  }
  ~LogCapture() {
    qInstallMessageHandler(previous_);
    current() = nullptr;
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<Line> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // The messages logged under "app.zazur.<category>".
  QStringList messages(const QString& category) const {
    QStringList out;
    for (const auto& l : lines())
      if (l.category == QStringLiteral("app.zazur.") + category) out << l.message;
    return out;
  }

 private:
  static LogCapture*& current() {
    static LogCapture* c = nullptr;
    return c;
  }
  static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (LogCapture* c = current()) {
      std::lock_guard lock(c->mutex_);
      c->lines_.push_back({QString::fromUtf8(context.category ? context.category : ""), type, message});
    }
  }

  QtMessageHandler previous_ = nullptr;
  mutable std::mutex mutex_;
  std::vector<Line> lines_;
};

}  // namespace zazur::test
