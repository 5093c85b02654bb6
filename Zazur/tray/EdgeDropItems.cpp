/*
 * Reads a drop by trying its forms in a fixed order and stopping at the first that yields
 * something: local files, a link, text, then an image. Files are passed on by path and are not
 * copied; only an image is written to disk, in a new folder below the staging root. Failures come
 * back as codes that message() turns into the panel's text, while an empty list means that no form
 * matched.
 */
#include "Zazur/tray/EdgeDropItems.h"

#include "core/phonelink/CatchWire.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QStringDecoder>
#include <QUrl>
#include <QUuid>

#include <sys/stat.h>

namespace zazur {

namespace {

// The dropped text. Sources that name the text only with a charset
// ("text/plain;charset=utf-8", as many browsers and editors on X11 do) give
// no "text/plain", so the typed forms are read too, in their charset.
QString droppedText(const QMimeData& data) {
  if (data.hasText() && !data.text().isEmpty()) return data.text();
  const QStringList formats = data.formats();
  for (const QString& format : formats) {
    const QStringList parts = format.split(QLatin1Char(';'));
    // Only the part before the first semicolon names the type, so "text/plain;charset=utf-8"
    // matches and "text/html" does not.
    if (parts.front().trimmed().compare(QLatin1String("text/plain"), Qt::CaseInsensitive) != 0) continue;
    QByteArray charset = "utf-8";
    for (const QString& part : parts.mid(1)) {
      const QString p = part.trimmed();
      // Skips the 8 characters of "charset=" and drops quotes, so charset="UTF-8" gives UTF-8.
      // Without this parameter UTF-8 is assumed.
      if (p.startsWith(QLatin1String("charset="), Qt::CaseInsensitive))
        charset = p.mid(8).remove(QLatin1Char('"')).toLatin1();
    }
    QStringDecoder decoder(charset.constData());
    // An unknown charset or undecodable bytes move on to the next format, which may hold the same
    // text in a readable form.
    if (!decoder.isValid()) continue;
    QString text = decoder.decode(data.data(format));
    if (decoder.hasError()) continue;
    while (text.endsWith(QChar(0))) text.chop(1);
    // Trailing NULs are gone by now, so data made only of them counts as empty.
    if (!text.isEmpty()) return text;
  }
  return {};
}

}  // namespace

QStringList EdgeDropItems::types() {
  return {QStringLiteral("text/uri-list"), QStringLiteral("text/plain"), QStringLiteral("text/plain;charset=utf-8"),
          QStringLiteral("image/png"), QStringLiteral("image/tiff"), QStringLiteral("application/x-qt-image")};
}

// The order matters because one drag can offer several forms at once: a file that also carries its
// path as text is sent as the file.
std::expected<QList<CatchOutgoingItem>, EdgeDropItems::Failure> EdgeDropItems::read(const QMimeData& data,
                                                                                    const QString& stagingRoot) {
  QList<CatchOutgoingItem> items;
  // 1. Files.
  const QList<QUrl> urls = data.urls();
  for (const QUrl& url : urls) {
    // Among local files, other addresses are left out; a drop without any local file goes on to
    // the link step.
    if (!url.isLocalFile()) continue;
    const QString path = url.toLocalFile();
    if (QFileInfo(path).isDir()) return std::unexpected(Failure::folder);
    const QString name = QFileInfo(path).fileName();
    items << CatchOutgoingItem(CatchOutgoingItem::File{name, catchItemKindForFile(name), path});
  }
  if (!items.isEmpty()) return items;
  // 2. A link, sent as its address.
  if (!urls.isEmpty() && !urls.front().isLocalFile())
    return QList<CatchOutgoingItem>{CatchOutgoingItem(CatchOutgoingItem::Text{urls.front().toString(QUrl::FullyEncoded)})};
  // 3. Text.
  if (const QString text = droppedText(data); !text.isEmpty()) {
    // The limit counts UTF-8 bytes, not characters: 40000 times "é" is 80000 bytes and fails,
    // though 40000 ASCII letters pass.
    if (text.toUtf8().size() > textLimit) return std::unexpected(Failure::textTooLong);
    return QList<CatchOutgoingItem>{CatchOutgoingItem(CatchOutgoingItem::Text{text})};
  }
  // 4. An image, written out as PNG.
  QByteArray png = data.data(QStringLiteral("image/png"));
  // PNG data is used byte for byte. Otherwise Qt's decoded image is tried, then TIFF, and the
  // result is encoded as PNG.
  if (png.isEmpty()) {
    QImage image = qvariant_cast<QImage>(data.imageData());
    if (image.isNull()) image = QImage::fromData(data.data(QStringLiteral("image/tiff")));
    if (!image.isNull()) {
      QBuffer buffer(&png);
      buffer.open(QIODevice::WriteOnly);
      image.save(&buffer, "png");
    }
  }
  if (png.isEmpty()) return items;
  // A new UUID folder for each image keeps two drops apart although both files are named
  // Imagem.png.
  const QString folder = stagingRoot + QStringLiteral("/EdgeDrop/") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
  // mkdir() creates a single level, so the parent must exist first.
  QDir().mkpath(stagingRoot + QStringLiteral("/EdgeDrop"));
  if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0) return std::unexpected(Failure::other);
  const QString path = folder + QStringLiteral("/Imagem.png");
  QFile file(path);
  // NewOnly refuses an existing file, and a short write counts as a failure, so no truncated image
  // is sent.
  if (!file.open(QIODevice::NewOnly) || file.write(png) != png.size()) return std::unexpected(Failure::other);
  const QString name = QStringLiteral("Imagem.png");
  return QList<CatchOutgoingItem>{CatchOutgoingItem(CatchOutgoingItem::File{name, catchItemKindForFile(name), path})};
}

QString EdgeDropItems::message(Failure failure) {
  switch (failure) {
    case Failure::nothing: return QStringLiteral("Nada para enviar");
    case Failure::folder: return QStringLiteral("Pastas ainda não podem ser enviadas");
    case Failure::textTooLong: return QStringLiteral("Texto longo demais");
    case Failure::other: return QStringLiteral("Não foi possível enviar");
  }
  return QStringLiteral("Não foi possível enviar");
}

}  // namespace zazur
