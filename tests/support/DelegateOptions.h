#pragma once
// Options for building the real AppDelegate in a test: no information
// dictionary, no release notes, a fixed version, a quit that does nothing and
// no AI tools.
// Header-only, for the application's tests.

#include "Zazur/shell/AppDelegate.h"

namespace zazur::test {

inline AppDelegate::Options quietDelegateOptions(Clock& clock, const QString& version = QStringLiteral("1.0")) {
  AppDelegate::Options options{clock};
  options.info = QVariantMap{};
  options.terminate = [] {};
  options.version = [version] { return version; };
  options.changelogPath = [] { return std::optional<QString>(); };
  // The AI usage service never reads the real home folder's tools.
  options.aiUsage.home = [] { return QStringLiteral("/nonexistent/zazur-test-home"); };
  options.aiUsage.environment = [] { return AIEnvironment(); };
  return options;
}

}  // namespace zazur::test
