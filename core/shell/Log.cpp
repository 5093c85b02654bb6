/*
 * Sends each message level to a Qt logging category named "subsystem.category" and masks private
 * values.
 */
#include "core/shell/Log.h"

namespace zazur {

// QLoggingCategory keeps the name pointer, so name_ must be declared before category_ and outlive
// it.
Logger::Logger(const char* category, const char* subsystem)
    : name_(QByteArray(subsystem) + '.' + category),
      category_(std::make_unique<QLoggingCategory>(name_.constData(), QtDebugMsg)) {}

void Logger::debug(const QString& m) const { qCDebug((*category_)).noquote() << m; }
void Logger::info(const QString& m) const { qCInfo((*category_)).noquote() << m; }
// Qt has no notice level, so this shares info.
void Logger::notice(const QString& m) const { qCInfo((*category_)).noquote() << m; }
void Logger::error(const QString& m) const { qCWarning((*category_)).noquote() << m; }
void Logger::fault(const QString& m) const { qCCritical((*category_)).noquote() << m; }

bool Logger::showsPrivate() {
#ifndef NDEBUG
  static const bool debugBuild = true;
#else
  static const bool debugBuild = false;
#endif
  // Read once; changing the variable later has no effect.
  static const bool env = qEnvironmentVariable("ZAZUR_LOG_PRIVATE") == QLatin1String("1");
  return debugBuild || env;
}

QString Logger::priv(const QString& value) { return showsPrivate() ? value : QStringLiteral("<private>"); }

}  // namespace zazur
