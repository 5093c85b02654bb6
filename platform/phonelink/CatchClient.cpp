/*
 * Sends texts and files to a phone-link receiver over a CatchLink, either in one blocking call or
 * at the end of a live portal gesture. The route is the same in both cases: the code becomes
 * connection parameters, the link opens, handshake() trades Hello for Welcome, and transfer()
 * sends an item and waits for its confirmation before the next. The order matters because frames
 * and raw file bytes share one stream. Once its transfer ends the link is cancelled, so it serves
 * one batch. CatchPortalLink keeps the link open between handshake and transfer to stream the
 * gesture.
 */
#include "platform/phonelink/CatchClient.h"

#include <QFile>
#include <QFileInfo>

namespace zazur::platform {

namespace CatchClient {

namespace {

// The limit counts UTF-8 bytes, not characters: a text made of "é" takes two bytes for each. A
// text of exactly maximumTextBytes passes.
bool textTooLong(const QList<CatchOutgoingItem>& items) {
  for (const auto& item : items)
    if (const auto* t = item.as<CatchOutgoingItem::Text>())
      if (t->text.toUtf8().size() > CatchWire::maximumTextBytes) return true;
  return false;
}

// The size holds for this moment only. transfer() asks twice, first for the total and again when
// it announces the file. An empty file is valid and gives 0.
std::expected<qint64, Failure> fileSize(const QString& path) {
  QFileInfo info(path);
  if (!info.exists()) return std::unexpected(Failure::fileError(QStringLiteral("No such file: %1").arg(path)));
  return info.size();
}

// A frame that cannot be encoded fails before any of it is written, so the stream stays in step.
std::expected<void, Failure> sendFrame(CatchLink& link, const CatchFrame& frame) {
  auto bytes = CatchWire::encode(frame);
  if (!bytes) return std::unexpected(Failure::wireFailure(bytes.error()));
  return link.send(*bytes);
}

}  // namespace

// Reads a single reply. Success with an empty optional means the receiver welcomed us without
// naming a portal style. On failure the link is left as it is; the callers cancel it.
std::expected<std::optional<QString>, Failure> handshake(CatchLink& link, const CatchHello& hello) {
  if (auto sent = sendFrame(link, CatchFrame::Hello{hello.deviceID, hello.deviceName, hello.appVersion}); !sent)
    return std::unexpected(sent.error());
  auto reply = link.nextFrame();
  if (!reply) return std::unexpected(reply.error());
  if (const auto* w = reply->as<CatchFrame::Welcome>()) return w->portalStyle;
  if (const auto* r = reply->as<CatchFrame::Refusal>()) return std::unexpected(Failure::refused(r->reason));
  return std::unexpected(Failure::unexpectedReply());
}

std::expected<QStringList, Failure> transfer(const QList<CatchOutgoingItem>& items, CatchLink& link,
                                             const Progress& progress, std::optional<qint64> abortAfter) {
  // Needed here as well as in send(), since CatchPortalLink::release() comes straight to this
  // function.
  if (textTooLong(items)) return std::unexpected(Failure::textTooLong());
  // Summing first gives progress a fixed total and lets a missing file fail the batch before its
  // first item goes out. A 5-byte text and a 1,000-byte file make 1,005.
  qint64 total = 0;
  for (const auto& item : items) {
    if (const auto* f = item.as<CatchOutgoingItem::File>()) {
      auto size = fileSize(f->path);
      if (!size) return std::unexpected(size.error());
      total += *size;
    } else {
      total += item.as<CatchOutgoingItem::Text>()->text.toUtf8().size();
    }
  }
  qint64 sent = 0;
  QStringList names;
  for (const auto& item : items) {
    if (const auto* t = item.as<CatchOutgoingItem::Text>()) {
      if (auto ok = sendFrame(link, CatchFrame::Text{t->text}); !ok) return std::unexpected(ok.error());
      sent += t->text.toUtf8().size();
      if (progress) progress(sent, total);
    } else {
      const auto* f = item.as<CatchOutgoingItem::File>();
      QFile file(f->path);
      if (!file.open(QIODevice::ReadOnly)) return std::unexpected(Failure::fileError(file.errorString()));
      // This second reading is the size the receiver is told. The total keeps the first one, so
      // the two can differ if the file changed in between.
      auto size = fileSize(f->path);
      if (!size) return std::unexpected(size.error());
      const qint64 byteCount = *size;
      if (auto ok = sendFrame(link, CatchFrame::Item{CatchItemMeta{f->name, byteCount, f->kind}}); !ok)
        return std::unexpected(ok.error());
      qint64 itemSent = 0;
      // A 600,000-byte file goes out as 262,144, 262,144 and 75,712 bytes. With 0 bytes the loop
      // is skipped and progress is not called, but the confirmation below is still awaited.
      while (itemSent < byteCount) {
        const QByteArray chunk = file.read(std::min(chunkBytes, byteCount - itemSent));
        if (chunk.isEmpty()) {
          // Read error, or the file ended before the announced size: the
          // stream cannot be completed, so the connection is given up.
          const QString error = file.error() != QFileDevice::NoError
                                    ? file.errorString()
                                    : QStringLiteral("File ended before its announced size: %1").arg(f->path);
          link.cancel();
          return std::unexpected(Failure::fileError(error));
        }
        if (auto ok = link.send(chunk); !ok) return std::unexpected(ok.error());
        itemSent += chunk.size();
        sent += chunk.size();
        if (progress) progress(sent, total);
        // Counts the current file alone and is tested after a whole chunk: with a limit of
        // 300,000, a 600,000-byte file is cut after 524,288 bytes. Texts never trigger it.
        if (abortAfter && itemSent >= *abortAfter) {
          link.cancel();
          return std::unexpected(Failure::connectionFailed());
        }
      }
    }
    // The names end up in item order. If a later item fails, the names gathered so far are not
    // returned, although the receiver has confirmed those items.
    auto reply = link.nextFrame();
    if (!reply) return std::unexpected(reply.error());
    if (const auto* r = reply->as<CatchFrame::Received>())
      names << r->name;
    else if (const auto* refusal = reply->as<CatchFrame::Refusal>())
      return std::unexpected(Failure::refused(refusal->reason));
    else
      return std::unexpected(Failure::unexpectedReply());
  }
  return names;
}

std::expected<QStringList, Failure> send(const QList<CatchOutgoingItem>& items, const CatchEndpoint& to,
                                         const QString& code, const CatchHello& hello, Progress progress,
                                         std::optional<qint64> abortAfter, CatchLinkTimeouts timeouts) {
  auto parameters = CatchConnection::parameters(code);
  if (!parameters) return std::unexpected(Failure::invalidCode());
  // Checked before the link exists, so an oversized text costs no connection.
  if (textTooLong(items)) return std::unexpected(Failure::textTooLong());
  CatchLink link(to, *parameters, timeouts);
  // The lambda gathers the early returns, so the cancel() after it runs on each outcome.
  auto result = [&]() -> std::expected<QStringList, Failure> {
    if (auto opened = link.open(); !opened) return std::unexpected(opened.error());
    if (auto greeted = handshake(link, hello); !greeted) return std::unexpected(greeted.error());
    return transfer(items, link, progress, abortAfter);
  }();
  link.cancel();
  return result;
}

std::expected<QStringList, Failure> sendToFirstAnswering(const QList<CatchOutgoingItem>& items,
                                                         const QList<CatchEndpoint>& candidates, const QString& code,
                                                         const CatchHello& hello, CatchLinkTimeouts timeouts,
                                                         int* reached, CatchLink::StopFlag stop) {
  auto parameters = CatchConnection::parameters(code);
  if (!parameters) return std::unexpected(Failure::invalidCode());
  if (textTooLong(items)) return std::unexpected(Failure::textTooLong());
  // This is also the result for an empty candidate list.
  std::expected<QStringList, Failure> last = std::unexpected(Failure::connectionFailed());
  for (qsizetype i = 0; i < candidates.size(); ++i) {
    // The tries share one stop flag: once it is set, open() fails at once for the remaining
    // candidates and the loop runs out.
    CatchLink link(candidates[i], *parameters, timeouts, stop);
    auto opened = link.open();
    std::expected<std::optional<QString>, Failure> greeted =
        opened ? handshake(link, hello) : std::unexpected(opened.error());
    if (!greeted) {
      link.cancel();
      last = std::unexpected(greeted.error());
      if (greeted.error().code == Failure::Code::refused) return last;
      continue;
    }
    // Set before the transfer, so it names the place even if the transfer then fails. It stays
    // untouched when no candidate gets this far.
    if (reached) *reached = int(i);
    // From here on no other candidate is tried: this receiver may already have stored some items,
    // and a second try could deliver them twice.
    auto result = transfer(items, link, {}, std::nullopt);
    link.cancel();
    return result;
  }
  return last;
}

}  // namespace CatchClient

// The methods use link_ without a null check; open() passes in a link that has finished its
// handshake.
CatchPortalLink::CatchPortalLink(std::unique_ptr<CatchLink> link, std::optional<QString> style)
    : link_(std::move(link)), portalStyle_(std::move(style)) {}

CatchPortalLink::~CatchPortalLink() { link_->cancel(); }

std::expected<std::unique_ptr<CatchPortalLink>, CatchClientFailure> CatchPortalLink::open(const CatchEndpoint& to,
                                                                                         const QString& code,
                                                                                         const CatchHello& hello,
                                                                                         CatchLinkTimeouts timeouts) {
  auto parameters = CatchConnection::parameters(code);
  if (!parameters) return std::unexpected(CatchClientFailure::invalidCode());
  auto link = std::make_unique<CatchLink>(to, *parameters, timeouts);
  if (auto opened = link->open(); !opened) {
    link->cancel();
    return std::unexpected(opened.error());
  }
  auto style = CatchClient::handshake(*link, hello);
  if (!style) {
    link->cancel();
    return std::unexpected(style.error());
  }
  // The constructor is private, so make_unique cannot call it. The value inside style is itself an
  // optional and may be empty.
  return std::unique_ptr<CatchPortalLink>(new CatchPortalLink(std::move(link), *style));
}

// Without an announced style, or if encoding fails, began_ stays false; then move() does nothing,
// release() is a plain transfer and cancel() just closes the link.
void CatchPortalLink::begin(const CatchPortalCard& card) {
  if (!portalStyle_) return;
  auto bytes = CatchWire::encode(CatchFrame::PortalBegin{card});
  if (!bytes) return;
  began_ = true;
  link_->sendWithoutWaiting(*bytes);
}

// Neither waits nor reports: a position that cannot be sent is dropped.
void CatchPortalLink::move(double along, double cross) {
  if (!began_) return;
  auto bytes = CatchWire::encode(CatchFrame::PortalMove{along, cross});
  if (bytes) link_->sendWithoutWaiting(*bytes);
}

std::expected<QStringList, CatchClientFailure> CatchPortalLink::release(const QList<CatchOutgoingItem>& items,
                                                                        const CatchClient::Progress& progress) {
  auto result = [&]() -> std::expected<QStringList, CatchClientFailure> {
    if (began_) {
      auto bytes = CatchWire::encode(CatchFrame::PortalRelease{});
      if (!bytes) return std::unexpected(CatchClientFailure::wireFailure(bytes.error()));
      // Waits for moves still queued as well, so the gesture's frames are out before the first
      // item starts.
      if (auto ok = link_->send(*bytes); !ok) return std::unexpected(ok.error());
    }
    return CatchClient::transfer(items, *link_, progress, std::nullopt);
  }();
  link_->cancel();
  return result;
}

void CatchPortalLink::cancel() {
  if (!began_) {
    link_->cancel();
    return;
  }
  auto bytes = CatchWire::encode(CatchFrame::PortalCancel{});
  if (!bytes) {
    link_->cancel();
    return;
  }
  // The raw pointer is enough because the waiting callback is stored inside the link it points to.
  // Closing from the callback keeps abort() from discarding the queued frame.
  CatchLink* link = link_.get();
  link_->sendWithoutWaiting(*bytes, [link] { link->cancel(); });
  // Make sure the frame leaves before this call returns.
  link_->send({});
}

}  // namespace zazur::platform
