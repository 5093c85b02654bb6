// Fuzzes the phone link's frame decoder with the bytes a peer could send,
// split into receives at points chosen by the input itself.
#include "core/phonelink/CatchWire.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  zazur::CatchDecoder decoder;
  // The first byte picks the receive size (1…256 bytes).
  const size_t step = size_t(data[0]) + 1;
  qint64 itemBytes = 0;
  for (size_t offset = 1; offset < size; offset += step) {
    const size_t n = std::min(step, size - offset);
    auto events = decoder.append(QByteArray(reinterpret_cast<const char*>(data + offset), qsizetype(n)));
    if (!events) return 0;  // a failure ends the stream
    for (const auto& e : *events) {
      if (const auto* bytes = e.as<zazur::CatchEvent::ItemBytes>()) {
        if (bytes->bytes.isEmpty()) __builtin_trap();  // pieces are never empty
        itemBytes += bytes->bytes.size();
      }
      if (const auto* f = e.as<zazur::CatchEvent::FrameEvent>()) {
        // Whatever decodes must encode again (finite numbers only).
        (void)zazur::CatchWire::encode(f->frame);
      }
    }
    if (decoder.bufferedBytes() > zazur::CatchWire::maximumHeaderBytes + 4 + qint64(step)) __builtin_trap();
  }
  return 0;
}
