#pragma once
// The one small crypto helper over OpenSSL's libcrypto: digests, message
// authentication and random bytes. Keys and digests travel as QByteArray.

#include <QByteArray>

namespace zazur::crypto {

// SHA-256 of `data` (32 bytes).
QByteArray sha256(const QByteArray& data);
// HMAC-SHA256 of `message` under `key` (32 bytes).
QByteArray hmacSha256(const QByteArray& key, const QByteArray& message);
// `count` bytes from the operating system's secure random generator; empty
// when the generator fails.
QByteArray randomBytes(int count);

}  // namespace zazur::crypto
