/*
 * Translates between frames and their wire form, which is a four-byte length followed by a JSON
 * object with the case name as its key. encode() builds on json(), and parse() finds the case name
 * and leaves its members to parsePayload(). CatchDecoder::append() takes chunks cut at any point,
 * keeps an incomplete frame for the next call and switches to raw bytes after an item frame. Size
 * limits are applied in the decoder, while the parser checks the shape and types of members. A
 * frame that breaks a rule gives a Failure instead of a partial result.
 */
#include "core/phonelink/CatchWire.h"

#include "core/shell/Json.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>

#include <cmath>

namespace zazur {

namespace {

// Extensions of still images and movies, as the phone's type registry knows
// them (compared lower-cased).
const QSet<QString>& imageExtensions() {
  static const QSet<QString> s{
      QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("jpe"),  QStringLiteral("jfif"),
      QStringLiteral("png"),  QStringLiteral("gif"),  QStringLiteral("heic"), QStringLiteral("heics"),
      QStringLiteral("heif"), QStringLiteral("hif"),  QStringLiteral("avif"), QStringLiteral("webp"),
      QStringLiteral("tif"),  QStringLiteral("tiff"), QStringLiteral("bmp"),  QStringLiteral("ico"),
      QStringLiteral("icns"), QStringLiteral("svg"),  QStringLiteral("psd"),  QStringLiteral("tga"),
      QStringLiteral("jp2"),  QStringLiteral("j2k"),  QStringLiteral("jxl"),  QStringLiteral("dng"),
      QStringLiteral("cr2"),  QStringLiteral("cr3"),  QStringLiteral("nef"),  QStringLiteral("arw"),
      QStringLiteral("orf"),  QStringLiteral("raf"),  QStringLiteral("rw2"),  QStringLiteral("exr"),
      QStringLiteral("pbm"),  QStringLiteral("pgm"),  QStringLiteral("ppm"),  QStringLiteral("xbm")};
  return s;
}

const QSet<QString>& movieExtensions() {
  static const QSet<QString> s{
      QStringLiteral("mov"), QStringLiteral("qt"),   QStringLiteral("mp4"),  QStringLiteral("m4v"),
      QStringLiteral("avi"), QStringLiteral("mkv"),  QStringLiteral("webm"), QStringLiteral("3gp"),
      QStringLiteral("3g2"), QStringLiteral("mpg"),  QStringLiteral("mpeg"), QStringLiteral("mpe"),
      QStringLiteral("m2v"), QStringLiteral("mts"),  QStringLiteral("m2ts"), QStringLiteral("ts"),
      QStringLiteral("wmv"), QStringLiteral("flv"),  QStringLiteral("f4v"),  QStringLiteral("ogv"),
      QStringLiteral("vob"), QStringLiteral("dv"),   QStringLiteral("asf"),  QStringLiteral("mxf")};
  return s;
}

using Failure = CatchWire::Failure;

QJsonValue numberValue(double v) { return QJsonValue(v); }

// Integer members are JSON integers; Qt reads every number as a double, so
// the value must be integral and inside the signed 64-bit range.
std::optional<qint64> integerMember(const QJsonObject& o, const QString& key) {
  return json::toInteger(o.value(key), INT64_MIN, INT64_MAX);
}

std::optional<QString> stringMember(const QJsonObject& o, const QString& key) {
  const QJsonValue v = o.value(key);
  // A missing key yields an undefined value, so absent and wrongly typed members both give
  // nullopt. An empty string is accepted.
  if (!v.isString()) return std::nullopt;
  return v.toString();
}

std::optional<double> numberMember(const QJsonObject& o, const QString& key) {
  const QJsonValue v = o.value(key);
  if (!v.isDouble()) return std::nullopt;
  return v.toDouble();
}

// For optional members null means the same as a missing key. A value of the wrong type is not
// absent, and callers reject it.
bool absent(const QJsonObject& o, const QString& key) { return !o.contains(key) || o.value(key).isNull(); }

// RFC 4648 section 4: standard alphabet, padded, no line breaks.
std::optional<QByteArray> strictBase64(const QString& text) {
  const QByteArray ascii = text.toLatin1();
  if (text.size() % 4 != 0) return std::nullopt;
  // The original text is checked, not the Latin-1 copy, since that conversion replaces characters
  // it cannot hold. "TQ==" decodes to "M", while "TQ" already failed on its length. Padding in the
  // wrong place is left to the decoder's abort flag below.
  for (QChar c : text) {
    const char16_t u = c.unicode();
    const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+' ||
                    u == '/' || u == '=';
    if (!ok) return std::nullopt;
  }
  auto result = QByteArray::fromBase64Encoding(ascii, QByteArray::AbortOnBase64DecodingErrors);
  if (!result) return std::nullopt;
  return *result;
}

const QStringList& caseNames() {
  // The order is shared by three places: the alternatives of CatchFrame's payload variant, which
  // caseName() indexes by, this list, and the case numbers in parsePayload(). A change to one
  // needs the same change in the others, or frames go out or come in under the wrong name.
  static const QStringList names{QStringLiteral("hello"),       QStringLiteral("welcome"),
                                 QStringLiteral("item"),        QStringLiteral("text"),
                                 QStringLiteral("received"),    QStringLiteral("refusal"),
                                 QStringLiteral("portalBegin"), QStringLiteral("portalMove"),
                                 QStringLiteral("portalRelease"), QStringLiteral("portalCancel")};
  return names;
}

// The index is a position in caseNames(). Members not asked for here are ignored, so a sender may
// add new ones without its frames being rejected.
std::expected<CatchFrame, Failure> parsePayload(int index, const QJsonObject& p) {
  const auto bad = std::unexpected(Failure::malformed);
  switch (index) {
    case 0: {
      auto id = stringMember(p, QStringLiteral("deviceID"));
      auto name = stringMember(p, QStringLiteral("deviceName"));
      auto version = stringMember(p, QStringLiteral("appVersion"));
      if (!id || !name || !version) return bad;
      return CatchFrame::Hello{*id, *name, *version};
    }
    case 1: {
      auto mac = stringMember(p, QStringLiteral("macName"));
      if (!mac) return bad;
      CatchFrame::Welcome w{*mac, std::nullopt};
      if (!absent(p, QStringLiteral("portalStyle"))) {
        auto style = stringMember(p, QStringLiteral("portalStyle"));
        // Leaving the style out is fine, but a style that is present and not a string spoils the
        // whole frame.
        if (!style) return bad;
        w.portalStyle = *style;
      }
      return w;
    }
    case 2: {
      const QJsonValue metaValue = p.value(QStringLiteral("_0"));
      if (!metaValue.isObject()) return bad;
      const QJsonObject m = metaValue.toObject();
      auto name = stringMember(m, QStringLiteral("name"));
      auto count = integerMember(m, QStringLiteral("byteCount"));
      auto kindText = stringMember(m, QStringLiteral("kind"));
      if (!name || !count || !kindText) return bad;
      auto kind = fromRaw<CatchItemKind>(*kindText);
      if (!kind) return bad;
      // The byte count may still be negative or too large at this point; CatchDecoder::append()
      // tests it before acting on it.
      return CatchFrame::Item{CatchItemMeta{*name, *count, *kind}};
    }
    case 3: {
      auto text = stringMember(p, QStringLiteral("_0"));
      if (!text) return bad;
      return CatchFrame::Text{*text};
    }
    case 4: {
      auto name = stringMember(p, QStringLiteral("name"));
      if (!name) return bad;
      return CatchFrame::Received{*name};
    }
    case 5: {
      auto reason = stringMember(p, QStringLiteral("reason"));
      if (!reason) return bad;
      return CatchFrame::Refusal{*reason};
    }
    case 6: {
      const QJsonValue cardValue = p.value(QStringLiteral("_0"));
      if (!cardValue.isObject()) return bad;
      const QJsonObject c = cardValue.toObject();
      CatchPortalCard card;
      if (!absent(c, QStringLiteral("thumb"))) {
        auto text = stringMember(c, QStringLiteral("thumb"));
        if (!text) return bad;
        auto bytes = strictBase64(*text);
        if (!bytes) return bad;
        card.thumb = *bytes;
      }
      auto aspect = numberMember(c, QStringLiteral("aspect"));
      auto count = integerMember(c, QStringLiteral("count"));
      if (!aspect || !count) return bad;
      card.aspect = *aspect;
      card.count = *count;
      return CatchFrame::PortalBegin{card};
    }
    case 7: {
      auto along = numberMember(p, QStringLiteral("along"));
      auto cross = numberMember(p, QStringLiteral("cross"));
      if (!along || !cross) return bad;
      return CatchFrame::PortalMove{*along, *cross};
    }
    // Release and cancel have no members, yet parse() still demands an object, as in
    // {"portalRelease":{}}.
    case 8:
      return CatchFrame::PortalRelease{};
    case 9:
      return CatchFrame::PortalCancel{};
  }
  return bad;
}

}  // namespace

CatchItemKind catchItemKindForFile(const QString& fileName) {
  // Only the part after the last slash counts, so a dot in a folder name is not taken for an
  // extension: "a.mov/b" is a plain file.
  const QString last = fileName.section(QLatin1Char('/'), -1);
  const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
  if (dot < 0) return CatchItemKind::file;
  // "IMG_1.HEIC" gives "heic" and so a photo. "notes." has an empty extension and is a plain file,
  // while ".mov" counts as a video although nothing precedes the dot.
  const QString ext = last.mid(dot + 1).toLower();
  if (ext.isEmpty()) return CatchItemKind::file;
  if (imageExtensions().contains(ext)) return CatchItemKind::photo;
  if (movieExtensions().contains(ext)) return CatchItemKind::video;
  return CatchItemKind::file;
}

std::optional<double> portalSceneDuration(PortalStyle style) {
  switch (style) {
    case PortalStyle::rainbow:
    case PortalStyle::portal:
      return std::nullopt;
    // A style added to the enum later gets this duration unless it is listed above.
    default:
      return 3.2;
  }
}

QString CatchFrame::caseName() const { return caseNames().at(int(payload.index())); }

namespace CatchWire {

QString description(Failure failure) { return rawValue(failure); }

// Builds an outer object with one key, the case name, around the object of members. Values without
// a label go under "_0", so a text "oi" becomes {"text":{"_0":"oi"}}. Release and cancel match
// none of the branches and leave the inner object empty.
std::expected<QByteArray, Failure> json(const CatchFrame& frame) {
  QJsonObject p;
  bool finite = true;
  auto number = [&](double v) {
    // JSON has no form for NaN or infinity. The flag is remembered here, as the visitor returns
    // nothing, and fails the whole frame after the visit.
    if (!std::isfinite(v)) finite = false;
    return numberValue(v);
  };
  std::visit(
      [&](const auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, CatchFrame::Hello>) {
          p.insert(QStringLiteral("deviceID"), c.deviceID);
          p.insert(QStringLiteral("deviceName"), c.deviceName);
          p.insert(QStringLiteral("appVersion"), c.appVersion);
        } else if constexpr (std::is_same_v<C, CatchFrame::Welcome>) {
          p.insert(QStringLiteral("macName"), c.macName);
          if (c.portalStyle) p.insert(QStringLiteral("portalStyle"), *c.portalStyle);
        } else if constexpr (std::is_same_v<C, CatchFrame::Item>) {
          QJsonObject m;
          m.insert(QStringLiteral("name"), c.meta.name);
          m.insert(QStringLiteral("byteCount"), c.meta.byteCount);
          m.insert(QStringLiteral("kind"), rawValue(c.meta.kind));
          p.insert(QStringLiteral("_0"), m);
        } else if constexpr (std::is_same_v<C, CatchFrame::Text>) {
          p.insert(QStringLiteral("_0"), c.text);
        } else if constexpr (std::is_same_v<C, CatchFrame::Received>) {
          p.insert(QStringLiteral("name"), c.name);
        } else if constexpr (std::is_same_v<C, CatchFrame::Refusal>) {
          p.insert(QStringLiteral("reason"), c.reason);
        } else if constexpr (std::is_same_v<C, CatchFrame::PortalBegin>) {
          QJsonObject card;
          // Without a thumbnail the key is left out, which the reader accepts as absent.
          if (c.card.thumb) card.insert(QStringLiteral("thumb"), QString::fromLatin1(c.card.thumb->toBase64()));
          card.insert(QStringLiteral("aspect"), number(c.card.aspect));
          card.insert(QStringLiteral("count"), c.card.count);
          p.insert(QStringLiteral("_0"), card);
        } else if constexpr (std::is_same_v<C, CatchFrame::PortalMove>) {
          p.insert(QStringLiteral("along"), number(c.along));
          p.insert(QStringLiteral("cross"), number(c.cross));
        }
      },
      frame.payload);
  if (!finite) return std::unexpected(Failure::malformed);
  QJsonObject outer;
  outer.insert(frame.caseName(), p);
  return QJsonDocument(outer).toJson(QJsonDocument::Compact);
}

std::expected<QByteArray, Failure> encode(const CatchFrame& frame) {
  auto body = json(frame);
  if (!body) return std::unexpected(body.error());
  // The length counts the JSON body alone, not these four bytes, and goes out with the highest
  // byte first. A body of 300 bytes starts with 00 00 01 2C.
  const quint32 n = quint32(body->size());
  QByteArray out;
  out.reserve(4 + body->size());
  out.append(char((n >> 24) & 0xFF));
  out.append(char((n >> 16) & 0xFF));
  out.append(char((n >> 8) & 0xFF));
  out.append(char(n & 0xFF));
  out.append(*body);
  return out;
}

std::expected<CatchFrame, Failure> parse(const QByteArray& bytes) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::unexpected(Failure::malformed);
  const QJsonObject outer = doc.object();
  int found = -1;
  const QStringList& names = caseNames();
  for (int i = 0; i < names.size(); ++i) {
    if (!outer.contains(names[i])) continue;
    // A second known case name makes the frame ambiguous, so it is malformed. Unknown keys beside
    // a known one are passed over.
    if (found >= 0) return std::unexpected(Failure::malformed);
    found = i;
  }
  if (found < 0) return std::unexpected(Failure::malformed);
  const QJsonValue value = outer.value(names[found]);
  if (!value.isObject()) return std::unexpected(Failure::malformed);
  return parsePayload(found, value.toObject());
}

}  // namespace CatchWire

// Returns the events completed by this chunk, possibly none, and keeps the unread rest in the
// buffer. The result holds either events or a failure, so events decoded earlier in a failing call
// are not delivered; the session drops the connection in that case.
std::expected<std::vector<CatchEvent>, CatchWire::Failure> CatchDecoder::append(const QByteArray& bytes) {
  using CatchWire::Failure;
  // Drop the consumed prefix before growing the buffer.
  if (offset_ > 0) {
    buffer_.remove(0, offset_);
    offset_ = 0;
  }
  buffer_.append(bytes);
  std::vector<CatchEvent> events;
  auto fail = [&](Failure f) {
    buffer_.remove(0, offset_);
    offset_ = 0;
    return std::unexpected(f);
  };
  for (;;) {
    const qsizetype available = buffer_.size() - offset_;
    // While this is set the stream holds raw item bytes, otherwise length-prefixed frames. It is
    // above zero whenever set, since empty items finish at once and the last byte resets it.
    if (remainingItemBytes_) {
      if (available == 0) break;
      const qint64 r = *remainingItemBytes_;
      // Takes no more than the item still needs, since the next frame may follow in the same
      // chunk. For a 10-byte item, a chunk of 4 gives 4 bytes with 6 to go; a chunk of 8 then
      // gives 6 bytes and the finish, and its last 2 bytes begin the next length.
      const qsizetype n = qsizetype(std::min<qint64>(r, available));
      events.push_back(CatchEvent::ItemBytes{buffer_.mid(offset_, n)});
      offset_ += n;
      if (n == r) {
        remainingItemBytes_.reset();
        events.push_back(CatchEvent::ItemFinished{});
      } else {
        remainingItemBytes_ = r - n;
      }
      continue;
    }
    if (available < 4) break;
    // Read as unsigned, because a plain char of 0x80 or more may be negative and would spill set
    // bits into the rest of the length.
    const auto* p = reinterpret_cast<const unsigned char*>(buffer_.constData() + offset_);
    const quint32 length = (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
    // Tested before waiting for the body, so an excessive length fails at once instead of letting
    // the buffer grow towards it.
    if (length > CatchWire::maximumHeaderBytes) return fail(Failure::headerTooLarge);
    // The prefix is left unconsumed here and is read again when more bytes arrive.
    if (available < 4 + qsizetype(length)) break;
    const QByteArray body = buffer_.mid(offset_ + 4, length);
    offset_ += 4 + qsizetype(length);
    auto frame = CatchWire::parse(body);
    if (!frame) return fail(frame.error());
    if (const auto* item = frame->as<CatchFrame::Item>()) {
      const qint64 count = item->meta.byteCount;
      if (count < 0) return fail(Failure::malformed);
      if (count > CatchWire::maximumItemBytes) return fail(Failure::itemTooLarge);
      // The frame event goes ahead of the item's bytes, so the session has its staging file open
      // when they come.
      events.push_back(CatchEvent::frame(*frame));
      if (count > 0)
        remainingItemBytes_ = count;
      else
        events.push_back(CatchEvent::ItemFinished{});
      continue;
    }
    if (const auto* text = frame->as<CatchFrame::Text>()) {
      // The limit applies to UTF-8 bytes, not to the string's UTF-16 units: "ção" has 3 units but
      // 5 bytes.
      if (text->text.toUtf8().size() > CatchWire::maximumTextBytes) return fail(Failure::textTooLarge);
    }
    events.push_back(CatchEvent::frame(*frame));
  }
  // Keep only what is still unconsumed; item bytes never accumulate.
  if (offset_ > 0) {
    buffer_.remove(0, offset_);
    offset_ = 0;
  }
  return events;
}

}  // namespace zazur
