#pragma once
// Who this Mac is to the companion phone: its cleaned computer name and the
// application's version. Computed once at start and shared by the receiver
// and the phone sender.

#include <QString>

#include <optional>

namespace zazur {

struct PlatformDeviceIdentity {
  QString name;        // cleaned computer name, "Mac" when there is none
  QString appVersion;  // "CFBundleShortVersionString", "0" when absent
  bool operator==(const PlatformDeviceIdentity&) const = default;
};

namespace PlatformDevice {

// Drops control characters and DEL, trims, keeps whole characters up to 100
// Unicode scalars, trims again; "Mac" when nothing is left.
QString cleanName(const std::optional<QString>& computerName);
PlatformDeviceIdentity make(const std::optional<QString>& computerName, const QString& appVersion);
// The advertised service name: the name cut to at most 63 UTF-8 bytes at a
// character boundary (the longest a service instance label may be).
QString serviceName(const QString& name);

}  // namespace PlatformDevice

}  // namespace zazur
