#pragma once
// The brightness reading behind the lock-screen ink.

#include <QByteArray>

#include <optional>

namespace zazur::LockInk {

// The mean of (0.2126 R + 0.7152 G + 0.0722 B) / 255 over the whole pixels of
// 4-byte RGBA data (alpha ignored); none with fewer than 4 bytes.
std::optional<double> meanLuminance(const QByteArray& rgba);

}  // namespace zazur::LockInk
