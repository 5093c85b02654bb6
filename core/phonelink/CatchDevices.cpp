#include "core/phonelink/CatchDevices.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextBoundaryFinder>

namespace zazur {

namespace {
// Seconds between 1970-01-01 and 2001-01-01 (UTC).
constexpr double kReferenceOffset = 978'307'200.0;

bool isSpaceSeparator(char32_t c) {
  // White space without line breaks: space, tab and the Unicode space separators.
  if (c == U' ' || c == U'\t') return true;
  return QChar::category(c) == QChar::Separator_Space;
}
}  // namespace

namespace CatchDevices {

QList<CatchDevice> seen(QList<CatchDevice> devices, const QString& id, const QString& name, const QDateTime& at) {
  for (auto& d : devices) {
    if (d.id == id) {
      d.name = name;
      d.lastSeen = at;
      return devices;
    }
  }
  devices.append(CatchDevice{id, name, at, false});
  return devices;
}

bool isAllowed(const QList<CatchDevice>& devices, const QString& id) {
  for (const auto& d : devices)
    if (d.id == id) return !d.isBlocked;
  return true;
}

QByteArray encode(const QList<CatchDevice>& devices) {
  // Written by hand to keep the member order id, name, lastSeen, isBlocked.
  QByteArray out("[");
  for (qsizetype i = 0; i < devices.size(); ++i) {
    const auto& d = devices[i];
    if (i) out += ',';
    auto str = [](const QString& s) {
      QByteArray j = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
      return j.mid(1, j.size() - 2);
    };
    const double seconds = double(d.lastSeen.toMSecsSinceEpoch()) / 1000.0 - kReferenceOffset;
    QByteArray number = QJsonDocument(QJsonArray{seconds}).toJson(QJsonDocument::Compact);
    number = number.mid(1, number.size() - 2);
    out += "{\"id\":" + str(d.id) + ",\"name\":" + str(d.name) + ",\"lastSeen\":" + number +
           ",\"isBlocked\":" + (d.isBlocked ? "true" : "false") + "}";
  }
  out += ']';
  return out;
}

std::optional<QList<CatchDevice>> decode(const QByteArray& data) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
  if (error.error != QJsonParseError::NoError || !doc.isArray()) return std::nullopt;
  QList<CatchDevice> out;
  for (const QJsonValue& v : doc.array()) {
    if (!v.isObject()) return std::nullopt;
    const QJsonObject o = v.toObject();
    const QJsonValue id = o.value(QStringLiteral("id")), name = o.value(QStringLiteral("name")),
                     seen = o.value(QStringLiteral("lastSeen")), blocked = o.value(QStringLiteral("isBlocked"));
    if (!id.isString() || !name.isString() || !seen.isDouble() || !blocked.isBool()) return std::nullopt;
    const qint64 ms = qint64(std::llround((seen.toDouble() + kReferenceOffset) * 1000.0));
    out.append(CatchDevice{id.toString(), name.toString(), QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC),
                           blocked.toBool()});
  }
  return out;
}

}  // namespace CatchDevices

namespace CatchFileNames {

QString safeName(const QString& name) {
  const QString last = name.section(QLatin1Char('/'), -1);
  QString kept;
  for (char32_t c : last.toUcs4()) {
    if (c < 0x20 || c == U':' || c == 0x7F) continue;
    kept += QString::fromUcs4(&c, 1);
  }
  qsizetype dots = 0;
  while (dots < kept.size() && kept[dots] == QLatin1Char('.')) ++dots;
  kept.remove(0, dots);
  const QList<uint> scalars = kept.toUcs4();
  qsizetype start = 0, end = scalars.size();
  while (start < end && isSpaceSeparator(scalars[start])) ++start;
  while (end > start && isSpaceSeparator(scalars[end - 1])) --end;
  QString trimmed;
  for (qsizetype i = start; i < end; ++i) {
    const char32_t c = scalars[i];
    trimmed += QString::fromUcs4(&c, 1);
  }
  return trimmed.isEmpty() ? QStringLiteral("Arquivo") : trimmed;
}

namespace {

struct SplitName {
  QString stem;
  QString extension;  // without its dot; empty when there is none
};

SplitName split(const QString& name) {
  const QString last = name.section(QLatin1Char('/'), -1);
  const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
  // The path-extension rule: a leading dot alone is not an extension.
  const bool hasExtension = dot > 0 && dot < last.size() - 1;
  const QString extension = hasExtension ? last.mid(dot + 1) : QString();
  return {hasExtension ? name.left(name.size() - extension.size() - 1) : name, extension};
}

qsizetype utf8Size(const QString& text) { return text.toUtf8().size(); }

// The longest start of `text` of whole characters (grapheme clusters, so an
// accent or a flag never loses half of itself) within `maxBytes` of UTF-8.
QString cutToBytes(const QString& text, qsizetype maxBytes) {
  if (maxBytes <= 0) return {};
  if (utf8Size(text) <= maxBytes) return text;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  qsizetype kept = 0, bytes = 0;
  for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary()) {
    bytes += utf8Size(text.mid(kept, at - kept));
    if (bytes > maxBytes) break;
    kept = at;
  }
  return text.left(kept);
}

// The stem cut so that it and `tail` fit; never empty while one character fits.
QString fitWithTail(const QString& stem, const QString& tail, int maxBytes) {
  QString cut = cutToBytes(stem, maxBytes - utf8Size(tail));
  // A cut that ends in white space would look like a different name.
  if (cut.size() < stem.size())
    while (cut.size() > 1 && cut.back().isSpace()) cut.chop(1);
  return cut + tail;
}

}  // namespace

QString fitName(const QString& name, int maxBytes) {
  if (maxBytes <= 0 || utf8Size(name) <= maxBytes) return name;
  const SplitName parts = split(name);
  // An extension that leaves no room for a stem is cut with the rest.
  const QString tail = parts.extension.isEmpty() ? QString() : QLatin1Char('.') + parts.extension;
  if (!tail.isEmpty() && utf8Size(tail) <= maxBytes / 2) {
    QString fitted = fitWithTail(parts.stem, tail, maxBytes);
    if (fitted.size() > tail.size()) return fitted;
  }
  return cutToBytes(name, maxBytes);
}

QString uniqueName(const QString& name, const QSet<QString>& existing, int maxBytes) {
  const QString fitted = fitName(name, maxBytes);
  if (!existing.contains(fitted)) return fitted;
  const SplitName parts = split(fitted);
  for (int n = 2;; ++n) {
    QString tail = QStringLiteral(" (%1)").arg(n);
    if (!parts.extension.isEmpty()) tail += QLatin1Char('.') + parts.extension;
    const QString candidate = maxBytes > 0 ? fitWithTail(parts.stem, tail, maxBytes) : parts.stem + tail;
    if (!existing.contains(candidate)) return candidate;
  }
}

}  // namespace CatchFileNames

}  // namespace zazur
