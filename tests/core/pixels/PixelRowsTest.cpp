// Two rows mixed into clear pixels give each channel's rounded sum
// (a × (256 − f) + b × f + 128) / 256 for every weight, the whole one too,
// at any alignment, and nothing beyond the row is written; a row widened
// through taps gives the same sum between each tap's two pixels.

#include "core/pixels/PixelRows.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace zazur::pixels;

namespace {

quint32 expected(quint32 a, quint32 b, quint32 f) {
  quint32 out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const quint32 x = (a >> shift) & 255, y = (b >> shift) & 255;
    out |= ((x * (256 - f) + y * f + 128) >> 8) << shift;
  }
  return out;
}

// Every channel value on both sides somewhere, and clear stretches.
std::vector<quint32> rowOf(int n, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<quint32> row(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) row[std::size_t(i)] = (i / 16) % 3 == 2 ? 0 : quint32(random());
  row[0] = 0xffffffff;
  return row;
}

TEST(PixelRows, MixesEachChannelByEveryWeight) {
  constexpr int n = 203;
  const auto a = rowOf(n + 7, 1), b = rowOf(n + 7, 2);
  const quint32 untouched = 0x12345678;
  for (quint32 f = 0; f <= 256; ++f) {
    SCOPED_TRACE(f);
    for (const int offset : {0, 3}) {
      const auto clear = [&] {
        std::vector<quint32> row(n + 8, 0);
        row.front() = row[std::size_t(n + 1)] = untouched;
        return row;
      };
      std::vector<quint32> out = clear();
      mixRowsIntoClear(a.data() + offset, b.data() + offset, f, out.data() + 1, n);
      const quint32 g = 256 - f / 2;
      std::vector<quint32> first = clear(), second = clear();
      mixTwoRowsIntoClear(a.data() + offset, b.data() + offset, f, g, first.data() + 1, second.data() + 1, n);
      for (int i = 0; i < n; ++i) {
        const quint32 x = a[std::size_t(i + offset)], y = b[std::size_t(i + offset)];
        const quint32 want = expected(x, y, f), wantNext = expected(x, y, g);
        ASSERT_EQ(out[std::size_t(i + 1)], want) << i;
        ASSERT_EQ(first[std::size_t(i + 1)], want) << i;
        ASSERT_EQ(second[std::size_t(i + 1)], wantNext) << i;
      }
      for (const auto* row : {&out, &first, &second}) {
        EXPECT_EQ(row->front(), untouched);
        EXPECT_EQ((*row)[std::size_t(n + 1)], untouched);
      }
    }
  }
}

TEST(PixelRows, WidensThroughEachTap) {
  const auto line = rowOf(40, 3);
  constexpr int n = 67;
  Columns columns;
  columns.resize(n);
  for (int x = 0; x < n; ++x) columns.set(x, {(x * 7) % 39, quint32(x * 53 % 257)});
  for (const auto& [from, to] : {std::pair{0, n}, std::pair{3, n - 2}, std::pair{5, 6}}) {
    std::vector<quint32> out(n, 0x12345678);
    columns.widen(line.data(), out.data(), from, to);
    for (int x = 0; x < n; ++x) {
      const Tap t = columns[x];
      const quint32 want = x >= from && x < to ? expected(line[std::size_t(t.index)], line[std::size_t(t.index + 1)], t.weight)
                                               : 0x12345678;
      ASSERT_EQ(out[std::size_t(x)], want) << x;
    }
  }
}

}  // namespace
