/*
 * Encodes names and values separately before joining them, and replaces any query the base address
 * already had.
 */
#include "core/lyrics/WebQuery.h"

#include <QStringList>

namespace zazur {

QUrl withQuery(QUrl base, const QueryItems& items) {
  QStringList parts;
  for (const auto& [name, value] : items)
    parts << QString::fromLatin1(QUrl::toPercentEncoding(name)) + u'=' +
                 QString::fromLatin1(QUrl::toPercentEncoding(value));
  base.setQuery(parts.join(u'&'));
  return base;
}

}  // namespace zazur
