#pragma once
// The lock screen's password field as a user sees it: the lighter box on
// the screen's centre line, its characters shown as dots.

#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

namespace zazur::journey {

// The rows of the password field below `top`: the lighter box on the
// column's centre (the backdrop beside it stays as it is).
inline std::vector<int> passwordFieldRows(const QImage& screen, int top) {
  const int centre = screen.width() / 2;
  std::vector<int> rows;
  for (int y = std::max(0, top); y < screen.height(); ++y)
    if (qGray(screen.pixel(centre - 100, y)) > qGray(screen.pixel(centre - 150, y)) + 12 &&
        qGray(screen.pixel(centre + 100, y)) > qGray(screen.pixel(centre + 150, y)) + 12)
      rows.push_back(y);
  return rows;
}

// The characters shown in the password field, -1 while no field shows below
// `top`: its dots, light, of one size, side by side at even steps (a caret
// is a hair, the placeholder's letters are dimmer).
inline int dotsInThePasswordField(const QImage& screen, int top) {
  const int centre = screen.width() / 2;
  const std::vector<int> rows = passwordFieldRows(screen, top);
  int most = 0;
  for (int y : rows) {
    std::vector<std::pair<int, int>> runs;  // start, width
    for (int x = centre - 100, start = -1; x <= centre + 100; ++x) {
      const bool light = x < centre + 100 && qGray(screen.pixel(x, y)) > 200;
      if (light && start < 0) start = x;
      if (!light && start >= 0) {
        if (x - start >= 3) runs.emplace_back(start, x - start);
        start = -1;
      }
    }
    bool dots = int(runs.size()) > most;
    for (std::size_t i = 1; i < runs.size() && dots; ++i)
      dots = std::abs(runs[i].second - runs[0].second) <= 1 &&
             (i < 2 || std::abs((runs[i].first - runs[i - 1].first) - (runs[1].first - runs[0].first)) <= 1);
    if (dots) most = int(runs.size());
  }
  return rows.size() >= 10 ? most : -1;
}

}  // namespace zazur::journey
