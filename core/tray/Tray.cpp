/*
 * Applies the tray's rules to plain lists of items: naming a new file, checking the limits,
 * filtering loaded entries, ordering them, and writing or reading the index. uniqueName() uses
 * pathExtension() to put its number before the extension, and sorted() uses compareNames() for the
 * name and kind orders. encodeIndex() and decodeIndex() handle the array and leave the single
 * records to TrayItem.
 */
#include "core/tray/Tray.h"

#include <QCollator>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace zazur::Tray {

QString pathExtension(const QString& name) {
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  // The index is -1 without a dot and 0 for ".profile"; a dot at the very end, as in "notes.",
  // gives no extension either. "a.tar.gz" gives "gz".
  if (dot <= 0 || dot == name.size() - 1) return {};
  return name.mid(dot + 1);
}

QString uniqueName(const QString& name, const QSet<QString>& existing) {
  QSet<QString> taken;
  taken.reserve(existing.size());
  for (const QString& e : existing) taken.insert(e.toLower());
  if (!taken.contains(name.toLower())) return name;
  const QString extension = pathExtension(name);
  const QString base = extension.isEmpty() ? name : name.left(name.size() - extension.size() - 1);
  // With "a.txt" and "A 2.txt" taken, a new "a.txt" fails at n = 2 and becomes "a 3.txt". The set
  // is finite, so a free number is always found.
  for (int n = 2;; ++n) {
    QString candidate = base + QLatin1Char(' ') + QString::number(n);
    if (!extension.isEmpty()) candidate += QLatin1Char('.') + extension;
    if (!taken.contains(candidate.toLower())) return candidate;
  }
}

bool canAccept(std::int64_t addingBytes, int addingCount, const std::vector<TrayItem>& items) {
  // The sum saturates: entries of an edited index cannot wrap it around.
  const auto add = [](std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    // A negative size counts as zero, so a bad entry cannot make room for others. With both
    // operands at least zero an overflow can only go upwards, and INT64_MAX is above maximumBytes,
    // so the files are refused.
    if (__builtin_add_overflow(a, std::max<std::int64_t>(b, 0), &r)) return INT64_MAX;
    return r;
  };
  std::int64_t sum = 0;
  for (const TrayItem& item : items) sum = add(sum, item.byteCount);
  return add(sum, addingBytes) <= maximumBytes && std::int64_t(items.size()) + addingCount <= maximumItems;
}

std::vector<TrayItem> validItems(const std::vector<TrayItem>& items, const QSet<QString>& existingStoredNames) {
  std::vector<TrayItem> out;
  for (const TrayItem& item : items) {
    const QString& n = item.storedName;
    // A stored name has to be a single entry inside the tray folder: a slash or a dot name could
    // point elsewhere, and the index file is not an item.
    if (n.isEmpty() || n.contains(QLatin1Char('/')) || n == QLatin1String(".") || n == QLatin1String("..") ||
        n == indexName || !existingStoredNames.contains(n))
      continue;
    out.push_back(item);
  }
  return out;
}

int compareNames(const QString& a, const QString& b) {
  // Runs of digits compare by value; the text between them in Portuguese
  // order (the interface's language, whatever the environment's locale)
  // without regard to case.
  thread_local QCollator collator = [] {
    QCollator c(QLocale(QLocale::Portuguese, QLocale::Brazil));
    c.setCaseSensitivity(Qt::CaseInsensitive);
    return c;
  }();
  // Both names are cut into alternating runs of digits and other characters, and the first pair of
  // runs that differs decides. For "file2" and "file10" the text ties, then 2 against 10 gives -1.
  qsizetype i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const bool da = a[i].isDigit(), db = b[j].isDigit();
    qsizetype ei = i, ej = j;
    while (ei < a.size() && a[ei].isDigit() == da) ++ei;
    while (ej < b.size() && b[ej].isDigit() == db) ++ej;
    const QStringView ra = QStringView(a).mid(i, ei - i), rb = QStringView(b).mid(j, ej - j);
    int c = 0;
    if (da && db) {
      // Compare by value: strip leading zeros, then by length and digits.
      QStringView va = ra, vb = rb;
      while (va.size() > 1 && va.front() == QLatin1Char('0')) va = va.mid(1);
      while (vb.size() > 1 && vb.front() == QLatin1Char('0')) vb = vb.mid(1);
      // Without leading zeros the longer run is the larger number, and runs of equal length
      // compare as text. Nothing is converted to an integer, so long runs cannot overflow; "007"
      // and "7" tie.
      c = va.size() != vb.size() ? (va.size() < vb.size() ? -1 : 1) : va.compare(vb);
    } else {
      c = collator.compare(ra, rb);
      // Separates runs that the collator ranks as equal although their characters differ by more
      // than case.
      if (c == 0) c = ra.compare(rb, Qt::CaseInsensitive);
    }
    if (c != 0) return c < 0 ? -1 : 1;
    i = ei;
    j = ej;
  }
  // The shared runs all tied, so the name with something left over comes later: "a1b" after "a1".
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

std::vector<TrayItem> sorted(const std::vector<TrayItem>& items, TrayOrganization organization) {
  std::vector<TrayItem> out = items;
  const auto byName = [](const TrayItem& a, const TrayItem& b) { return compareNames(a.displayName, b.displayName) < 0; };
  switch (organization) {
    case TrayOrganization::recent:
      std::stable_sort(out.begin(), out.end(), [](const TrayItem& a, const TrayItem& b) { return a.addedAt > b.addedAt; });
      break;
    case TrayOrganization::name: std::stable_sort(out.begin(), out.end(), byName); break;
    case TrayOrganization::kind:
      std::stable_sort(out.begin(), out.end(), [&byName](const TrayItem& a, const TrayItem& b) {
        if (a.kind == b.kind) return byName(a, b);
        // Kinds compare by their raw text, which gives folder, image, movie, other and not the
        // order of declaration.
        return rawValue(a.kind) < rawValue(b.kind);
      });
      break;
    case TrayOrganization::size:
      std::stable_sort(out.begin(), out.end(), [](const TrayItem& a, const TrayItem& b) { return a.byteCount > b.byteCount; });
      break;
  }
  return out;
}

namespace {
// One JSON value in its standard compact encoding.
QByteArray encodeValue(const QJsonValue& value) {
  // QJsonDocument holds an array or an object at its top level, so a lone value is wrapped in an
  // array and the two outer brackets are cut off again.
  const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
  return wrapped.mid(1, wrapped.size() - 2);
}
}  // namespace

QByteArray encodeIndex(const std::vector<TrayItem>& items) {
  // QJsonObject sorts its keys; each record is written member by member to
  // keep the index's order.
  static const char* const keys[] = {"id", "displayName", "storedName", "byteCount", "addedAt", "kind"};
  QByteArray out("[");
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    const QJsonObject o = items[i].toJson();
    out += '{';
    for (std::size_t k = 0; k < std::size(keys); ++k) {
      const QString key = QString::fromLatin1(keys[k]);
      if (k) out += ',';
      out += encodeValue(key) + ':' + encodeValue(o.value(key));
    }
    out += '}';
  }
  out += ']';
  return out;
}

std::expected<std::vector<TrayItem>, JsonError> decodeIndex(const QByteArray& bytes) {
  auto array = json::parseArray(bytes);
  if (!array) return std::unexpected(array.error());
  std::vector<TrayItem> out;
  for (qsizetype i = 0; i < array->size(); ++i) {
    // The position goes into the error path, so a bad third record is reported under "[2]".
    const QString path = QStringLiteral("[%1]").arg(i);
    const QJsonValue v = array->at(i);
    if (!v.isObject()) return std::unexpected(JsonError{path, QStringLiteral("not an object")});
    auto item = TrayItem::fromJson(v.toObject(), path);
    if (!item) return std::unexpected(item.error());
    out.push_back(*item);
  }
  return out;
}

QString label(TrayOrganization organization) {
  switch (organization) {
    case TrayOrganization::recent: return QStringLiteral("Recentes");
    case TrayOrganization::name: return QStringLiteral("Nome");
    case TrayOrganization::kind: return QStringLiteral("Tipo");
    case TrayOrganization::size: return QStringLiteral("Tamanho");
  }
  return {};
}

}  // namespace zazur::Tray
