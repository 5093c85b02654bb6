// Finding the desktop application's e-mail address in its IndexedDB files: a
// 4 MiB blob full of account markers whose address key is far away (the
// worst case for a scan that searched past the window after each marker).

#include "core/aiusage/ClaudeDesktopAccountParser.h"

#include <benchmark/benchmark.h>

using namespace zazur;

namespace {

void emailInAMarkerHeavyBlob(benchmark::State& state) {
  const QByteArray id("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
  const QByteArray marker = QByteArray("\x22\x04uuid\x22\x24", 8) + id;
  QByteArray blob;
  blob.reserve(4 << 20);
  while (blob.size() < (4 << 20) - 256) blob += marker + QByteArray(64, 'x');
  // The one address lies at the very end, out of every marker's window.
  blob += QByteArray(200, 'y') + QByteArray("\x22\x0d" "email_address" "\x22", 16) + "\x0eme@example.com";
  const std::vector<QByteArray> blobs{blob};
  const QString account = QString::fromLatin1(id);
  for (auto _ : state) benchmark::DoNotOptimize(ClaudeDesktopAccountParser::email(account, blobs));
  state.SetBytesProcessed(state.iterations() * blob.size());
}

}  // namespace

BENCHMARK(emailInAMarkerHeavyBlob)->Unit(benchmark::kMillisecond);
