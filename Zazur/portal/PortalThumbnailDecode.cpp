// Reading a card thumbnail that came from the phone. Kept apart from the
// drawing of the other pictures so the fuzz target can take it alone.
#include "Zazur/portal/PortalPictures.h"

#include "core/shell/Log.h"

#include <QBuffer>
#include <QImageReader>

#include <cmath>

namespace zazur::PortalThumbnail {

namespace {
const Logger& log() {
  static const Logger logger("portal");
  return logger;
}
}  // namespace

QImage decode(const QByteArray& data) {
  if (data.isEmpty()) return {};
  if (data.size() > maximumIncomingBytes) {
    log().notice(QStringLiteral("Portal thumbnail refused: %1 bytes").arg(data.size()));
    return {};
  }
  QBuffer buffer;
  buffer.setData(data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  const QSize size = reader.size();
  if (!size.isValid() || size.width() > maximumIncomingSide || size.height() > maximumIncomingSide) {
    log().notice(QStringLiteral("Portal thumbnail refused: %1 × %2").arg(size.width()).arg(size.height()));
    return {};
  }
  reader.setAllocationLimit(int(std::ceil(4.0 * maximumIncomingSide * maximumIncomingSide / (1024 * 1024))));
  QImage image = reader.read();
  if (image.isNull()) log().notice(QStringLiteral("Portal thumbnail unreadable: %1").arg(reader.errorString()));
  return image;
}

}  // namespace zazur::PortalThumbnail
