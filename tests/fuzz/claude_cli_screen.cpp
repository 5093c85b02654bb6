// The Claude command-line tool's "/usage" screen.
#include "core/aiusage/ClaudeUsageParser.h"

#include "AIUsageFuzzSupport.h"

#include <cstddef>
#include <cstdint>

// Feeds the same text to the whole-screen parser and to the reset date parser, with clock and time
// zone fixed so that results depend on the input alone.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zazur;
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
  if (const auto usage = ClaudeUsageParser::parseCLIOutput(text, fuzz::fixedNow())) fuzz::checkWindows(usage->windows);
  (void)ClaudeUsageParser::parseCLIResetDate(text, fuzz::fixedNow(), QTimeZone::utc());
  return 0;
}
