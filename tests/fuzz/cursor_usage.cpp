// Cursor usage summaries and token claims.
#include "core/aiusage/CursorUsageParser.h"

#include "AIUsageFuzzSupport.h"

#include <cstddef>
#include <cstdint>

// Tries the input as a usage summary, which must hold at least one window if it parses, and then
// as a token.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zazur;
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  if (const auto usage = CursorUsageParser::parseUsageJSON(bytes)) {
    if (usage->windows.empty()) fuzz::fail("usage without windows");
    fuzz::checkWindows(usage->windows);
  }
  // Invalid UTF-8 becomes replacement characters here, so the token readers see arbitrary text,
  // not raw bytes.
  const QString token = QString::fromUtf8(bytes);
  (void)CursorUsageParser::subject(token);
  (void)CursorUsageParser::isJWTExpired(token, fuzz::fixedNow());
  return 0;
}
