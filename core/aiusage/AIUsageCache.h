#pragma once
// The usage cache file "ai-usage-cache.json": one compact JSON array of
// snapshots, so the notch has something to show right after a restart.
// Account labels never reach the disk; a file that does not read whole counts
// as an empty cache.

#include "core/aiusage/AIProviderSnapshot.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace zazur {

class AIUsageCache {
 public:
  static QString fileName() { return QStringLiteral("ai-usage-cache.json"); }
  // Far above any real list of snapshots; a larger file is not read.
  static constexpr qint64 maxFileBytes = 4 * 1024 * 1024;
  // Application Support "Zazur" / ai-usage-cache.json.
  static QString defaultPath();

  // The bytes that `save` writes: account labels removed. None when a value
  // cannot be written as JSON (a number that is not finite, an invalid date).
  static std::optional<QByteArray> encode(const std::vector<AIProviderSnapshot>& snapshots);
  // Any failure gives an empty list: the file is never partly used.
  static std::vector<AIProviderSnapshot> decode(const QByteArray& bytes);

  // Creates the folder (0700), writes atomically and sets the file to 0600.
  // Returns whether the file was written; on failure the old file stays.
  static bool save(const std::vector<AIProviderSnapshot>& snapshots, const QString& path = defaultPath());
  // Reads only a regular file (no link, FIFO or device) of at most
  // `maxFileBytes`; blocking, for a worker thread.
  static std::vector<AIProviderSnapshot> load(const QString& path = defaultPath());
};

}  // namespace zazur
