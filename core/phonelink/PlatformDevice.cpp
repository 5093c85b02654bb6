/*
 * Reduces a computer name to the forms the phone link shows and advertises. Both length limits go
 * through one cutter that never splits a grapheme cluster; each caller passes its own measure,
 * Unicode scalars or UTF-8 bytes.
 */
#include "core/phonelink/PlatformDevice.h"

#include <QList>
#include <QTextBoundaryFinder>

namespace zazur::PlatformDevice {

namespace {
QString trimmed(const QString& s) { return s.trimmed(); }

// Whole characters (grapheme clusters) from the start while `fits` holds for
// the text taken so far.
template <class Fits>
QString takeCharacters(const QString& text, Fits fits) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  qsizetype end = 0;
  // toNextBoundary returns -1 past the end, which stops the loop. If even the first cluster
  // doesn't fit, end stays 0 and the result is empty.
  for (qsizetype next = finder.toNextBoundary(); next > 0; next = finder.toNextBoundary()) {
    if (!fits(text.left(next))) break;
    end = next;
  }
  return text.left(end);
}
}  // namespace

QString cleanName(const std::optional<QString>& computerName) {
  if (!computerName) return QStringLiteral("Mac");
  QString kept;
  for (char32_t c : computerName->toUcs4()) {
    if (c < 0x20 || c == 0x7F) continue;
    kept += QString::fromUcs4(&c, 1);
  }
  kept = trimmed(kept);
  kept = takeCharacters(kept, [](const QString& s) { return s.toUcs4().size() <= 100; });
  // The cut can fall just after a space, so the end needs trimming again.
  kept = trimmed(kept);
  return kept.isEmpty() ? QStringLiteral("Mac") : kept;
}

PlatformDeviceIdentity make(const std::optional<QString>& computerName, const QString& appVersion) {
  return {cleanName(computerName), appVersion.isEmpty() ? QStringLiteral("0") : appVersion};
}

QString serviceName(const QString& name) {
  return takeCharacters(name, [](const QString& s) { return s.toUtf8().size() <= 63; });
}

}  // namespace zazur::PlatformDevice
