// Fuzzes the phone link's frame decoder with the bytes a peer could send,
// split into receives at points chosen by the input itself.
#include "core/phonelink/CatchWire.h"

#include <cstddef>
#include <cstdint>
#include <optional>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  zazur::CatchDecoder decoder;
  // The first byte picks the receive size (1…256 bytes).
  const size_t step = size_t(data[0]) + 1;
  // The item being received: its announced size and the bytes seen so far.
  std::optional<qint64> announced;
  qint64 itemBytes = 0;
  for (size_t offset = 1; offset < size; offset += step) {
    const size_t n = std::min(step, size - offset);
    auto events = decoder.append(QByteArray(reinterpret_cast<const char*>(data + offset), qsizetype(n)));
    if (!events) return 0;  // a failure ends the stream
    for (const auto& e : *events) {
      if (const auto* f = e.as<zazur::CatchEvent::FrameEvent>()) {
        // No frame interleaves with an item's bytes.
        if (announced) __builtin_trap();
        if (const auto* item = f->frame.as<zazur::CatchFrame::Item>()) {
          announced = item->meta.byteCount;
          itemBytes = 0;
        }
        // Whatever decodes must encode again (finite numbers only).
        (void)zazur::CatchWire::encode(f->frame);
      } else if (const auto* bytes = e.as<zazur::CatchEvent::ItemBytes>()) {
        if (!announced || bytes->bytes.isEmpty()) __builtin_trap();  // pieces are never empty
        itemBytes += bytes->bytes.size();
        if (itemBytes > *announced) __builtin_trap();
      } else {
        // An item ends after exactly its announced number of bytes.
        if (!announced || itemBytes != *announced) __builtin_trap();
        announced.reset();
      }
    }
    const qint64 remaining = announced ? *announced - itemBytes : 0;
    if (decoder.remainingItemBytes().value_or(0) != remaining) __builtin_trap();
    if (decoder.bufferedBytes() > zazur::CatchWire::maximumHeaderBytes + 4 + qint64(step)) __builtin_trap();
  }
  return 0;
}
