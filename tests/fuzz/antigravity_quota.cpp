// Antigravity quota answers.
#include "core/aiusage/AntigravityQuotaParser.h"

#include "AIUsageFuzzSupport.h"

#include <cstddef>
#include <cstdint>

// Parses the input against a fixed clock, so a failing input fails again on replay, then checks
// the windows and the choice made among them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zazur;
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  const auto windows = AntigravityQuotaParser::parse(bytes, fuzz::fixedNow());
  fuzz::checkWindows(windows);
  const auto selection = AntigravityQuotaParser::selectHeadlineAndSecondary(windows);
  // Either ID alone is enough; no windows may give neither.
  if (!windows.empty() && !selection.secondaryID && !selection.headlineID) fuzz::fail("no window chosen");
  return 0;
}
