#pragma once
// The receiving side's rules for one phone-link connection: a hello and its
// admission first, then items streamed into staging files, texts and the
// frames of a live portal gesture, each answered as the wire format says. The
// session knows nothing of sockets: its transport (CatchSessionPeer) delivers
// the bytes and carries the answers. Everything runs on the server's thread.

#include "core/phonelink/CatchWire.h"
#include "core/shell/Log.h"

#include <QFile>
#include <QString>

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace zazur {

// What the server reports about a portal gesture.
struct CatchPortalEvent : VariantCases<CatchPortalEvent> {
  struct Begin {
    CatchPortalCard card;
    QString deviceName;
    bool operator==(const Begin&) const = default;
  };
  struct Move {
    double along = 0;
    double cross = 0;
    bool operator==(const Move&) const = default;
  };
  struct Release {
    bool operator==(const Release&) const = default;
  };
  struct Cancel {
    bool operator==(const Cancel&) const = default;
  };
  struct Ended {
    bool operator==(const Ended&) const = default;
  };
  struct Failed {
    bool operator==(const Failed&) const = default;
  };
  using Payload = std::variant<Begin, Move, Release, Cancel, Ended, Failed>;
  Payload payload;

  template <CaseOf<CatchPortalEvent> Case>
  CatchPortalEvent(Case&& c) : payload(std::forward<Case>(c)) {}  // NOLINT: implicit by design
  bool operator==(const CatchPortalEvent&) const = default;
};

// The owner's answers, all called on the server's thread.
struct CatchServerHandlers {
  // May this device send? False refuses it.
  std::function<bool(const QString& deviceID, const QString& deviceName)> admit;
  // Stores a complete staged item; returns the stored name, or an error text.
  // After success the staged file belongs to the handler.
  std::function<std::expected<QString, QString>(const QString& stagedPath, const CatchItemMeta& meta)> store;
  std::function<void(const QString& text)> text;
  std::function<QString()> macName;
  // Optional: portal events (must return at once) and the style to announce.
  std::function<void(const CatchPortalEvent&)> portal;
  std::function<std::optional<QString>()> portalStyle;
  // Optional: the folder in which the next item is staged (it may follow the
  // save folder); without it the server's staging folder serves.
  std::function<QString()> stagingFolder;
  // Optional: whether an announced item fits on the disks it will land on
  // with a safe margin left free; an item that does not is refused as a
  // failed save, before any of its bytes is written. Without it the staging
  // folder's file system is asked.
  std::function<bool(const QString& stagingFolder, const CatchItemMeta& meta)> hasRoomFor;
};

// The refusal texts this Mac sends.
namespace CatchRefusals {
// "Este iPhone foi removido no Mac. Ative-o de novo em Ajustes > Receber do iPhone."
QString removedReason();
// "Não foi possível salvar no Mac. Confira a pasta em Ajustes > Receber do iPhone."
QString notSavedReason();
}  // namespace CatchRefusals

// The transport of one accepted connection, used on the server's thread.
class CatchSessionPeer {
 public:
  virtual ~CatchSessionPeer() = default;
  // Writes one encoded frame; `written` (if any) runs on the server's thread
  // once the bytes have gone out or the connection has failed.
  virtual void write(const QByteArray& bytes, std::function<void()> written) = 0;
  // Closes the connection after anything already written has gone out.
  virtual void close() = 0;
};

class CatchSession : public std::enable_shared_from_this<CatchSession> {
 public:
  CatchSession(CatchSessionPeer& peer, QString incomingFolder, CatchServerHandlers handlers);
  ~CatchSession();
  CatchSession(const CatchSession&) = delete;
  CatchSession& operator=(const CatchSession&) = delete;

  // Called once when the session ends.
  std::function<void()> onEnd;

  // Bytes read from the connection, in order.
  void receive(const QByteArray& bytes);
  // The connection ended (end of stream, error, cancelled) or the server
  // stops. Idempotent.
  void end();

  bool hasEnded() const { return ended_; }
  bool isAdmitted() const { return admitted_; }
  QString deviceName() const { return deviceName_; }

 private:
  struct OpenItem {
    CatchItemMeta meta;
    QString path;
    std::unique_ptr<QFile> file;
  };
  // Handles one event; an error text drops the connection.
  std::expected<void, QString> handle(const CatchEvent& event, bool& stop);
  void drop(const QString& reason);
  void send(const CatchFrame& frame, bool thenEnd);
  void refuse(const QString& reason);
  void report(const CatchPortalEvent& event);
  void discardItem();

  CatchSessionPeer& peer_;
  QString incomingFolder_;
  CatchServerHandlers handlers_;
  CatchDecoder decoder_;
  bool admitted_ = false;
  std::optional<OpenItem> item_;
  bool endStarted_ = false;
  std::atomic<bool> ended_{false};  // also read by the server's session count
  bool portalStarted_ = false;
  bool delivered_ = false;
  bool failed_ = false;
  bool skippingItem_ = false;  // the bytes of a refused item, until its end
  bool ending_ = false;  // a refusal is on its way out
  QString deviceName_ = QStringLiteral("iPhone");
};

}  // namespace zazur
