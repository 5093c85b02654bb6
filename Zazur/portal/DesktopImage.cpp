/*
 * Turns a desktop picture file into a downscaled image and decides by path whether reading it
 * needs permission. The reading path takes the head of the file, looks there for XMP metadata
 * naming a light or dark image index, then decodes that image from the same descriptor. Metadata
 * that is absent or unusable just leaves the first image chosen. The path checks open no file and
 * are not called by the reading path, so asking first is up to the caller.
 */
#include "Zazur/portal/DesktopImage.h"

#include "core/shell/PropertyList.h"
#include "core/shell/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QXmlStreamReader>

#include <cmath>

namespace zazur::DesktopImage {
namespace {

// The XMP packet sits in the file's header boxes or chunks.
constexpr qint64 metadataWindow = 4 * 1024 * 1024;

QString cleanPath(const QString& path) { return QDir::cleanPath(path); }

// Widened to 64 bits before multiplying, since 50000 × 50000 would overflow an int. The invalid
// size a reader gives for an unknown image is negative and is refused too.
bool withinPixelCap(QSize size) {
  return size.width() > 0 && size.height() > 0 && qint64(size.width()) * size.height() <= maxPixels;
}

}  // namespace

// The cap applies to the width, so a tall picture's longer side may exceed it: 3000 × 4500 with a
// cap of 1500 gives 1500 × 2250 and returns 2250.
int thumbnailSide(QSizeF pixelSize, int maxPixelWidth) {
  const double w = std::min(pixelSize.width(), double(maxPixelWidth));
  const double h = pixelSize.height() * w / pixelSize.width();
  return int(std::round(std::max(w, h)));
}

std::optional<Picture> read(const QUrl& url, int maxPixelWidth, bool dark) {
  if (maxPixelWidth <= 0 || !url.isLocalFile()) return std::nullopt;
  // Opened once, as a regular file (a FIFO never blocks, a device is
  // refused); the metadata and the pixels both come from that descriptor, so
  // a file swapped in after the check is never read.
  auto file = OpenRegularFile::open(url.toLocalFile());
  if (!file || file->size() <= 0 || file->size() > maxFileBytes) return std::nullopt;
  const QByteArray head = file->readHead(metadataWindow);
  const auto device = file->intoDevice();
  if (!device || !device->seek(0)) return std::nullopt;
  // The reader does not own the device, which must outlive it.
  QImageReader reader(device.get());
  // The header's size is checked before anything is decoded: a small file
  // may claim (and decode to) gigabytes.
  const QSize first = reader.size();
  if (!withinPixelCap(first)) return std::nullopt;
  // A format that cannot tell its count reports 0, taken here as one image.
  const int count = std::max(reader.imageCount(), 1);
  int index = appearanceIndex(head, dark).value_or(0);
  if (index < 0 || index >= count) index = 0;
  if (index > 0 && !reader.jumpToImage(index)) return std::nullopt;
  const QSize size = index > 0 ? reader.size() : first;
  // Images in one file may differ in size, so the chosen one is checked again.
  if (!withinPixelCap(size)) return std::nullopt;
  const double w = std::min(double(size.width()), double(maxPixelWidth));
  const double h = size.height() * w / size.width();
  // At least one pixel each way, as a very wide picture's height could round to 0.
  reader.setScaledSize(QSize(std::max(1, int(std::round(w))), std::max(1, int(std::round(h)))));
  reader.setAutoTransform(true);
  QImage image = reader.read();
  if (image.isNull()) return std::nullopt;
  return Picture{std::move(image), QSizeF(first)};
}

std::optional<int> appearanceIndex(const QString& tag, const QString& value, bool dark) {
  if (tag != u"apr" && tag != u"solar" && tag != u"h24") return std::nullopt;
  auto bytes = QByteArray::fromBase64Encoding(value.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (!bytes) return std::nullopt;
  auto list = PropertyList::parse(*bytes);
  if (!list || list->typeId() != QMetaType::QVariantMap) return std::nullopt;
  QVariantMap dict = list->toMap();
  // "apr" holds the "l" and "d" keys at its top level; the other two nest them in an "ap"
  // dictionary.
  if (tag != u"apr") {
    const QVariant ap = dict.value(QStringLiteral("ap"));
    if (ap.typeId() != QMetaType::QVariantMap) return std::nullopt;
    dict = ap.toMap();
  }
  const QVariant index = dict.value(dark ? QStringLiteral("d") : QStringLiteral("l"));
  if (index.typeId() != QMetaType::LongLong && index.typeId() != QMetaType::Double) return std::nullopt;
  const double v = index.toDouble();
  // Bounded so that the conversion to int is defined. Negative values pass and are caught by
  // read().
  if (!std::isfinite(v) || std::abs(v) > 1e9) return std::nullopt;
  return int(v);
}

std::optional<int> appearanceIndex(const QByteArray& start, bool dark) {
  const qsizetype begin = start.indexOf("<x:xmpmeta");
  if (begin < 0) return std::nullopt;
  const qsizetype end = start.indexOf("</x:xmpmeta>", begin);
  if (end < 0) return std::nullopt;
  // 12 is the length of the closing tag, which must be included for the packet to parse.
  QXmlStreamReader xml(start.mid(begin, end + 12 - begin));
  const QString ns = QString::fromLatin1(appearanceNamespace);
  // Tags come as attributes (rdf:Description ns:apr="…") or as elements.
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    for (const auto& attribute : xml.attributes()) {
      if (attribute.namespaceUri() != ns) continue;
      // The first tag that yields an index wins; one that fails to decode lets the search go on.
      if (auto i = appearanceIndex(attribute.name().toString(), attribute.value().toString(), dark)) return i;
    }
    if (xml.namespaceUri() == ns) {
      const QString name = xml.name().toString();
      const QString value = xml.readElementText(QXmlStreamReader::SkipChildElements);
      if (auto i = appearanceIndex(name, value.trimmed(), dark)) return i;
    }
  }
  return std::nullopt;
}

bool inside(const QUrl& url, const QString& folder) {
  const QString path = cleanPath(url.isLocalFile() ? url.toLocalFile() : url.path());
  QString f = cleanPath(folder);
  if (path == f) return true;
  // The slash keeps "/a/Desktop2" out of "/a/Desktop"; the root already ends in one.
  if (!f.endsWith(u'/')) f += u'/';
  return path.startsWith(f);
}

bool needsPermission(const QUrl& url, const QString& home, const std::optional<QString>& allowedFolder) {
  // Checked first, so a granted folder wins even inside a protected one.
  if (allowedFolder && inside(url, *allowedFolder)) return false;
  const QString h = cleanPath(home);
  // The home folder's private folders, then removable and network volumes
  // (where this desktop mounts them).
  const QString protectedFolders[] = {
      h + QStringLiteral("/Desktop"), h + QStringLiteral("/Documents"), h + QStringLiteral("/Downloads"),
      h + QStringLiteral("/Library/Mobile Documents"), h + QStringLiteral("/Library/CloudStorage"), QStringLiteral("/Volumes"), QStringLiteral("/media"), QStringLiteral("/run/media"),
  };
  for (const auto& folder : protectedFolders)
    if (inside(url, folder)) return true;
  return false;
}

}  // namespace zazur::DesktopImage
