#pragma once
// Values of the phone link's sending side: where a receiver is, what is sent,
// who says hello and how an exchange fails.

#include "core/phonelink/CatchWire.h"

#include <QString>

#include <optional>
#include <variant>

namespace zazur {

// A receiver found by discovery (or given directly): host and port, and the
// advertised service name when it came from a service record.
struct CatchEndpoint {
  QString host;
  quint16 port = 0;
  std::optional<QString> serviceName;
  bool operator==(const CatchEndpoint&) const = default;
};

// One item to send: a file (announced name, kind, local path) or a text.
struct CatchOutgoingItem : VariantCases<CatchOutgoingItem> {
  struct File {
    QString name;
    CatchItemKind kind = CatchItemKind::file;
    QString path;
    bool operator==(const File&) const = default;
  };
  struct Text {
    QString text;
    bool operator==(const Text&) const = default;
  };
  using Payload = std::variant<File, Text>;
  Payload payload;
  CatchOutgoingItem(File f) : payload(std::move(f)) {}  // NOLINT
  CatchOutgoingItem(Text t) : payload(std::move(t)) {}  // NOLINT
  bool operator==(const CatchOutgoingItem&) const = default;
};

struct CatchHello {
  QString deviceID;
  QString deviceName;
  QString appVersion;
  bool operator==(const CatchHello&) const = default;
};

// Why an exchange failed. The first five are the client's own cases; wire
// failures of a frame that came back and local file errors pass through.
// No user-facing text: whoever shows a failure words it.
struct CatchClientFailure {
  enum class Code { refused, invalidCode, connectionFailed, unexpectedReply, textTooLong, wire, file };
  Code code = Code::connectionFailed;
  QString reason;                                        // refused: the receiver's text; file: the error
  CatchWire::Failure wire = CatchWire::Failure::malformed;  // wire only

  static CatchClientFailure refused(QString reason) { return {Code::refused, std::move(reason)}; }
  static CatchClientFailure invalidCode() { return {Code::invalidCode, {}}; }
  static CatchClientFailure connectionFailed() { return {Code::connectionFailed, {}}; }
  static CatchClientFailure unexpectedReply() { return {Code::unexpectedReply, {}}; }
  static CatchClientFailure textTooLong() { return {Code::textTooLong, {}}; }
  static CatchClientFailure wireFailure(CatchWire::Failure f) { return {Code::wire, {}, f}; }
  static CatchClientFailure fileError(QString error) { return {Code::file, std::move(error)}; }

  // For log lines: the case name, with the reason where there is one.
  QString description() const;

  bool operator==(const CatchClientFailure& o) const {
    if (code != o.code) return false;
    if (code == Code::refused || code == Code::file) return reason == o.reason;
    if (code == Code::wire) return wire == o.wire;
    return true;
  }
};

}  // namespace zazur

ZAZUR_RAW_ENUM_NAMES(zazur::CatchClientFailure::Code, refused, invalidCode, connectionFailed, unexpectedReply,
                     textTooLong, wire, file);
