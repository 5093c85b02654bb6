#pragma once
// The formats an image or a movie in the tray can be converted to.

#include "core/shell/Enum.h"
#include "core/tray/TrayItem.h"

#include <QString>

#include <vector>

namespace zazur {

enum class ConvertibleFormat { jpeg, png, heic, mp4, mov };

}  // namespace zazur

ZAZUR_RAW_ENUM_NAMES(zazur::ConvertibleFormat, jpeg, png, heic, mp4, mov);

namespace zazur::convertible {

// The extension without a dot ("jpg" for jpeg).
QString fileExtension(ConvertibleFormat format);
// Whether a file with this path extension already is in the format.
bool matches(ConvertibleFormat format, const QString& extension);
// The formats a file of that kind and extension can become, in table order.
std::vector<ConvertibleFormat> targets(TrayItemKind kind, const QString& currentExtension);
// The menu label ("JPEG", "PNG"…).
QString label(ConvertibleFormat format);
bool isImageFormat(ConvertibleFormat format);

}  // namespace zazur::convertible
