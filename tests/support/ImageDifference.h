#pragma once
// How far two pictures of one size are apart: the largest channel
// difference and the share of pixels off by more than `visible` levels.

#include <QImage>

#include <algorithm>
#include <cstdlib>

namespace zazur::test {

struct Apart {
  int largest = 0;
  double share = 0;
};

inline Apart apart(const QImage& a, const QImage& b, int visible) {
  Apart d;
  long off = 0;
  for (int y = 0; y < a.height(); ++y) {
    const QRgb* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const QRgb* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x) {
      const int e = std::max({std::abs(qRed(p[x]) - qRed(q[x])), std::abs(qGreen(p[x]) - qGreen(q[x])),
                              std::abs(qBlue(p[x]) - qBlue(q[x])), std::abs(qAlpha(p[x]) - qAlpha(q[x]))});
      d.largest = std::max(d.largest, e);
      if (e > visible) ++off;
    }
  }
  d.share = double(off) / (double(a.width()) * a.height());
  return d;
}

}  // namespace zazur::test
