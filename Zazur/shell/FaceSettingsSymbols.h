#pragma once
// The face-unlock settings window draws only its own glyphs; this lends it
// the app's symbol set for every other name.

namespace zazur {

void installFaceSettingsSymbols();

}  // namespace zazur
