// Claude's OAuth usage answer, credentials JSON and account file.
#include "core/aiusage/ClaudeUsageParser.h"

#include "AIUsageFuzzSupport.h"

#include <cstddef>
#include <cstdint>

// Gives the same bytes to three independent parsers; only the usage windows are checked for
// content, the other results just have to be produced without a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zazur;
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  if (const auto windows = ClaudeUsageParser::parseUsageJSON(bytes, fuzz::fixedNow())) {
    fuzz::checkWindows(*windows);
    (void)ClaudeUsageParser::headlineID(*windows);
  }
  (void)ClaudeUsageParser::parseKeychainPayload(bytes);
  // The plan name is derived only from a record that parsed.
  if (const auto record = ClaudeUsageParser::parseAccountFile(bytes)) (void)record->planName();
  return 0;
}
