// The Claude desktop application's links file, configuration and storage blobs.
#include "core/aiusage/ClaudeDesktopAccountParser.h"

#include "AIUsageFuzzSupport.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zazur;
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  const QString org = QStringLiteral("16fd2706-8baf-433b-82eb-8c7fada847da");
  if (const auto account = ClaudeDesktopAccountParser::accountUUID(org, bytes, bytes))
    if (!ClaudeDesktopAccountParser::isUUID(*account)) fuzz::fail("account id is not a UUID");
  const QString account = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
  // Split the input in two blobs so that markers can straddle nothing.
  const qsizetype half = bytes.size() / 2;
  if (const auto email = ClaudeDesktopAccountParser::email(account, {bytes.left(half), bytes.mid(half), bytes}))
    if (!ClaudeDesktopAccountParser::isEmail(*email)) fuzz::fail("returned text is not an address");
  return 0;
}
