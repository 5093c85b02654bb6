// Gemini CLI chat logs.
#include "core/aiusage/GeminiCLIUsageParser.h"

#include "AIUsageFuzzSupport.h"

#include <cstddef>
#include <cstdint>

// Summarises the input as a chat log at a fixed time in UTC, then checks the totals and the
// windows built from them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zazur;
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
  const auto summary = GeminiCLIUsageParser::parseSessionJSONL(text, fuzz::fixedNow(), QTimeZone::utc());
  // Today's tokens are part of the month's, so the month can never be smaller.
  if (summary.tokensToday < 0 || summary.tokensThisMonth < summary.tokensToday || summary.callsThisMonth < 0)
    fuzz::fail("impossible token counts");
  fuzz::checkWindows(summary.windows());
  return 0;
}
