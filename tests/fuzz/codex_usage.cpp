// Codex's sign-in file and usage answer.
#include "core/aiusage/CodexUsageParser.h"

#include "AIUsageFuzzSupport.h"

#include <cstddef>
#include <cstdint>

// Runs the usage, sign-in and identity parsers on the same bytes; a usage answer that parses must
// pass the window checks, the other two must merely not crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zazur;
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  if (const auto usage = CodexUsageParser::parseUsageJSON(bytes, fuzz::fixedNow())) fuzz::checkWindows(usage->windows);
  (void)CodexUsageParser::parseAuthJSON(bytes, fuzz::fixedNow());
  (void)CodexUsageParser::parseAuthIdentity(bytes);
  return 0;
}
