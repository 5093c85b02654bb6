#pragma once
// The track the lock-screen journeys play: "Chega de Saudade", with a cover
// of one bright colour (written into the rig's home) to find again on the
// screen.

#include "Rig.h"

#include <QDBusObjectPath>
#include <QImage>
#include <QUrl>
#include <QVariantMap>

namespace zazur::journey {

inline constexpr QRgb lockScreenCoverColour = 0xffff00ff;

// Its MPRIS metadata, the cover's address in it.
inline QVariantMap lockScreenTrack(const Rig& rig) {
  QImage art(600, 600, QImage::Format_RGB32);
  art.fill(lockScreenCoverColour);
  const QString path = rig.home() + QStringLiteral("/cover.png");
  art.save(path);
  return {{QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath("/track/1"))},
          {QStringLiteral("xesam:title"), QStringLiteral("Chega de Saudade")},
          {QStringLiteral("xesam:artist"), QStringList{QStringLiteral("João Gilberto")}},
          {QStringLiteral("mpris:artUrl"), QUrl::fromLocalFile(path).toString()},
          {QStringLiteral("mpris:length"), qlonglong(198'000'000)}};
}

}  // namespace zazur::journey
