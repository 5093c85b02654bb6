#pragma once
// Options for building the real AppDelegate in a test: no information
// dictionary, no release notes, a fixed version and a quit that does nothing.
// Header-only, for the application's tests.

#include "Zazur/shell/AppDelegate.h"

namespace zazur::test {

inline AppDelegate::Options quietDelegateOptions(Clock& clock, const QString& version = QStringLiteral("1.0")) {
  AppDelegate::Options options{clock};
  options.info = QVariantMap{};
  options.terminate = [] {};
  options.version = [version] { return version; };
  options.changelogPath = [] { return std::optional<QString>(); };
  return options;
}

}  // namespace zazur::test
