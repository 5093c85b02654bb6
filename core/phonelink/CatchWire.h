#pragma once
// The phone link's wire format, shared byte for byte with the companion phone
// application. Inside the TLS connection each direction carries frames:
//
//   4 bytes  length N of the JSON, unsigned, most significant byte first
//   N bytes  one CatchFrame as compact UTF-8 JSON
//
// An item frame is followed directly by exactly byteCount raw bytes of the
// item. A frame is an object with one member named after its case, whose value
// holds the payload ("_0" for an unlabelled payload, {} for none).

#include "core/portal/PortalStyle.h"
#include "core/shell/Enum.h"
#include "core/shell/VariantCases.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <expected>
#include <optional>
#include <variant>
#include <vector>

namespace zazur {

enum class CatchItemKind { photo, video, file };

// The kind of item a file name announces: still images are photos, movies are
// videos, everything else (also no extension) is a file.
CatchItemKind catchItemKindForFile(const QString& fileName);

// Seconds the portal scene of a style plays; none for the edge styles.
std::optional<double> portalSceneDuration(PortalStyle style);

struct CatchItemMeta {
  QString name;           // the name the sender proposes
  qint64 byteCount = 0;   // exact number of raw bytes after the frame
  CatchItemKind kind = CatchItemKind::file;
  bool operator==(const CatchItemMeta&) const = default;
};

struct CatchPortalCard {
  std::optional<QByteArray> thumb;  // JPEG of the first item
  double aspect = 1;                // width / height
  qint64 count = 0;                 // number of items the gesture carries
  bool operator==(const CatchPortalCard&) const = default;
};

struct CatchFrame : VariantCases<CatchFrame> {
  struct Hello {
    QString deviceID;
    QString deviceName;
    QString appVersion;
    bool operator==(const Hello&) const = default;
  };
  struct Welcome {
    QString macName;
    std::optional<QString> portalStyle;
    bool operator==(const Welcome&) const = default;
  };
  struct Item {
    CatchItemMeta meta;
    bool operator==(const Item&) const = default;
  };
  struct Text {
    QString text;
    bool operator==(const Text&) const = default;
  };
  struct Received {
    QString name;
    bool operator==(const Received&) const = default;
  };
  struct Refusal {
    QString reason;
    bool operator==(const Refusal&) const = default;
  };
  struct PortalBegin {
    CatchPortalCard card;
    bool operator==(const PortalBegin&) const = default;
  };
  struct PortalMove {
    double along = 0;
    double cross = 0;
    bool operator==(const PortalMove&) const = default;
  };
  struct PortalRelease {
    bool operator==(const PortalRelease&) const = default;
  };
  struct PortalCancel {
    bool operator==(const PortalCancel&) const = default;
  };

  // In the declaration order of the ten cases.
  using Payload = std::variant<Hello, Welcome, Item, Text, Received, Refusal, PortalBegin, PortalMove,
                               PortalRelease, PortalCancel>;
  Payload payload;

  CatchFrame() : payload(PortalCancel{}) {}
  template <CaseOf<CatchFrame> Case>
  CatchFrame(Case&& c) : payload(std::forward<Case>(c)) {}  // NOLINT: implicit by design
  // The member name of the case ("hello", "portalMove", …).
  QString caseName() const;

  bool operator==(const CatchFrame&) const = default;
};

namespace CatchWire {

inline constexpr qint64 maximumHeaderBytes = 65'536;
inline constexpr qint64 maximumItemBytes = 4'294'967'296LL;
inline constexpr qint64 maximumTextBytes = 60'000;

enum class Failure { headerTooLarge, itemTooLarge, textTooLarge, malformed };

// The case name, as log lines show it.
QString description(Failure failure);

// The frame's JSON without the length prefix; fails (malformed) only for a
// non-finite aspect, along or cross.
std::expected<QByteArray, Failure> json(const CatchFrame& frame);
// Length prefix and JSON. Applies none of the limits.
std::expected<QByteArray, Failure> encode(const CatchFrame& frame);
// Parses one frame's JSON by the reader's rules (unknown members ignored,
// null = absent); malformed on anything else. Limits are the decoder's.
std::expected<CatchFrame, Failure> parse(const QByteArray& json);

}  // namespace CatchWire

struct CatchEvent : VariantCases<CatchEvent> {
  struct FrameEvent {
    CatchFrame frame;
    bool operator==(const FrameEvent&) const = default;
  };
  struct ItemBytes {
    QByteArray bytes;  // never empty
    bool operator==(const ItemBytes&) const = default;
  };
  struct ItemFinished {
    bool operator==(const ItemFinished&) const = default;
  };
  using Payload = std::variant<FrameEvent, ItemBytes, ItemFinished>;
  Payload payload;

  CatchEvent(FrameEvent f) : payload(std::move(f)) {}  // NOLINT
  CatchEvent(ItemBytes b) : payload(std::move(b)) {}  // NOLINT
  CatchEvent(ItemFinished f) : payload(f) {}  // NOLINT
  static CatchEvent frame(CatchFrame f) { return FrameEvent{std::move(f)}; }

  bool operator==(const CatchEvent&) const = default;
};

// The incremental decoder of one connection's incoming stream. Feed it the
// received bytes in order; it returns the events those bytes complete. After a
// failure the decoder (and its connection) is abandoned.
class CatchDecoder {
 public:
  std::expected<std::vector<CatchEvent>, CatchWire::Failure> append(const QByteArray& bytes);

  qint64 bufferedBytes() const { return buffer_.size() - offset_; }
  std::optional<qint64> remainingItemBytes() const { return remainingItemBytes_; }

 private:
  QByteArray buffer_;
  qsizetype offset_ = 0;  // consumed prefix of buffer_, dropped lazily
  std::optional<qint64> remainingItemBytes_;
};

}  // namespace zazur

ZAZUR_RAW_ENUM_NAMES(zazur::CatchItemKind, photo, video, file);
ZAZUR_RAW_ENUM_NAMES(zazur::CatchWire::Failure, headerTooLarge, itemTooLarge, textTooLarge, malformed);
