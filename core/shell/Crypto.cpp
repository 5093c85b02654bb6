/*
 * Wraps one-shot OpenSSL calls and returns raw bytes, not hex. A failed call yields an empty
 * array, so callers must check for that before using a result.
 */
#include "core/shell/Crypto.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

namespace zazur::crypto {

QByteArray sha256(const QByteArray& data) {
  // Sized for the largest digest OpenSSL offers, then cut to the length reported back, 32 bytes
  // for SHA-256.
  QByteArray out(EVP_MAX_MD_SIZE, Qt::Uninitialized);
  unsigned int length = 0;
  if (EVP_Digest(data.constData(), std::size_t(data.size()), reinterpret_cast<unsigned char*>(out.data()), &length,
                 EVP_sha256(), nullptr) != 1)
    return {};
  out.resize(int(length));
  return out;
}

QByteArray hmacSha256(const QByteArray& key, const QByteArray& message) {
  QByteArray out(EVP_MAX_MD_SIZE, Qt::Uninitialized);
  unsigned int length = 0;
  // An empty key is a valid HMAC key; OpenSSL wants a non-null pointer for it.
  static const unsigned char kEmpty = 0;
  const void* keyData = key.isEmpty() ? static_cast<const void*>(&kEmpty) : key.constData();
  if (!HMAC(EVP_sha256(), keyData, int(key.size()), reinterpret_cast<const unsigned char*>(message.constData()),
            std::size_t(message.size()), reinterpret_cast<unsigned char*>(out.data()), &length))
    return {};
  out.resize(int(length));
  return out;
}

QByteArray randomBytes(int count) {
  if (count <= 0) return {};
  QByteArray out(count, Qt::Uninitialized);
  // Only 1 means success; otherwise the buffer, still uninitialised, must not reach the caller.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), count) != 1) return {};
  return out;
}

}  // namespace zazur::crypto
