#pragma once
// The comparison form of track titles (no case, no accents, no "(feat. …)",
// "[Live]" or " - Remastered" decorations) and the same-artist test used when
// matching catalogue results to the playing track.

#include <QString>

namespace zazur::TrackTitleNormalizer {

QString normalized(const QString& title);
// Whether two credits name the same artist; `b` is the credit of the track
// being matched (an empty one matches nothing).
bool sameArtist(const QString& a, const QString& b);

// Lower case with accents and cedillas removed ("Coração" → "coracao").
QString folded(const QString& text);
// Accents and cedillas removed, case kept.
QString withoutDiacritics(const QString& text);

}  // namespace zazur::TrackTitleNormalizer
