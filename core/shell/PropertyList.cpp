/*
 * Decodes a property list by its opening bytes: those starting with "bplist00" go to Binary, other
 * input to the XML reader. Both walk the values recursively, and a failure at one level returns
 * none through the levels above it, so a half-read document is not returned. The XML reader
 * consumes a stream and must leave it at the end of the element just read. The binary reader
 * instead jumps from object to object through a table of offsets.
 */
#include "core/shell/PropertyList.h"

#include <QDateTime>
#include <QTimeZone>
#include <QXmlStreamReader>

#include <cstdint>
#include <cstring>
#include <vector>

namespace zazur::PropertyList {
namespace {

// Bounds the recursion, and so the stack. The outermost value has depth 0, so 65 nested levels
// pass and the next fails.
constexpr int maximumDepth = 64;
// The depth limit alone is not enough for the binary form: 30 nested arrays, each naming the next
// one twice, would lead to about 2^30 visits.
constexpr std::uint64_t maximumVisits = 1 << 20;

// --- XML form -------------------------------------------------------------

std::optional<QVariant> readXmlValue(QXmlStreamReader& xml, int depth);

// Reads the text of the current element up to its end.
std::optional<QString> text(QXmlStreamReader& xml) {
  // readElementText() raises an error on a child element, so a tag inside a string or a key
  // refuses the document.
  const QString t = xml.readElementText();
  if (xml.hasError()) return std::nullopt;
  return t;
}

// The caller must have the reader on a start tag. On success the reader stands on the matching end
// tag, which lets the loops below find the next sibling or the end of their container.
std::optional<QVariant> readXmlValue(QXmlStreamReader& xml, int depth) {
  if (depth > maximumDepth) return std::nullopt;
  const auto name = xml.name();
  if (name == u"dict") {
    QVariantMap map;
    while (xml.readNextStartElement()) {
      if (xml.name() != u"key") return std::nullopt;
      auto key = text(xml);
      // A key without a value fails here, since the next thing found is the end of the dict.
      if (!key || !xml.readNextStartElement()) return std::nullopt;
      auto value = readXmlValue(xml, depth + 1);
      if (!value) return std::nullopt;
      // With a repeated key, the last value wins.
      map.insert(*key, *value);
    }
    // readNextStartElement() returns false for the end tag and for an error alike; this tells a
    // finished dict from a truncated one.
    if (xml.hasError()) return std::nullopt;
    return map;
  }
  if (name == u"array") {
    QVariantList list;
    while (xml.readNextStartElement()) {
      auto value = readXmlValue(xml, depth + 1);
      if (!value) return std::nullopt;
      list.append(*value);
    }
    if (xml.hasError()) return std::nullopt;
    return list;
  }
  if (name == u"true" || name == u"false") {
    const bool v = name == u"true";
    // Moves to the end tag, as the other branches do by reading text.
    xml.skipCurrentElement();
    return xml.hasError() ? std::nullopt : std::optional<QVariant>(v);
  }
  auto t = text(xml);
  if (!t) return std::nullopt;
  if (name == u"string") return QVariant(*t);
  if (name == u"integer") {
    bool ok = false;
    // A number outside the 64-bit range clears `ok`, so 9223372036854775808 is refused rather than
    // wrapped.
    const qint64 v = t->trimmed().toLongLong(&ok);
    return ok ? std::optional<QVariant>(v) : std::nullopt;
  }
  if (name == u"real") {
    bool ok = false;
    const double v = t->trimmed().toDouble(&ok);
    return ok ? std::optional<QVariant>(v) : std::nullopt;
  }
  if (name == u"data") {
    QByteArray compact = t->toLatin1();
    // Base64 in XML is usually wrapped and indented, and the strict decoding below would stop at
    // that white space.
    compact.replace(' ', "").replace('\n', "").replace('\t', "").replace('\r', "");
    auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? std::optional<QVariant>(*decoded) : std::nullopt;
  }
  if (name == u"date") {
    const auto date = QDateTime::fromString(t->trimmed(), Qt::ISODate);
    return date.isValid() ? std::optional<QVariant>(date) : std::nullopt;
  }
  return std::nullopt;
}

std::optional<QVariant> parseXml(const QByteArray& bytes) {
  QXmlStreamReader xml(bytes);
  // The first value inside the plist element is the result; an empty plist gives none.
  if (!xml.readNextStartElement() || xml.name() != u"plist") return std::nullopt;
  if (!xml.readNextStartElement()) return std::nullopt;
  return readXmlValue(xml, 0);
}

// --- binary form ----------------------------------------------------------

class Binary {
 public:
  explicit Binary(const QByteArray& bytes) : d_(bytes) {}

  std::optional<QVariant> parse() {
    // The smallest input has room for the 8-byte header and the 32-byte trailer.
    if (d_.size() < 8 + 32) return std::nullopt;
    const qsizetype t = d_.size() - 32;
    // The trailer holds, at bytes 6 and 7, the widths of a table entry and of an object reference,
    // then three 8-byte numbers: the object count, the index of the top object and the place of
    // the offset table.
    offsetSize_ = u8(t + 6);
    refSize_ = u8(t + 7);
    const auto count = be(t + 8, 8), top = be(t + 16, 8), table = be(t + 24, 8);
    if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) return std::nullopt;
    if (count == 0 || top >= count || table < 8) return std::nullopt;
    if (count > std::uint64_t(d_.size()) || table + count * offsetSize_ > std::uint64_t(t)) return std::nullopt;
    count_ = count;
    table_ = qsizetype(table);
    // Objects lie before the offset table, so the limit that has() checks against is the table's
    // start.
    tableEnd_ = qsizetype(table);
    return object(top, 0);
  }

 private:
  std::uint8_t u8(qsizetype at) const { return std::uint8_t(d_[at]); }
  // Reads `n` bytes, at most 8, most significant first: 01 2C gives 300. It checks no bounds; the
  // callers do.
  std::uint64_t be(qsizetype at, int n) const {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | u8(at + i);
    return v;
  }
  // The last test matters: beyond the limit the difference is negative and becomes a huge unsigned
  // number that would admit nearly any `n`.
  bool has(qsizetype at, std::uint64_t n) const { return at >= 0 && n <= std::uint64_t(tableEnd_ - at) && at <= tableEnd_; }

  // A length nibble of 0xF is followed by an integer object holding it.
  std::optional<std::uint64_t> length(qsizetype& at, std::uint8_t marker) const {
    // Marker 0x53 means length 3. For 0x5F followed by 11 01 2C, the 0x11 announces a 2-byte
    // integer, the length is 300, and `at` moves 3 bytes on to the contents.
    const std::uint8_t low = marker & 0x0F;
    if (low != 0x0F) return low;
    if (!has(at, 1)) return std::nullopt;
    const std::uint8_t m = u8(at);
    if ((m & 0xF0) != 0x10) return std::nullopt;
    const int n = 1 << (m & 0x0F);
    if (n > 8 || !has(at + 1, std::uint64_t(n))) return std::nullopt;
    const auto v = be(at + 1, n);
    at += 1 + n;
    return v;
  }

  std::optional<QVariant> object(std::uint64_t ref, int depth) const {
    // Shared or cyclic references could make the walk explode: bound it.
    if (ref >= count_ || depth > maximumDepth || ++visits_ > maximumVisits) return std::nullopt;
    const auto offset = be(table_ + qsizetype(ref * offsetSize_), offsetSize_);
    // An object can start neither in the 8-byte header nor in the table.
    if (offset < 8 || offset >= std::uint64_t(tableEnd_)) return std::nullopt;
    qsizetype at = qsizetype(offset);
    const std::uint8_t marker = u8(at++);
    switch (marker >> 4) {
      case 0x0:
        if (marker == 0x08) return QVariant(false);
        if (marker == 0x09) return QVariant(true);
        // A null is a result holding an invalid QVariant, distinct from the none that means
        // failure.
        if (marker == 0x00) return QVariant();
        return std::nullopt;
      case 0x1: {
        // The low nibble is the power of two of the width: 0x12 means 4 bytes. Widths below 8 are
        // not sign-extended, so a one-byte FF is 255; an 8-byte value is taken as signed.
        const int n = 1 << (marker & 0x0F);
        if (n > 16 || !has(at, std::uint64_t(n))) return std::nullopt;
        // 16-byte integers keep their low half.
        return QVariant(qint64(be(at + (n == 16 ? 8 : 0), n == 16 ? 8 : n)));
      }
      case 0x2: {
        const int n = 1 << (marker & 0x0F);
        if (!has(at, std::uint64_t(n))) return std::nullopt;
        if (n == 4) {
          const auto bits = std::uint32_t(be(at, 4));
          float f;
          // be() has already put the bytes in the host's order, so the bits are copied as they
          // are.
          std::memcpy(&f, &bits, 4);
          return QVariant(double(f));
        }
        if (n == 8) return QVariant(realAt(at));
        return std::nullopt;
      }
      case 0x3:
        if (marker != 0x33 || !has(at, 8)) return std::nullopt;
        // Dates count seconds from the start of 2001 in UTC: 86400.5 is half a second into 2
        // January 2001.
        return QVariant(QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).addMSecs(qint64(realAt(at) * 1000)));
      case 0x4: case 0x5: case 0x6: {
        auto n = length(at, marker);
        // Type 0x6 counts UTF-16 units of two bytes, so 0x63 covers 6 bytes. For a huge length the
        // doubling may wrap, but the next line refuses a length above the input's size first.
        const std::uint64_t bytes = n && (marker >> 4) == 0x6 ? *n * 2 : n.value_or(0);
        if (!n || *n > std::uint64_t(d_.size()) || !has(at, bytes)) return std::nullopt;
        const QByteArray raw = d_.mid(at, qsizetype(bytes));
        if ((marker >> 4) == 0x4) return QVariant(raw);
        if ((marker >> 4) == 0x5) return QVariant(QString::fromLatin1(raw));
        QString s(qsizetype(*n), Qt::Uninitialized);
        for (qsizetype i = 0; i < qsizetype(*n); ++i) s[i] = QChar(char16_t(be(at + 2 * i, 2)));
        return QVariant(s);
      }
      case 0xA: case 0xD: {
        auto n = length(at, marker);
        const bool dict = (marker >> 4) == 0xD;
        // Limiting the length to the object count keeps the multiplication from wrapping.
        if (!n || *n > count_ || !has(at, *n * refSize_ * (dict ? 2 : 1))) return std::nullopt;
        if (!dict) {
          QVariantList list;
          for (std::uint64_t i = 0; i < *n; ++i) {
            auto v = object(be(at + qsizetype(i * refSize_), refSize_), depth + 1);
            if (!v) return std::nullopt;
            list.append(*v);
          }
          return list;
        }
        QVariantMap map;
        for (std::uint64_t i = 0; i < *n; ++i) {
          // A dict stores its key references first, then its value references. With 3 pairs and
          // one-byte references, the second key is at `at` + 1 and its value at `at` + 4.
          auto k = object(be(at + qsizetype(i * refSize_), refSize_), depth + 1);
          auto v = object(be(at + qsizetype((*n + i) * refSize_), refSize_), depth + 1);
          if (!k || !v || k->typeId() != QMetaType::QString) return std::nullopt;
          map.insert(k->toString(), *v);
        }
        return map;
      }
      default:
        return std::nullopt;
    }
  }

  double realAt(qsizetype at) const {
    const std::uint64_t bits = be(at, 8);
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
  }

  // Borrowed, so the bytes must outlive this object.
  const QByteArray& d_;
  int offsetSize_ = 0, refSize_ = 0;
  std::uint64_t count_ = 0;
  // Shared by the whole walk, not by one branch; mutable because object() is const.
  mutable std::uint64_t visits_ = 0;
  qsizetype table_ = 0, tableEnd_ = 0;
};

}  // namespace

std::optional<QVariant> parse(const QByteArray& bytes) {
  if (bytes.startsWith("bplist00")) return Binary(bytes).parse();
  return parseXml(bytes);
}

}  // namespace zazur::PropertyList
