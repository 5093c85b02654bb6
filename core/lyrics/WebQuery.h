#pragma once
// A URL with query items, every value percent-encoded (also "&", "+" and "=",
// so no value can add items of its own).

#include <QString>
#include <QUrl>

#include <utility>
#include <vector>

namespace zazur {

using QueryItems = std::vector<std::pair<QString, QString>>;

QUrl withQuery(QUrl base, const QueryItems& items);

}  // namespace zazur
