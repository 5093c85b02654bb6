/*
 * Turns a failure into one line, reading only the field its code gives meaning to: wire, reason or
 * neither.
 */
#include "core/phonelink/CatchClientTypes.h"

namespace zazur {

QString CatchClientFailure::description() const {
  switch (code) {
    case Code::wire:
      return CatchWire::description(wire);
    case Code::refused:
    case Code::file:
      return rawValue(code) + QStringLiteral(": ") + reason;
    default:
      return rawValue(code);
  }
}

}  // namespace zazur
