#pragma once
// Service advertising and browsing on the local network (the stand-in for
// Bonjour): a listener advertises a named service of a type with a text
// record; a browser sees the current set of services of a type. The
// in-process directory serves tests and this machine (no multicast DNS is
// sent); a network backend can implement the same interface later.

#include "core/shell/Subscription.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

namespace zazur::platform {

struct ServiceRecord {
  QString name;
  QString type;  // e.g. "_dizazuvede._tcp"
  QMap<QString, QString> txt;
  QString host;  // where the service accepts connections
  quint16 port = 0;
  bool operator==(const ServiceRecord&) const = default;
};

// A DNS-SD text record's entries ("key=value", or a bare "key") as a map:
// the first entry of a key counts, an entry without a key is dropped.
QMap<QString, QString> textRecordFromEntries(const QList<QByteArray>& entries);

class ServiceDirectory {
 public:
  using Results = QList<ServiceRecord>;
  virtual ~ServiceDirectory() = default;
  // Advertises until the token ends. Callable from any thread.
  [[nodiscard]] virtual Subscription advertise(ServiceRecord record) = 0;
  // Browses services of `type` until the token ends. Both callbacks run on the
  // main thread: `onResults` with the whole current set (at start and on every
  // change), `onFailure` when browsing fails (it then stops).
  [[nodiscard]] virtual Subscription browse(const QString& type, std::function<void(const Results&)> onResults,
                                            std::function<void(const QString& error)> onFailure) = 0;
  // Until the token ends, `onRecovered` runs on the main thread each time
  // browsing can work again after failing (the daemon behind the directory
  // has come back): a failed browser is then worth starting anew.
  [[nodiscard]] virtual Subscription watchRecovery(std::function<void()> onRecovered) = 0;
};

class InProcessServiceDirectory final : public ServiceDirectory {
 public:
  InProcessServiceDirectory();
  ~InProcessServiceDirectory() override;
  Subscription advertise(ServiceRecord record) override;
  Subscription browse(const QString& type, std::function<void(const Results&)> onResults,
                      std::function<void(const QString& error)> onFailure) override;
  Subscription watchRecovery(std::function<void()> onRecovered) override;

  // Tests: the advertised services of a type, a browse failure delivered to
  // every running browser of that type, and the directory working again.
  Results services(const QString& type) const;
  void failBrowsers(const QString& type, const QString& error);
  void recover();

  // The process's directory.
  static std::shared_ptr<InProcessServiceDirectory> shared();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace zazur::platform
