#include "Zazur/phonelink/PhoneSender.h"

#include "core/phonelink/CatchKeys.h"
#include "core/shell/MainThread.h"
#include "platform/phonelink/CatchClient.h"

#include <QPointer>
#include <QThreadPool>

namespace zazur {

namespace {
// The first service that announces the role "iphone" with this code's tag.
std::optional<PhoneSender::Phone> matchingPhone(const platform::ServiceDirectory::Results& results,
                                                const QString& code) {
  for (const auto& record : results) {
    if (!CatchKeys::matches(record.txt, code, CatchRole::iphone)) continue;
    PhoneSender::Phone phone;
    phone.name = record.name.isEmpty() ? QStringLiteral("iPhone") : record.name;
    phone.endpoint.host = record.host;
    phone.endpoint.port = record.port;
    phone.endpoint.serviceName = record.name;
    return phone;
  }
  return std::nullopt;
}
}  // namespace

PhoneSender::PhoneSender(CatchPairingCode& pairingCode, PlatformDeviceIdentity identity,
                         std::shared_ptr<platform::ServiceDirectory> directory, QObject* parent)
    : QObject(parent), pairingCode_(pairingCode), identity_(std::move(identity)), directory_(std::move(directory)) {
  subscriptions_ += pairingCode_.code.subscribe(
      skipFirst<std::optional<QString>>(onMain<std::optional<QString>>(this, [this](const std::optional<QString>&) {
        update();
      })));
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
  phone = std::nullopt;
  if (!wanted || !directory_) return;
  if (!CatchKeys::discoveryTag(*wanted)) return;
  const QString code = *wanted;
  QPointer<PhoneSender> self = this;
  browser_ = directory_->browse(
      QString::fromLatin1(CatchKeys::serviceType),
      [self, code](const platform::ServiceDirectory::Results& results) {
        auto found = std::make_shared<std::optional<Phone>>(matchingPhone(results, code));
        postToMain(self, [self, code, found] {
          if (self && self->browsing_ && self->browserCode_ == code) self->phone = *found;
        });
      },
      [self, code](const QString& error) {
        if (!self || self->browserCode_ != code) return;
        self->log_.error(QStringLiteral("Browser failed: %1").arg(error));
        // The last phone found stays published: a send tries it and fails in
        // the client when it cannot be reached. Browsing resumes when the
        // wanted code changes.
        self->browserFailed();
      });
  browsing_ = true;
  browserCode_ = code;
}

void PhoneSender::browserFailed() { browsing_ = false; }

void PhoneSender::send(QList<CatchOutgoingItem> items, std::function<void(Result)> done) {
  const std::optional<Phone> target = phone.value();
  const std::optional<QString> code = browserCode_;
  if (!target || !code) {
    postToMain(this, [done] { done(std::unexpected(CatchClientFailure::connectionFailed())); });
    return;
  }
  const CatchHello hello{QStringLiteral("mac"), identity_.name, identity_.appVersion};
  QPointer<PhoneSender> self = this;
  const auto timeouts = timeouts_;
  QThreadPool::globalInstance()->start([self, items = std::move(items), endpoint = target->endpoint, code = *code,
                                        hello, timeouts, done = std::move(done)] {
    Result result = platform::CatchClient::send(items, endpoint, code, hello, {}, std::nullopt, timeouts);
    if (!result) {
      QMetaObject::invokeMethod(QCoreApplication::instance(), [self, result, done] {
        if (self) self->log_.error(QStringLiteral("Send failed: %1").arg(result.error().description()));
        done(result);
      }, Qt::QueuedConnection);
      return;
    }
    postToMain([result, done] { done(result); });
  });
}

}  // namespace zazur
