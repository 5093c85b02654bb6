#pragma once
// Rows of premultiplied 32-bit pixels stretched from a small soft picture:
// a picture row widened to the target's columns through each column's tap,
// and two widened rows mixed into a target row. The views that scale a
// picture straight into the pixels of what they paint share these.

#include <QtGlobal>

#include <vector>

namespace zazur::pixels {

// The lower of the two source pixels a target pixel falls between, and the
// weight of the upper one (0…256).
struct Tap {
  int index = 0;
  quint32 weight = 0;
};

// The taps of a stretch of target columns, and source rows widened through
// them (each channel mixed between the tap's two pixels).
class Columns {
 public:
  int size() const { return int(taps_.size()); }
  const Tap& operator[](int x) const { return taps_[std::size_t(x)]; }
  void resize(int width);
  void set(int x, Tap tap);
  void widen(const quint32* line, quint32* out) const;
  // Only target columns [from, to).
  void widen(const quint32* line, quint32* out, int from, int to) const;

 private:
  std::vector<Tap> taps_;
  struct alignas(16) Weights {
    qint16 lanes[8];
  };
  std::vector<Weights> weights_;
};

// `a` · (256 − f) + `b` · f over 256 in each channel, rounded, written into
// the `n` pixels of `out`, which are clear: what is there is not read, and
// where both rows are clear it is not touched either.
void mixRowsIntoClear(const quint32* a, const quint32* b, quint32 f, quint32* out, int n);
// The same for two target rows from the same two rows, by f into `out` and
// by g into `next`.
void mixTwoRowsIntoClear(const quint32* a, const quint32* b, quint32 f, quint32 g, quint32* out, quint32* next, int n);

// Whether the processor has 256-bit integer vectors (most do): the pixel
// loops that have a wider form run it then.
bool hasWideRegisters();

}  // namespace zazur::pixels
