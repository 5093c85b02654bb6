#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace zazur {

// Which display the lock-screen windows use (display UUID strings).
struct LockScreenDisplayChoice {
  // The chosen display when connected, else the built-in one when connected,
  // else the first connected display; none without displays. "" = automatic.
  static std::optional<QString> pick(const QString& chosen, const QStringList& connected,
                                     const std::optional<QString>& builtIn);
};

}  // namespace zazur
