// A click in the settings window's sidebar as the window's own backing store
// paints it: each frame repaints only what changed (the rows of the sidebar
// that change state, the pane's column when the pane changes), where the
// other settings benchmarks draw the whole window into an image of their
// own. The pixel ratio is the screen's: run it with QT_SCALE_FACTOR=2 for a
// high-density screen (the `ratio` counter says which it was). One click per
// process, in a fresh process (repeat the process, not the iteration):
//   QT_SCALE_FACTOR=2 zazur_benchmarks --benchmark_filter='BM_SettingsClickOnScreen/10/'
// The argument is the pane's place in the catalogue; the second says when
// the click comes: 0 about 0.7 s after the window is shown, its event loop
// asleep between a few turns (the preparation of the panes has barely
// begun), 1 once the window has stood with its loop running until every
// pane was ready.
// turn_max_cpu_ms is the longest turn of the event loop (one uninterrupted
// stretch of the main thread: a frame, a slice of work, the input) from the
// click until 100 ms after the pane first painted, in processor time of the
// main thread; click_turn_cpu_ms the click's own turn with its frame;
// shown_after_ms the wall time from the click to the pane's first frame;
// frames_before the frames painted between the click and that one (the
// sidebar's highlight among them).

#include "Zazur/settings/PaneFormView.h"
#include "Zazur/settings/SettingsView.h"
#include "app/settings/SettingsFixture.h"

#include "SettingsBench.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

using namespace zazur;
using namespace zazur::bench;

namespace {

// Notes the frames painted: every paint event counts one, the first that
// paints a part of the pane clicked (once it is in view) marks its first
// frame.
class Frames : public QObject {
 public:
  Frames(SettingsView& view, QWidget* before, const std::vector<double>& turns)
      : view_(view), before_(before), turns_(turns) {
    qApp->installEventFilter(this);
  }
  ~Frames() override { qApp->removeEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    // One frame: the window's backing store paints what changed.
    if (event->type() == QEvent::UpdateRequest && watched == &view_) ++frames;
    if (event->type() != QEvent::Paint || shown != std::chrono::steady_clock::time_point{} || view_.pendingPane())
      return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    QWidget* pane = view_.paneView();
    if (widget && pane != before_ && (pane == widget || pane->isAncestorOf(widget))) {
      shown = std::chrono::steady_clock::now();
      framesAtShow = frames;
      shownTurn = turns_.size();
    }
    return false;
  }
  std::chrono::steady_clock::time_point shown{};
  int frames = 0, framesAtShow = 0;
  std::size_t shownTurn = 0;  // the turn of the loop it is painted in

 private:
  SettingsView& view_;
  QWidget* before_;
  const std::vector<double>& turns_;
};

void BM_SettingsClickOnScreen(benchmark::State& state) {
  static bool used = false;
  const SettingsPane pane = SettingsPanes::all()[std::size_t(state.range(0))];
  const bool afterPreparation = state.range(1) == 1;
  state.SetLabel(SettingsPanes::rawValue(pane).toStdString() + (used ? " (warm: run alone)" : ""));
  test::SettingsFixture fixture;
  everyPaneListed(fixture);
  double longest = 0, clickTurnMs = 0, shownTurnMs = 0, shownAfter = 0, ratio = 0;
  int framesBefore = 0;
  for (auto _ : state) {
    SettingsNavigation navigation;
    navigation.selection = pane == SettingsPane::general ? SettingsPane::media : SettingsPane::general;
    SettingsView view(fixture.services(), navigation);
    view.resize(860, 640);
    view.show();
    runFor(PaneFormView::completionDelayMs + 50);
    if (afterPreparation) {
      if (!waitPrepared(view)) state.SkipWithError("the panes were not made ready within a minute");
      runFor(300);
    } else {
      // The window stands a moment, asleep between a few turns.
      for (int i = 0; i < 6; ++i) {
        QThread::msleep(PaneFormView::completionDelayMs + 20);
        QApplication::processEvents();
      }
    }
    ratio = view.devicePixelRatioF();
    Turns counted;
    const std::vector<double>& turns = counted.ms;
    Frames frames(view, view.paneView(), turns);
    std::chrono::steady_clock::time_point clicked{};
    std::size_t clickTurn = 0;
    // As a click on the row does, from within a turn of the loop.
    QTimer::singleShot(0, &view, [&] {
      clickTurn = turns.size();
      clicked = std::chrono::steady_clock::now();
      view.select(pane);
    });
    QElapsedTimer bound;
    bound.start();
    while (frames.shown == std::chrono::steady_clock::time_point{} && bound.elapsed() < 60'000)
      QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    runFor(100);
    if (frames.shown == std::chrono::steady_clock::time_point{}) state.SkipWithError("the pane clicked never showed");
    longest = counted.longest();
    clickTurnMs = clickTurn < turns.size() ? turns[clickTurn] : 0;
    shownAfter = std::chrono::duration<double, std::milli>(frames.shown - clicked).count();
    framesBefore = frames.framesAtShow - 1;
    shownTurnMs = frames.shownTurn < turns.size() ? turns[frames.shownTurn] : 0;
    view.hide();
  }
  used = true;
  state.counters["turn_max_cpu_ms"] = longest;
  state.counters["click_turn_cpu_ms"] = clickTurnMs;
  state.counters["shown_after_ms"] = shownAfter;
  state.counters["shown_turn_cpu_ms"] = shownTurnMs;
  state.counters["frames_before"] = framesBefore;
  state.counters["ratio"] = ratio;
}
BENCHMARK(BM_SettingsClickOnScreen)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 12, 1), {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
