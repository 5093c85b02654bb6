#include "Zazur/phonelink/PhoneSender.h"

#include "core/phonelink/CatchKeys.h"
#include "core/shell/MainThread.h"
#include "platform/JoinedThreads.h"
#include "platform/phonelink/CatchClient.h"

#include <QPointer>

#include <atomic>

namespace zazur {

namespace {
// Every service that announces the role "iphone" with this code's tag, in the
// browser's order. Any peer can copy a tag it has seen, so this may hold more
// than the phone: a send tries each until one completes the handshake.
QList<PhoneSender::Phone> matchingPhones(const platform::ServiceDirectory::Results& results, const QString& code) {
  QList<PhoneSender::Phone> found;
  for (const auto& record : results) {
    if (!CatchKeys::matches(record.txt, code, CatchRole::iphone)) continue;
    PhoneSender::Phone phone;
    phone.name = record.name.isEmpty() ? QStringLiteral("iPhone") : record.name;
    phone.endpoint.host = record.host;
    phone.endpoint.port = record.port;
    phone.endpoint.serviceName = record.name;
    found << phone;
  }
  return found;
}
}  // namespace

PhoneSender::PhoneSender(CatchPairingCode& pairingCode, PlatformDeviceIdentity identity,
                         std::shared_ptr<platform::ServiceDirectory> directory, QObject* parent)
    : QObject(parent), pairingCode_(pairingCode), identity_(std::move(identity)), directory_(std::move(directory)) {
  subscriptions_ += pairingCode_.code.subscribe(
      skipFirst<std::optional<QString>>(onMain<std::optional<QString>>(this, [this](const std::optional<QString>&) {
        update();
      })));
  // A browser that failed because the directory's daemon went away (Avahi
  // restarts on upgrades and network changes) browses again once it is back.
  if (directory_) {
    QPointer<PhoneSender> self = this;
    subscriptions_ += directory_->watchRecovery([self] {
      if (!self || self->browsing_ || !self->browserCode_) return;
      self->log_.notice(QStringLiteral("Browsing again: the service directory is back"));
      self->browserCode_.reset();
      self->update();
    });
  }
}

PhoneSender::~PhoneSender() = default;

void PhoneSender::setEnabled(bool enabled) {
  enabled_ = enabled;
  update();
}

void PhoneSender::update() {
  const std::optional<QString> wanted = enabled_ ? pairingCode_.code.value() : std::nullopt;
  if (wanted == browserCode_) return;
  browser_.cancel();
  browsing_ = false;
  browserCode_.reset();
  candidates_.clear();
  answered_.reset();
  phone = std::nullopt;
  if (!wanted || !directory_) return;
  if (!CatchKeys::discoveryTag(*wanted)) return;
  const QString code = *wanted;
  QPointer<PhoneSender> self = this;
  browser_ = directory_->browse(
      QString::fromLatin1(CatchKeys::serviceType),
      [self, code](const platform::ServiceDirectory::Results& results) {
        auto found = std::make_shared<QList<Phone>>(matchingPhones(results, code));
        postToMain(self, [self, code, found] {
          if (self && self->browsing_ && self->browserCode_ == code) self->found(*found);
        });
      },
      [self, code](const QString& error) {
        if (!self || self->browserCode_ != code) return;
        self->log_.error(QStringLiteral("Browser failed: %1").arg(error));
        // The last phone found stays published: a send tries it and fails in
        // the client when it cannot be reached. Browsing resumes when the
        // wanted code changes or the directory recovers.
        self->browserFailed();
      });
  browsing_ = true;
  browserCode_ = code;
}

void PhoneSender::browserFailed() { browsing_ = false; }

void PhoneSender::found(QList<Phone> phones) {
  // The one that last answered a send comes first while it is there.
  if (answered_) {
    for (qsizetype i = 1; i < phones.size(); ++i)
      if (phones[i] == *answered_) phones.move(i, 0);
  }
  candidates_ = phones;
  phone = phones.isEmpty() ? std::nullopt : std::optional<Phone>(phones.first());
}

void PhoneSender::send(QList<CatchOutgoingItem> items, std::function<void(Result)> done) {
  const std::optional<Phone> target = phone.value();
  const std::optional<QString> code = browserCode_;
  if (!target || !code) {
    postToMain(this, [done] { done(std::unexpected(CatchClientFailure::connectionFailed())); });
    return;
  }
  // The published phone first, then the other services with its tag.
  QList<Phone> tries{*target};
  for (const Phone& p : candidates_)
    if (!(p == *target)) tries << p;
  QList<CatchEndpoint> endpoints;
  for (const Phone& p : tries) endpoints << p.endpoint;
  const CatchHello hello{QStringLiteral("mac"), identity_.name, identity_.appVersion};
  QPointer<PhoneSender> self = this;
  const auto timeouts = timeouts_;
  // On a thread of its own that the end of the application joins (its TLS
  // state must be gone before OpenSSL's clean-up at exit), stopping the send
  // when it is still going near the end of that wait.
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto work = [self, items = std::move(items), endpoints, tries, code = *code, hello, timeouts, stop, done] {
    int reached = -1;
    Result result =
        platform::CatchClient::sendToFirstAnswering(items, endpoints, code, hello, timeouts, &reached, stop);
    const std::optional<Phone> answered = reached >= 0 ? std::optional<Phone>(tries[reached]) : std::nullopt;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;  // the application has ended meanwhile
    QMetaObject::invokeMethod(app, [self, result, answered, code, done] {
      if (self && answered && self->browserCode_ == code && self->candidates_.contains(*answered)) {
        // The one that holds the code is the phone from now on.
        self->answered_ = answered;
        self->found(self->candidates_);
      }
      if (!result && self) self->log_.error(QStringLiteral("Send failed: %1").arg(result.error().description()));
      done(result);
    }, Qt::QueuedConnection);
  };
  auto stopSending = [stop] { *stop = true; };
  if (!platform::JoinedThreads::start(QStringLiteral("app.zazur.catch.send"), std::move(work), std::move(stopSending)))
    postToMain(this, [done] { done(std::unexpected(CatchClientFailure::connectionFailed())); });
}

}  // namespace zazur
