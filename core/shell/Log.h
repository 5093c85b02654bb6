#pragma once
// Logging under the subsystem "app.zazur", one category per component:
//   static const zazur::Logger log("Weather");
//   log.error(QStringLiteral("Fetch failed: %1").arg(zazur::Logger::priv(city)));
// Arguments that may carry personal data go through Logger::priv(), which
// prints "<private>" unless ZAZUR_LOG_PRIVATE=1 is set (or in debug builds).
// Secrets (passwords, tokens, keys, pairing codes) are never logged at all.

#include <QLoggingCategory>
#include <QString>

#include <memory>

namespace zazur {

class Logger {
 public:
  explicit Logger(const char* category, const char* subsystem = "app.zazur");
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  void debug(const QString& message) const;
  void info(const QString& message) const;
  void notice(const QString& message) const;  // "default" level
  void error(const QString& message) const;
  void fault(const QString& message) const;

  const QLoggingCategory& category() const { return *category_; }
  QString name() const { return QString::fromUtf8(name_); }

  static QString priv(const QString& value);
  template <class T>
  static QString priv(const T& value) {
    return priv(QStringLiteral("%1").arg(value));
  }
  static bool showsPrivate();

 private:
  QByteArray name_;
  std::unique_ptr<QLoggingCategory> category_;
};

}  // namespace zazur
