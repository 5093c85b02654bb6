#pragma once

#include <QString>

namespace zazur {

// One track; equal when title, artist, album and duration are all equal
// (durations compared as numbers, so a NaN duration never matches).
struct Track {
  QString title;
  QString artist;    // empty when the player gives none
  QString album;     // empty when the player gives none
  double duration = 0;  // seconds; 0 when unknown

  bool operator==(const Track&) const = default;
};

}  // namespace zazur
