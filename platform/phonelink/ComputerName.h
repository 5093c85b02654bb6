#pragma once
// The computer's name as the user set it: the pretty host name of
// /etc/machine-info when there is one, else the host name; none when both
// are empty.

#include <QString>

#include <optional>

namespace zazur::platform {

std::optional<QString> computerName(const QString& machineInfoPath = QStringLiteral("/etc/machine-info"));

}  // namespace zazur::platform
