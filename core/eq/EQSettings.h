#pragma once
// The per-player equalizer settings and their stored form: a JSON object with
// one member per player, named by the player's raw value, whose value is the
// player's AppEQ object.

#include "core/eq/AppEQ.h"
#include "core/nowplaying/PlayerTypes.h"

#include <QByteArray>
#include <QString>

#include <expected>
#include <map>

namespace zazur {

using EQSettings = std::map<MediaPlayer, AppEQ>;

// Compact JSON. Fails (with a reason) when a gain or a volume is not a finite
// number, which JSON cannot carry.
std::expected<QByteArray, QString> encodeEQSettings(const EQSettings& settings);

// Members whose names are no player's raw value are dropped; data that is not
// a JSON object of AppEQ objects fails as a whole.
std::expected<EQSettings, QString> decodeEQSettings(const QByteArray& data);

}  // namespace zazur
