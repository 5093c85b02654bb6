#pragma once
// Turns what was dropped on the edge panel into the items the phone sender
// sends: files by their location, a web link or plain text as text, and a
// dragged image written out as "Imagem.png" in a private staging folder.
// Main thread.

#include "core/phonelink/CatchClientTypes.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <expected>

class QMimeData;

namespace zazur {

class EdgeDropItems {
 public:
  enum class Failure { nothing, folder, textTooLong, other };
  static constexpr qsizetype textLimit = 60000;  // UTF-8 bytes of a text frame

  // The MIME types the panel accepts.
  static QStringList types();
  // Files first (any folder fails the drop), then a link, then text, then
  // an image; an empty list when nothing usable was dropped.
  static std::expected<QList<CatchOutgoingItem>, Failure> read(const QMimeData& data, const QString& stagingRoot);
  // The message the panel shows for a failure.
  static QString message(Failure failure);
};

}  // namespace zazur
