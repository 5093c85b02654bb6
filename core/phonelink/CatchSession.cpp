/*
 * Turns the bytes of one connection into staged files, texts and portal events, and writes the
 * answers through the peer. receive() decodes a chunk and hands the events one at a time to
 * handle(), which returns an error text for drop() or sets stop once a refusal is on its way.
 * Until a hello has been approved by the admit handler, other frames count as malformed. drop(), a
 * written refusal and the transport itself all lead to end(), which removes an unfinished staging
 * file, closes the peer and reports how the gesture came out. That result rests on delivered_,
 * failed_ and item_, which the steps before it keep up to date.
 */
#include "core/phonelink/CatchSession.h"

#include "core/phonelink/CatchStaging.h"

#include "core/shell/Paths.h"

#include <QDir>
#include <QUuid>

#include <cmath>

namespace zazur {

namespace {
const Logger& sessionLog() {
  static const Logger log("Catch");
  return log;
}

// NaN has to be caught first, because std::clamp would hand it back unchanged. Infinity also
// becomes 0, not 1.
double clampFraction(double v) {
  if (!std::isfinite(v)) return 0;
  return std::clamp(v, 0.0, 1.0);
}
}  // namespace

namespace CatchRefusals {
QString removedReason() {
  return QStringLiteral("Este iPhone foi removido no Mac. Ative-o de novo em Ajustes > Receber do iPhone.");
}
QString notSavedReason() {
  return QStringLiteral("Não foi possível salvar no Mac. Confira a pasta em Ajustes > Receber do iPhone.");
}
}  // namespace CatchRefusals

CatchSession::CatchSession(CatchSessionPeer& peer, QString incomingFolder, CatchServerHandlers handlers)
    : peer_(peer), incomingFolder_(std::move(incomingFolder)), handlers_(std::move(handlers)) {}

// Removes a half-written staging file but neither closes the peer nor calls onEnd; those belong to
// end().
CatchSession::~CatchSession() { discardItem(); }

void CatchSession::receive(const QByteArray& bytes) {
  if (ended_ || bytes.isEmpty()) return;
  auto events = decoder_.append(bytes);
  if (!events) {
    drop(CatchWire::description(events.error()));
    return;
  }
  for (const auto& event : *events) {
    // A handler or a finished write may end the session in the middle of a batch, so this is
    // checked before each event.
    if (ended_) return;
    bool stop = false;
    auto handled = handle(event, stop);
    if (!handled) {
      drop(handled.error());
      return;
    }
    if (stop) return;
    if (!admitted_) {
      drop(CatchWire::description(CatchWire::Failure::malformed));
      return;
    }
  }
}

std::expected<void, QString> CatchSession::handle(const CatchEvent& event, bool& stop) {
  const QString malformed = CatchWire::description(CatchWire::Failure::malformed);
  if (skippingItem_) {
    // What follows a refused item up to its end is not looked at.
    if (event.as<CatchEvent::ItemFinished>()) skippingItem_ = false;
    // The finishing event that clears the flag returns here too: no item is open for it, so
    // further down it would count as malformed.
    if (!event.as<CatchEvent::FrameEvent>()) return {};
  }
  if (const auto* bytes = event.as<CatchEvent::ItemBytes>()) {
    if (!item_) return {};
    // A short write is an error. The partial file is removed on the way out, through drop(), end()
    // and discardItem().
    if (item_->file->write(bytes->bytes) != bytes->bytes.size())
      return std::unexpected(item_->file->errorString());
    return {};
  }
  if (event.as<CatchEvent::ItemFinished>()) {
    if (!item_) return std::unexpected(malformed);
    // Taking the item out of item_ first means end() no longer sees it as unfinished and
    // discardItem() cannot remove a file the store handler already owns. In return, the failure
    // branches below must remove the file themselves.
    OpenItem item = std::move(*item_);
    item_.reset();
    const bool flushed = item.file->flush();
    // The text is read before close(), which resets it, while error() is checked after close() so
    // that a failure during closing counts too.
    const QString closeError = item.file->errorString();
    item.file->close();
    if (!flushed || item.file->error() != QFileDevice::NoError) {
      QFile::remove(item.path);
      return std::unexpected(closeError);
    }
    std::expected<QString, QString> stored = handlers_.store ? handlers_.store(item.path, item.meta)
                                                             : std::unexpected(QStringLiteral("no store handler"));
    if (stored) {
      delivered_ = true;
      send(CatchFrame::Received{*stored}, false);
    } else {
      QFile::remove(item.path);
      // The phone gets the fixed refusal text, not the handler's error. A failed write or flush,
      // by contrast, drops the connection with no refusal.
      failed_ = true;
      refuse(CatchRefusals::notSavedReason());
      stop = true;
    }
    return {};
  }
  const CatchFrame& frame = event.as<CatchEvent::FrameEvent>()->frame;
  if (const auto* hello = frame.as<CatchFrame::Hello>()) {
    deviceName_ = hello->deviceName;
    // Without an admit handler the answer is no.
    const bool ok = handlers_.admit && handlers_.admit(hello->deviceID, hello->deviceName);
    if (!ok) {
      refuse(CatchRefusals::removedReason());
      stop = true;
      return {};
    }
    admitted_ = true;
    CatchFrame::Welcome welcome{handlers_.macName ? handlers_.macName() : QStringLiteral("Mac"), std::nullopt};
    // A style is announced only when the owner also takes portal events.
    if (handlers_.portal && handlers_.portalStyle) welcome.portalStyle = handlers_.portalStyle();
    send(welcome, false);
    return {};
  }
  if (!admitted_) return std::unexpected(malformed);
  if (const auto* itemFrame = frame.as<CatchFrame::Item>()) {
    if (item_) return std::unexpected(malformed);
    const QString folder = handlers_.stagingFolder ? handlers_.stagingFolder() : incomingFolder_;
    if (!Paths::ensurePrivateFolder(folder)) return std::unexpected(QStringLiteral("staging folder cannot be created"));
    const bool room = handlers_.hasRoomFor ? handlers_.hasRoomFor(folder, itemFrame->meta)
                                           : CatchStaging::hasRoomFor(folder, itemFrame->meta.byteCount);
    if (!room) {
      sessionLog().notice(QStringLiteral("Item refused: not enough free space for %1 bytes").arg(itemFrame->meta.byteCount));
      failed_ = true;
      // Bytes of this item may still arrive before the refusal has gone out and the connection
      // closes; the flag makes handle() pass over them.
      skippingItem_ = true;
      refuse(CatchRefusals::notSavedReason());
      stop = true;
      return {};
    }
    // The file name is a fresh UUID, so nothing from the name sent by the phone enters the path.
    // NewOnly makes the open fail if the file already exists, and the permissions keep it to its
    // owner.
    const QString path = QDir(folder).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
      return std::unexpected(file->errorString());
    item_ = OpenItem{itemFrame->meta, path, std::move(file)};
    return {};
  }
  if (const auto* text = frame.as<CatchFrame::Text>()) {
    if (handlers_.text) handlers_.text(text->text);
    delivered_ = true;
    send(CatchFrame::Received{QStringLiteral("texto")}, false);
    return {};
  }
  if (const auto* begin = frame.as<CatchFrame::PortalBegin>()) {
    portalStarted_ = true;
    report(CatchPortalEvent::Begin{begin->card, deviceName_});
    return {};
  }
  if (const auto* move = frame.as<CatchFrame::PortalMove>()) {
    // A move or release with no begin before it is ignored, not treated as malformed.
    if (portalStarted_) report(CatchPortalEvent::Move{clampFraction(move->along), clampFraction(move->cross)});
    return {};
  }
  if (frame.is<CatchFrame::PortalRelease>()) {
    if (portalStarted_) report(CatchPortalEvent::Release{});
    return {};
  }
  if (frame.is<CatchFrame::PortalCancel>()) {
    if (portalStarted_) {
      report(CatchPortalEvent::Cancel{});
      // Clearing the flag keeps end() from reporting Ended or Failed after a Cancel. A release
      // leaves it set, since the outcome is still to come.
      portalStarted_ = false;
    }
    return {};
  }
  // welcome, received, refusal: never sent to this side.
  return std::unexpected(malformed);
}

void CatchSession::drop(const QString& reason) {
  sessionLog().error(QStringLiteral("Connection dropped: %1").arg(reason));
  // Must be set before end(), which reads it to choose between Ended and Failed.
  failed_ = true;
  end();
}

void CatchSession::send(const CatchFrame& frame, bool thenEnd) {
  auto bytes = CatchWire::encode(frame);
  if (!bytes) return;
  std::function<void()> written;
  if (thenEnd) {
    // The peer may run the callback after the session is gone, so it holds a weak reference. This
    // needs the session to be owned by a shared_ptr.
    std::weak_ptr<CatchSession> weak = weak_from_this();
    written = [weak] {
      if (auto self = weak.lock()) self->end();
    };
  }
  peer_.write(*bytes, std::move(written));
}

// The session ends from the write callback, not here, so the refusal goes out before the
// connection closes.
void CatchSession::refuse(const QString& reason) {
  ending_ = true;
  send(CatchFrame::Refusal{reason}, true);
}

void CatchSession::report(const CatchPortalEvent& event) {
  if (handlers_.portal) handlers_.portal(event);
}

void CatchSession::discardItem() {
  if (!item_) return;
  item_->file->close();
  QFile::remove(item_->path);
  item_.reset();
}

void CatchSession::end() {
  if (endStarted_) return;
  // Set before anything else so that a call coming back in from the peer or a handler returns at
  // once; ended_ cannot do this, as it turns true only after the cleanup.
  endStarted_ = true;
  // Worked out before discardItem() clears item_. A text delivered and then an item cut off
  // halfway gives Failed, because item_ is still set.
  const bool succeeded = delivered_ && !failed_ && !item_;
  // The staging file goes before the session counts as ended, so whoever
  // sees it ended (the server's session count) never finds the file.
  discardItem();
  ended_ = true;
  peer_.close();
  if (portalStarted_) {
    if (succeeded)
      report(CatchPortalEvent::Ended{});
    else
      report(CatchPortalEvent::Failed{});
  }
  // The callback is moved to a local first, so it outlives the session should it release the last
  // reference to it.
  if (auto fn = std::move(onEnd)) fn();
}

}  // namespace zazur
