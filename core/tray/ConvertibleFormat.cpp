/*
 * Works out which formats a tray file can be converted to. targets() walks the formats and keeps
 * those of the file's own family, image or movie, without the one its extension already names.
 */
#include "core/tray/ConvertibleFormat.h"

namespace zazur::convertible {

QString fileExtension(ConvertibleFormat format) {
  switch (format) {
    case ConvertibleFormat::jpeg: return QStringLiteral("jpg");
    case ConvertibleFormat::png: return QStringLiteral("png");
    case ConvertibleFormat::heic: return QStringLiteral("heic");
    case ConvertibleFormat::mp4: return QStringLiteral("mp4");
    case ConvertibleFormat::mov: return QStringLiteral("mov");
  }
  return {};
}

bool matches(ConvertibleFormat format, const QString& extension) {
  const QString lower = extension.toLower();
  if (lower == fileExtension(format)) return true;
  // fileExtension() gives "jpg" for jpeg, so the longer spelling needs its own test.
  return format == ConvertibleFormat::jpeg && lower == QLatin1String("jpeg");
}

bool isImageFormat(ConvertibleFormat format) {
  return format == ConvertibleFormat::jpeg || format == ConvertibleFormat::png || format == ConvertibleFormat::heic;
}

std::vector<ConvertibleFormat> targets(TrayItemKind kind, const QString& currentExtension) {
  std::vector<ConvertibleFormat> out;
  // Without this exit a folder would count as "not an image" below and be offered the movie
  // formats.
  if (kind != TrayItemKind::image && kind != TrayItemKind::movie) return out;
  // A "png" image yields jpeg and heic; an "mkv" movie matches neither movie format and yields
  // both.
  for (ConvertibleFormat f : allCases<ConvertibleFormat>())
    if (isImageFormat(f) == (kind == TrayItemKind::image) && !matches(f, currentExtension)) out.push_back(f);
  return out;
}

QString label(ConvertibleFormat format) { return rawValue(format).toUpper(); }

}  // namespace zazur::convertible
