// Fuzzes the faces list (the sealed faces file's contents once opened):
// whatever decodes is written again and reads back equal.
#include "VizelFaceID/recognition/FaceIdentity.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  const auto faces = vizel::FaceIdentityCodec::decode(bytes);
  if (!faces) return 0;
  const auto encoded = vizel::FaceIdentityCodec::encode(*faces);
  if (!encoded) __builtin_trap();  // decoding let a value through that cannot be stored
  const auto again = vizel::FaceIdentityCodec::decode(*encoded);
  if (!again || *again != *faces) __builtin_trap();
  return 0;
}
