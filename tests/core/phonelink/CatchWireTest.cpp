/*
 * Checks the framing of messages in both directions, byte by byte. A frame is a four-byte
 * big-endian length followed by that many bytes of JSON, an object whose one known key names the
 * case; an item frame is then followed by byteCount raw bytes with no prefix of their own. Tests
 * encode a frame or write its JSON by hand, feed the bytes to a decoder through the helpers, and
 * compare the events or the failure that append returns. Where state must last between calls, a
 * test holds its own decoder, which keeps partial frames and the count of item bytes still owed.
 */
#include "core/phonelink/CatchWire.h"

#include <gtest/gtest.h>

#include <limits>

using namespace zazur;

namespace {

// Big-endian by hand, so the expected bytes don't depend on the host or on the encoder under test:
// 29 gives 00 00 00 1D. Each char cast keeps the low eight bits of the shifted value.
QByteArray prefix(quint32 n) {
  QByteArray out(4, '\0');
  out[0] = char(n >> 24);
  out[1] = char(n >> 16);
  out[2] = char(n >> 8);
  out[3] = char(n);
  return out;
}
// Wraps JSON that the encoder would never produce, so malformed bodies still arrive under a
// correct length.
QByteArray framed(const QByteArray& json) { return prefix(quint32(json.size())) + json; }
// For frames that encode accepts: the result is dereferenced without a check.
QByteArray enc(const CatchFrame& f) { return *CatchWire::encode(f); }

std::vector<CatchEvent> decodeAll(const QByteArray& bytes) {
  CatchDecoder d;
  auto events = d.append(bytes);
  EXPECT_TRUE(events.has_value());
  return events.value_or(std::vector<CatchEvent>{});
}

// Gives nullopt when the bytes are accepted, so comparing with a Failure also fails if the decoder
// wrongly lets them through.
std::optional<CatchWire::Failure> failureOf(const QByteArray& bytes) {
  CatchDecoder d;
  auto events = d.append(bytes);
  if (events) return std::nullopt;
  return events.error();
}

CatchEvent frameEvent(CatchFrame f) { return CatchEvent::frame(std::move(f)); }

}  // namespace

TEST(CatchWire, ReferenceFramesByteForByte) {
  const QByteArray received = enc(CatchFrame::Received{QStringLiteral("texto")});
  // 4 prefix bytes and 29 of JSON, which is the 0x1D in the next check.
  EXPECT_EQ(received.size(), 33);
  EXPECT_EQ(received, QByteArray::fromHex("0000001D") + QByteArray(R"({"received":{"name":"texto"}})"));
  EXPECT_EQ(enc(CatchFrame::PortalRelease{}), QByteArray::fromHex("00000014") + QByteArray(R"({"portalRelease":{}})"));
  EXPECT_EQ(*CatchWire::json(CatchFrame::Text{QStringLiteral("oi")}), QByteArray(R"({"text":{"_0":"oi"}})"));
  // Keys come out in alphabetical order, not in the order the item is built, so the bytes are the
  // same each time.
  EXPECT_EQ(*CatchWire::json(CatchFrame::Item{{QStringLiteral("a.jpg"), 3, CatchItemKind::photo}}),
            QByteArray(R"({"item":{"_0":{"byteCount":3,"kind":"photo","name":"a.jpg"}}})"));
  // An absent optional leaves its key out instead of writing null.
  EXPECT_EQ(*CatchWire::json(CatchFrame::Welcome{QStringLiteral("Mac"), std::nullopt}),
            QByteArray(R"({"welcome":{"macName":"Mac"}})"));
}

TEST(CatchWire, EveryFrameRoundTrips) {
  // The values are picked to strain the encoding: accents, a line break, quotes and a backslash to
  // escape, a thumbnail with a zero byte inside (hence its explicit length of 8), and a size of
  // 2^32 that overflows 32 bits.
  const std::vector<CatchFrame> frames = {
      CatchFrame::Hello{"id-1", "iPhone de Ana", "2.1"},
      CatchFrame::Welcome{"MacBook", QStringLiteral("rocket")},
      CatchFrame::Welcome{"MacBook", std::nullopt},
      CatchFrame::Item{{"vídeo.mov", 4'294'967'296LL, CatchItemKind::video}},
      CatchFrame::Text{"linha 1\nlinha \"2\" \\ fim"},
      CatchFrame::Received{"a (2).jpg"},
      CatchFrame::Refusal{"não"},
      CatchFrame::PortalBegin{{QByteArray("\xff\xd8\xff\x00jpeg", 8), 0.75, 3}},
      CatchFrame::PortalBegin{{std::nullopt, 1.5, 1}},
      CatchFrame::PortalMove{0.25, 0.125},
      CatchFrame::PortalRelease{},
      CatchFrame::PortalCancel{},
  };
  QByteArray stream;
  std::vector<CatchEvent> expected;
  for (const auto& f : frames) {
    stream += enc(f);
    expected.push_back(frameEvent(f));
    if (const auto* item = f.as<CatchFrame::Item>()) {
      // The decoder would now expect the item's bytes; keep the table simple.
      if (item->meta.byteCount > 0) {
        // Both the event and the bytes go, so stream and expected stay in step. Left in, the item
        // would make the decoder take the frames after it as the item's content.
        expected.pop_back();
        stream.chop(enc(f).size());
      }
    }
  }
  EXPECT_EQ(decodeAll(stream), expected);
  // The item taken out of the stream gets its round trip here, through the JSON alone. The index 3
  // is its place in the table and must follow it if rows are moved.
  EXPECT_EQ(CatchWire::parse(*CatchWire::json(frames[3])), frames[3]);
}

TEST(CatchWire, EncodingRefusesNonFiniteNumbers) {
  EXPECT_FALSE(CatchWire::encode(CatchFrame::PortalMove{std::numeric_limits<double>::infinity(), 0}));
  EXPECT_FALSE(CatchWire::encode(CatchFrame::PortalMove{0, std::numeric_limits<double>::quiet_NaN()}));
  EXPECT_FALSE(CatchWire::encode(CatchFrame::PortalBegin{{std::nullopt, std::numeric_limits<double>::infinity(), 1}}));
}

TEST(CatchDecoder, HeaderLimit) {
  // 65,536 is accepted: the decoder waits for the JSON.
  CatchDecoder d;
  // Only the prefix is sent, so an empty event list means the length was accepted and nothing is
  // complete yet.
  auto events = d.append(prefix(65'536));
  ASSERT_TRUE(events);
  EXPECT_TRUE(events->empty());
  // 65,537 fails as soon as the four bytes are there.
  EXPECT_EQ(failureOf(prefix(65'537)), CatchWire::Failure::headerTooLarge);
  // A text within 60,000 bytes whose escaped JSON exceeds the header limit.
  const QString quotes(40'000, QLatin1Char('"'));
  // Each quote is escaped to two bytes, so 40,000 of them make over 80,000 bytes of JSON. The
  // header limit is checked on the prefix, before the text limit could apply; encode itself does
  // not refuse the frame.
  EXPECT_EQ(failureOf(enc(CatchFrame::Text{quotes})), CatchWire::Failure::headerTooLarge);
}

TEST(CatchDecoder, MalformedFramesTable) {
  // Each row goes through framed, so the length is right and the failure comes from the body. Rows
  // about one member keep the others valid: QUJD is good base64, which leaves the quoted aspect as
  // the fault, while QUJ lacks its padding.
  const char* cases[] = {
      "",                                          // length 0: empty JSON
      "not json",
      "[]",
      "{}",                                        // no case name
      R"({"hello":{"deviceID":"a","deviceName":"b","appVersion":"1"},"text":{"_0":"x"}})",  // two
      R"({"portalRelease":true})",
      R"({"portalRelease":null})",
      R"({"hello":{"deviceID":"a","deviceName":"b"}})",  // missing member
      R"({"hello":{"deviceID":1,"deviceName":"b","appVersion":"1"}})",  // wrong type
      R"({"item":{"_0":{"name":"a","byteCount":1,"kind":"audio"}}})",
      R"({"item":{"_0":{"name":"a","byteCount":1.5,"kind":"file"}}})",
      R"({"item":{"_0":{"name":"a","byteCount":-1,"kind":"file"}}})",
      R"({"item":{"_0":{"name":"a","byteCount":"1","kind":"file"}}})",
      R"({"portalBegin":{"_0":{"thumb":"@@@@","aspect":1,"count":1}}})",
      R"({"portalBegin":{"_0":{"thumb":"QUJD","aspect":"1","count":1}}})",
      R"({"portalBegin":{"_0":{"thumb":"QUJ","aspect":1,"count":1}}})",
      R"({"portalMove":{"along":0.5}})",
      R"({"text":{"_0":null}})",
      R"({"welcome":{"macName":"m","portalStyle":3}})",
  };
  for (const char* json : cases)
    EXPECT_EQ(failureOf(framed(json)), CatchWire::Failure::malformed) << json;
}

TEST(CatchDecoder, LenientReading) {
  // An unknown key beside the case name is ignored, unlike a second known case name, which is
  // malformed.
  EXPECT_EQ(decodeAll(framed(R"( { "portalRelease" : { } , "extra" : 1 } )")),
            std::vector<CatchEvent>{frameEvent(CatchFrame::PortalRelease{})});
  EXPECT_EQ(decodeAll(framed(R"({"welcome":{"macName":"m","portalStyle":null,"x":[1]}})")),
            std::vector<CatchEvent>{frameEvent(CatchFrame::Welcome{"m", std::nullopt})});
  // A null thumb reads as absent, and 1e0 counts as an integer because its value is whole; 1.5 as
  // a byteCount is refused.
  EXPECT_EQ(decodeAll(framed(R"({"portalBegin":{"_0":{"thumb":null,"aspect":2,"count":1e0}}})")),
            std::vector<CatchEvent>{frameEvent(CatchFrame::PortalBegin{{std::nullopt, 2, 1}})});
  for (const char* kind : {"photo", "video", "file"}) {
    const QByteArray json = QByteArray(R"({"item":{"_0":{"name":"a","byteCount":0,"kind":")") + kind + "\"}}}";
    // Two events: the frame, and the finish that follows at once because the item has no bytes.
    EXPECT_EQ(decodeAll(framed(json)).size(), 2u) << kind;
  }
}

TEST(CatchDecoder, ItemLimitsAndZeroLengthItems) {
  const auto item = [](qint64 n) { return enc(CatchFrame::Item{{"f", n, CatchItemKind::file}}); };
  EXPECT_EQ(decodeAll(item(0)), (std::vector<CatchEvent>{frameEvent(CatchFrame::Item{{"f", 0, CatchItemKind::file}}),
                                                         CatchEvent::ItemFinished{}}));
  CatchDecoder d;
  // The limit of 2^32 bytes is itself allowed. The single event is the frame; the finish waits
  // until remainingItemBytes has been received.
  auto big = d.append(item(4'294'967'296LL));
  ASSERT_TRUE(big);
  EXPECT_EQ(big->size(), 1u);
  EXPECT_EQ(d.remainingItemBytes(), 4'294'967'296LL);
  EXPECT_EQ(failureOf(item(4'294'967'297LL)), CatchWire::Failure::itemTooLarge);
  // A negative size is malformed, not too large, and is caught when decoding: enc writes it
  // without complaint.
  EXPECT_EQ(failureOf(item(-1)), CatchWire::Failure::malformed);
}

TEST(CatchDecoder, TextLimit) {
  EXPECT_EQ(decodeAll(enc(CatchFrame::Text{QString(60'000, QLatin1Char('a'))})).size(), 1u);
  // The limit counts UTF-8 bytes, not characters: 30,000 × 2 is exactly 60,000.
  EXPECT_EQ(decodeAll(enc(CatchFrame::Text{QString(30'000, QChar(0x00E9))})).size(), 1u);  // two bytes each
  EXPECT_EQ(failureOf(enc(CatchFrame::Text{QString(60'001, QLatin1Char('a'))})), CatchWire::Failure::textTooLarge);
}

TEST(CatchDecoder, SplitReads) {
  const QByteArray frame = enc(CatchFrame::Hello{"id", "nome", "1"});
  CatchDecoder d;
  for (int i = 0; i < frame.size(); ++i) {
    auto events = d.append(frame.mid(i, 1));
    ASSERT_TRUE(events);
    // Nothing comes out until the last byte, whether the cut falls in the prefix or in the JSON.
    EXPECT_EQ(events->size(), i == frame.size() - 1 ? 1u : 0u) << i;
  }
  // Item bytes in five receives come out as five pieces in order.
  CatchDecoder items;
  ASSERT_TRUE(items.append(enc(CatchFrame::Item{{"f", 10, CatchItemKind::file}})));
  const QByteArray body("0123456789");
  QByteArray joined;
  for (int i = 0; i < 5; ++i) {
    auto events = items.append(body.mid(i * 2, 2));
    ASSERT_TRUE(events);
    ASSERT_GE(events->size(), 1u);
    joined += (*events)[0].as<CatchEvent::ItemBytes>()->bytes;
    // Item bytes are passed on as they arrive, not gathered; the fifth piece brings the count to
    // 10 and adds the finish to the same call.
    EXPECT_EQ(events->size(), i == 4 ? 2u : 1u);
  }
  EXPECT_EQ(joined, body);
  // One receive: the end of an item, a text frame and two bytes of the next prefix.
  CatchDecoder mixed;
  ASSERT_TRUE(mixed.append(enc(CatchFrame::Item{{"f", 4, CatchItemKind::file}}) + "ab"));
  // The two zero bytes need an explicit length, as a plain C string would end at the first one.
  auto events = mixed.append(QByteArray("cd") + enc(CatchFrame::Text{"t"}) + QByteArray("\0\0", 2));
  ASSERT_TRUE(events);
  EXPECT_EQ(*events, (std::vector<CatchEvent>{CatchEvent::ItemBytes{"cd"}, CatchEvent::ItemFinished{},
                                              frameEvent(CatchFrame::Text{"t"})}));
  EXPECT_EQ(mixed.bufferedBytes(), 2);
}

TEST(CatchDecoder, FailureReturnsNothingOfItsCall) {
  // The first frame is whole and valid, but append returns either events or a failure, so its text
  // is lost with the call.
  EXPECT_EQ(failureOf(enc(CatchFrame::Text{"ok"}) + framed("{\"text\":1}")), CatchWire::Failure::malformed);
}

TEST(CatchWire, KindsAndStyles) {
  struct Case {
    const char* name;
    CatchItemKind kind;
  };
  // The extension is matched without regard to case and taken from the last path part, so the
  // folder name dir.jpg does not make notes a photo.
  for (const Case& c : {Case{"IMG_1.JPG", CatchItemKind::photo}, Case{"a.heic", CatchItemKind::photo},
                        Case{"clip.mov", CatchItemKind::video}, Case{"clip.mp4", CatchItemKind::video},
                        Case{"doc.pdf", CatchItemKind::file}, Case{"README", CatchItemKind::file},
                        Case{"x.zzzunknown", CatchItemKind::file}, Case{"dir.jpg/notes", CatchItemKind::file}})
    EXPECT_EQ(catchItemKindForFile(QString::fromUtf8(c.name)), c.kind) << c.name;
  EXPECT_EQ(fromRaw<PortalStyle>(QStringLiteral("portal")), PortalStyle::portal);
  // Raw style names, unlike file extensions, must match in case.
  EXPECT_FALSE(fromRaw<PortalStyle>(QStringLiteral("Portal")));
  EXPECT_FALSE(portalSceneDuration(PortalStyle::rainbow));
  EXPECT_EQ(portalSceneDuration(PortalStyle::blackhole), 3.2);
}
