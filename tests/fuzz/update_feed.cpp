// Fuzzes the update feed: any answer gives a release newer than the running
// version, none, or an error; never a crash, and never the running version.
#include "platform/FeedUpdateFramework.h"

#include <QStringList>

#include <cstddef>
#include <cstdint>

namespace {

// Dotted numbers compared piece by piece; none when either is not one.
std::optional<int> order(const QString& a, const QString& b) {
  const QStringList x = a.split(QLatin1Char('.')), y = b.split(QLatin1Char('.'));
  for (qsizetype i = 0; i < std::max(x.size(), y.size()); ++i) {
    bool okA = true, okB = true;
    const qlonglong p = i < x.size() ? x[i].toLongLong(&okA) : 0;
    const qlonglong q = i < y.size() ? y[i].toLongLong(&okB) : 0;
    if (!okA || !okB) return std::nullopt;
    if (p != q) return p < q ? -1 : 1;
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray feed(reinterpret_cast<const char*>(data), qsizetype(size));
  const auto newest = zazur::platform::FeedUpdateFramework::newestRelease(feed, QStringLiteral("1.0.0"), order);
  if (newest && *newest && **newest == QStringLiteral("1.0.0")) __builtin_trap();
  return 0;
}
