// Fuzzes the receiving side's session rules with a fake peer: the bytes a
// phone could send, split into receives, with the owner's answers (admit,
// store, portal) and the moments the answers go out chosen by the input.
// Checked after every run: no staging file is left once the session has
// ended, nothing is written after the connection was closed, every answer is
// one well-formed frame of the receiving side, stored items are complete, and
// portal events follow the gesture's order with one outcome at the end.
#include "core/phonelink/CatchSession.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace zazur;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

class FakePeer final : public CatchSessionPeer {
 public:
  void write(const QByteArray& bytes, std::function<void()> written) override {
    check(!closed);  // nothing after close
    // Every answer is exactly one frame the receiving side may send.
    CatchDecoder decoder;
    auto events = decoder.append(bytes);
    check(events.has_value() && events->size() == 1 && decoder.bufferedBytes() == 0);
    const auto* frame = (*events)[0].as<CatchEvent::FrameEvent>();
    check(frame != nullptr);
    check(frame->frame.is<CatchFrame::Welcome>() || frame->frame.is<CatchFrame::Received>() ||
          frame->frame.is<CatchFrame::Refusal>());
    ++writes;
    if (written) pending.push_back(std::move(written));
  }
  void close() override { closed = true; }
  // The transport reports what has gone out.
  void flush() {
    auto callbacks = std::move(pending);
    pending.clear();
    for (auto& fn : callbacks) fn();
  }

  bool closed = false;
  int writes = 0;
  std::vector<std::function<void()>> pending;
};

// What the owner sees of a portal gesture, checked as it happens.
struct PortalOrder {
  bool started = false;
  bool finished = false;
  void see(const CatchPortalEvent& e) {
    check(!finished);
    if (e.is<CatchPortalEvent::Begin>()) {
      started = true;
    } else if (const auto* m = e.as<CatchPortalEvent::Move>()) {
      check(started);
      check(m->along >= 0 && m->along <= 1 && m->cross >= 0 && m->cross <= 1);
    } else if (e.is<CatchPortalEvent::Release>()) {
      check(started);
    } else if (e.is<CatchPortalEvent::Cancel>()) {
      check(started);
      started = false;
    } else {
      check(started);  // an outcome only for a gesture still open at the end
      finished = true;
    }
  }
};

const QString& stagingFolder() {
  static QTemporaryDir dir;
  static const QString folder = dir.path() + QStringLiteral("/CatchIncoming");
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qputenv("QT_LOGGING_RULES", "*=false");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t flags = data[0];
  const size_t step = size_t(data[1]) + 1;
  const bool admits = flags & 1;
  const bool stores = flags & 2;
  const bool portal = flags & 4;
  const bool flushes = flags & 8;     // answers go out between receives
  const bool endsEarly = flags & 16;  // the connection ends half way

  FakePeer peer;
  PortalOrder order;
  int hellos = 0, storeCalls = 0, texts = 0;
  bool endedCalled = false;
  CatchServerHandlers h;
  h.admit = [&](const QString&, const QString&) {
    ++hellos;
    return admits;
  };
  h.store = [&](const QString& path, const CatchItemMeta& meta) -> std::expected<QString, QString> {
    // Only complete items reach the store.
    check(QFileInfo(path).isFile() && QFileInfo(path).size() == meta.byteCount);
    check(QFileInfo(path).absolutePath() == QFileInfo(stagingFolder()).absoluteFilePath());
    ++storeCalls;
    if (!stores) return std::unexpected(QStringLiteral("no room"));
    QFile::remove(path);  // the handler owns it now
    return meta.name;
  };
  h.text = [&](const QString& text) {
    check(text.toUtf8().size() <= CatchWire::maximumTextBytes);
    ++texts;
  };
  h.macName = [] { return QStringLiteral("Mac"); };
  if (portal) {
    h.portal = [&](const CatchPortalEvent& e) { order.see(e); };
    h.portalStyle = [] { return std::optional<QString>(QStringLiteral("portal")); };
  }

  auto session = std::make_shared<CatchSession>(peer, stagingFolder(), h);
  session->onEnd = [&] {
    check(!endedCalled);  // once
    endedCalled = true;
  };
  const size_t half = 2 + (size - 2) / 2;
  for (size_t offset = 2; offset < size; offset += step) {
    if (endsEarly && offset >= half) session->end();
    const size_t n = std::min(step, size - offset);
    session->receive(QByteArray(reinterpret_cast<const char*>(data + offset), qsizetype(n)));
    if (flushes) peer.flush();
    if (session->hasEnded()) check(peer.closed);
  }
  peer.flush();
  session->end();  // end of stream
  session->end();  // idempotent
  check(endedCalled && peer.closed);
  check(!order.started || order.finished);
  // One answer per hello, item and text at most; portal frames get none.
  check(peer.writes <= hellos + storeCalls + texts);
  // No staging file outlives the session's end (the session object itself
  // may live on until its connection is gone).
  check(QDir(stagingFolder()).entryList(QDir::Files | QDir::Hidden).isEmpty());
  session.reset();
  return 0;
}
