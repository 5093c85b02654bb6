#pragma once
// How far two pictures are apart: the largest difference of one channel of
// one pixel (premultiplied), or -1 when their sizes differ.

#include <QImage>

#include <algorithm>
#include <cstdlib>

namespace zazur::test {

inline int maxChannelDifference(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return -1;
  const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  int most = 0;
  for (int row = 0; row < x.height(); ++row) {
    const uchar* p = x.constScanLine(row);
    const uchar* q = y.constScanLine(row);
    for (int i = 0; i < x.width() * 4; ++i) most = std::max(most, std::abs(int(p[i]) - int(q[i])));
  }
  return most;
}

}  // namespace zazur::test
