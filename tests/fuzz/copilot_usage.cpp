// Copilot user answers and the GitHub host file.
#include "core/aiusage/CopilotUsageParser.h"

#include "AIUsageFuzzSupport.h"

#include <cstddef>
#include <cstdint>

// Runs the usage and hosts parsers on the same bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zazur;
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  if (const auto usage = CopilotUsageParser::parseUsageJSON(bytes)) {
    // An answer with nothing to show must be refused by the parser, since checkWindows accepts an
    // empty list.
    if (usage->windows.empty()) fuzz::fail("usage without windows");
    fuzz::checkWindows(usage->windows);
  }
  (void)CopilotUsageParser::parseHostsYAML(QString::fromUtf8(bytes));
  return 0;
}
