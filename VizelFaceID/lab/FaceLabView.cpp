/*
 * Draws the Face Lab as one scrolling column of sections and keeps it in step with a
 * FaceLabController. The build methods create the widgets once and wire clicks and edits to
 * controller calls. State comes back through refresh(), which reads the controller, its camera and
 * its store and writes what it finds into the widgets. Change notices do not redraw directly:
 * scheduleRefresh() folds those of one event loop turn into a single pass. Widgets that emit on
 * programmatic changes are written under a signal blocker, so a redraw does not feed values back.
 * The controller is held by reference and has to outlive the view.
 */
#include "VizelFaceID/lab/FaceLabView.h"

#include "VizelFaceID/camera/CameraPreviewView.h"

#include "core/shell/MainThread.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <set>

namespace vizel {

namespace {

const QColor kGreen(52, 199, 89);
const QColor kRed(255, 59, 48);
const QColor kOrange(255, 149, 0);
const QColor kAccent(52, 153, 255);
const QColor kBlue(0, 122, 255);

QString dash() { return QStringLiteral("—"); }

// The pattern must hold exactly one floating-point conversion such as "%.3f", since the argument
// is passed on as a double and an integer conversion would be undefined behaviour.
QString fmt(const char* pattern, double v) { return QString::asprintf(pattern, v); }
// A missing measurement becomes a dash, which keeps it apart from a measured zero: an empty
// optional gives "—", while 0.0 with "%+.3f" gives "+0.000".
QString optFmt(const char* pattern, std::optional<double> v) { return v ? fmt(pattern, *v) : dash(); }
// Rounds to a whole percent, so 0.853 reads "85%". Values outside 0 to 1 are not clamped.
QString percent(double fraction) { return QString::asprintf("%.0f%%", fraction * 100.0); }

// The radius is half the side, which turns the square into a circle: size 8 gives a radius of 4
// px, size 10 one of 5. The minimum and maximum repeat the size because the style sheet would
// otherwise leave the box free to stretch.
QString dotStyle(const QColor& c, int size) {
  return QStringLiteral("background:%1; border-radius:%2px; min-width:%3px; max-width:%3px; min-height:%3px; "
                        "max-height:%3px;")
      .arg(c.name())
      .arg(size / 2)
      .arg(size);
}

// The label has no colour yet. The caller sets dotStyle() with the same size, once for a constant
// dot or on each refresh for one that shows a state.
QLabel* dot(int size, QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setFixedSize(size, size);
  return l;
}

// The size is relative to the inherited font and never falls below 6 points: with a 13-point font,
// delta -1 gives 12 and -2 gives 11. The grey of a secondary caption sits in its style sheet, so a
// later setColor() on the same label replaces it; labels that get a colour of their own are
// therefore made with secondary false.
QLabel* caption(const QString& text, QWidget* parent, bool secondary = true, int delta = -1) {
  auto* l = new QLabel(text, parent);
  QFont f = l->font();
  f.setPointSizeF(std::max(6.0, f.pointSizeF() + delta));
  l->setFont(f);
  if (secondary) l->setStyleSheet(QStringLiteral("color: #6e6e73;"));
  l->setWordWrap(true);
  return l;
}

// The read-outs are refreshed on every camera frame: a style sheet set anew
// repolishes and repaints its widget (and lays its section out again), so
// it is set only when it changes.
void setSheet(QWidget *w, const QString &sheet) {
  // Comparing the stored text is enough, because the same state gives the same string through
  // dotStyle() and setColor().
  if (w->styleSheet() != sheet)
    w->setStyleSheet(sheet);
}

// Replaces the label's whole style sheet and not just its colour, so it does not suit a label that
// carries other rules in its sheet.
void setColor(QLabel *l, const QColor &c) {
  setSheet(l, QStringLiteral("color:%1;").arg(c.name()));
}

// The style hint lets Qt pick another fixed-width font where no family called "monospace" exists.
// Delta is applied to the font passed in, with the same floor of 6 points as in caption().
QFont mono(QFont f, int delta = -1) {
  f.setFamily(QStringLiteral("monospace"));
  f.setStyleHint(QFont::Monospace);
  f.setPointSizeF(std::max(6.0, f.pointSizeF() + delta));
  return f;
}

// Adding the content to the box's layout makes it a child of the box. The build methods can thus
// create their widget under the view, and ownership still ends up with the section that shows it.
QGroupBox* group(const QString& title, QWidget* content, QWidget* parent) {
  auto* box = new QGroupBox(title, parent);
  auto* l = new QVBoxLayout(box);
  l->setContentsMargins(10, 8, 10, 8);
  l->addWidget(content);
  return box;
}

// Empties a layout for rebuilding while the layout itself stays. Nested layouts are emptied first,
// since deleting a layout does not delete the widgets it placed.
void clearLayout(QLayout* layout) {
  while (auto* item = layout->takeAt(0)) {
    if (auto* w = item->widget()) {
      // The widget leaves the screen and its parent at once, but its memory is freed later by the
      // event loop. The rebuild can add the new rows without the old ones showing among them.
      w->hide();
      w->setParent(nullptr);
      w->deleteLater();
    }
    if (auto* sub = item->layout()) clearLayout(sub);
    // takeAt() hands the item over to the caller, so it has to be deleted here. For a nested
    // layout the item is the layout object itself.
    delete item;
  }
}

// One cue's level against its threshold mark.
class LevelBar : public QWidget {
 public:
  explicit LevelBar(QWidget* parent) : QWidget(parent) { setFixedHeight(8); setMinimumWidth(60); }
  void set(double level, double threshold, QColor fill) {
    // Refreshes come at camera rate, so a call with unchanged values must not cause a repaint. All
    // three values take part, because a cue can lose its reading and change colour while its level
    // stays the same.
    if (level == level_ && threshold == threshold_ && fill == fill_)
      return;
    level_ = level;
    threshold_ = threshold;
    fill_ = fill;
    update();
  }
  // Uses the same product as paintEvent(): a bar 200 px wide at level 0.35 is filled for 70 px.
  double fillWidth() const { return width() * level_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    QColor track = Qt::gray;
    track.setAlphaF(0.15);
    p.setPen(Qt::NoPen);
    p.setBrush(track);
    p.drawRoundedRect(r, 2, 2);
    // At level 0 just the track and the mark are drawn. Level is taken as a fraction of the width,
    // from 0 to 1, and is not clamped here.
    if (level_ > 0) {
      p.setBrush(fill_);
      p.drawRoundedRect(QRectF(0, 0, r.width() * level_, r.height()), 2, 2);
    }
    // The mark is painted last so that it stays visible on top of the fill. On a bar 100 px wide,
    // a threshold of 0.6 puts it at x = 60, and a level of 0.35 ends well to its left.
    QColor mark = palette().color(QPalette::WindowText);
    mark.setAlphaF(0.45);
    p.fillRect(QRectF(r.width() * threshold_, 0, 1, r.height()), mark);
  }

 private:
  double level_ = 0, threshold_ = 0;
  QColor fill_ = Qt::gray;
};

// Fixed texts of one cue and the side it belongs to. With rejection set, refresh() paints the bar
// orange and the badge red; otherwise the accent colour and green are used.
struct CueInfo {
  LivenessCue cue;
  const char* title;
  const char* description;
  bool rejection;
};

// The table is built on the first call and kept for the life of the process, so the references
// that info() returns stay valid. The texts are UTF-8 and have to go through QString::fromUtf8().
const std::array<CueInfo, 5>& cueInfos() {
  static const std::array<CueInfo, 5> infos{{
      {LivenessCue::glossGlare, "Brilho/reflexo",
       "Reflexo grande e plano — brilho de vidro ou de tela, e não o brilho pequeno e espalhado da pele.", true},
      {LivenessCue::deviceDetected, "Aparelho detectado",
       "Um retângulo com formato de aparelho cobre o rosto — um celular ou tablet sendo mostrado à câmera.", true},
      {LivenessCue::flatVs3D, "Plano vs 3D",
       "Os pontos do nariz deixados de fora não se encaixam no plano ajustado — o rosto tem profundidade real.", false},
      {LivenessCue::depthPose, "Profundidade/pose",
       "O desvio do nariz acompanha o yaw da cabeça — o nariz fica fora do plano dos olhos, então não é plano.", false},
      {LivenessCue::blink, "Piscada", "A abertura dos olhos (EAR) caiu e voltou — uma foto não pisca.", false},
  }};
  return infos;
}

const CueInfo& info(LivenessCue cue) {
  for (const auto& i : cueInfos())
    if (i.cue == cue) return i;
  // A cue missing from the table gets the first entry, so the call has a valid result in any case.
  // A new cue needs its own row in cueInfos(), or it would show the title and colours of another
  // one.
  return cueInfos().front();
}

// Only exactly one takes the singular: 0 gives "0 amostras", 1 gives "1 amostra" and 2 gives "2
// amostras".
QString sampleCount(std::size_t n) {
  return QString::number(n) + QStringLiteral(" amostra") + (n == 1 ? QString() : QStringLiteral("s"));
}

// Counts distinct poses and not samples. Samples without a pose are skipped, so two samples of one
// pose plus one without a pose count as 1, which the identity row then shows as "1/9 poses".
int posesCaptured(const FaceIdentity& identity) {
  std::set<QString> poses;
  for (const auto& s : identity.samples)
    if (s.pose) poses.insert(*s.pose);
  return int(poses.size());
}

}  // namespace

// ---- calibration chart ----

CalibrationChart::CalibrationChart(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("calibrationChart"));
  setFixedHeight(100);
  setMinimumWidth(200);
}

// Takes its own copy of the samples, so the chart can repaint at any later time without reaching
// into the controller.
void CalibrationChart::setData(std::vector<CalibrationSample> samples, double threshold) {
  samples_ = std::move(samples);
  threshold_ = threshold;
  update();
}

// Leaves 64 px on the left for the row names, 12 on the right, 6 above and 22 below for the tick
// labels. At the minimum width of 200 the plot runs from x = 64 to 188. The floor of 10 keeps the
// width positive should the widget ever be narrower than its margins.
QRectF CalibrationChart::plotRect() const { return QRectF(64, 6, std::max(10, width() - 76), height() - 28); }

// Maps a similarity from -1 to 1 linearly onto the plot and clamps values beyond it to the edge.
// With the plot from 64 to 188, a similarity of 0 lands at 126 and 0.6 at 64 + 0.8 * 124 = 163.2.
// Ticks, dots and the threshold rule share this mapping, which is what makes them comparable by
// eye.
double CalibrationChart::xFor(double similarity) const {
  const QRectF r = plotRect();
  return r.left() + (std::clamp(similarity, -1.0, 1.0) + 1.0) / 2.0 * r.width();
}

void CalibrationChart::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = plotRect();
  QColor grid = palette().color(QPalette::WindowText);
  grid.setAlphaF(0.15);
  QColor text = palette().color(QPalette::WindowText);
  text.setAlphaF(0.6);
  QFont f = font();
  f.setPointSizeF(std::max(6.0, f.pointSizeF() - 2));
  p.setFont(f);
  // x axis: whole numbers from −1 to 1, with half steps as grid.
  for (int i = -4; i <= 4; ++i) {
    // The loop counts in quarters with an integer, so no rounding error adds up. An i of -3 gives
    // -0.75 and draws a line alone; an i of -2 gives -0.5 and gets a number as well.
    const double v = i / 4.0;
    const double x = xFor(v);
    p.setPen(grid);
    p.drawLine(QPointF(x, r.top()), QPointF(x, r.bottom()));
    if (i % 2 == 0) {
      p.setPen(text);
      p.drawText(QRectF(x - 20, r.bottom() + 2, 40, 16), Qt::AlignCenter, QString::number(v, 'g', 2));
    }
  }
  // Rows for the kinds that occur, genuine first.
  std::vector<bool> kinds;
  // A kind without samples gets no row, so the first marks of one kind use the full height.
  for (bool g : {true, false})
    if (std::any_of(samples_.begin(), samples_.end(), [g](const CalibrationSample& s) { return s.isGenuine == g; }))
      kinds.push_back(g);
  // Gives the vertical middle of a row. The plot is 72 px high and starts at 6: with both kinds
  // genuine lies at 6 + 18 = 24 and impostor at 6 + 54 = 60, and a single kind lies at 42. It
  // expects a kind that is present in kinds, which holds for both callers since kinds comes from
  // the same samples.
  auto rowY = [&](bool genuine) {
    const auto it = std::find(kinds.begin(), kinds.end(), genuine);
    const double n = double(std::max<std::size_t>(1, kinds.size()));
    return r.top() + (double(it - kinds.begin()) + 0.5) * r.height() / n;
  };
  p.setPen(text);
  for (bool g : kinds)
    p.drawText(QRectF(0, rowY(g) - 8, r.left() - 6, 16), Qt::AlignRight | Qt::AlignVCenter,
               g ? QStringLiteral("Genuíno") : QStringLiteral("Impostor"));
  p.setPen(Qt::NoPen);
  for (const auto& s : samples_) {
    p.setBrush(s.isGenuine ? kGreen : kRed);
    p.drawEllipse(QPointF(xFor(s.centroidSimilarity), rowY(s.isGenuine)), 4, 4);
  }
  // Drawn after the dots, so the threshold stays readable where many samples lie on top of each
  // other.
  QPen rule(kBlue, 2);
  rule.setDashPattern({2, 2});  // 4 on, 4 off at a 2-point pen
  p.setPen(rule);
  const double x = xFor(threshold_);
  p.drawLine(QPointF(x, r.top()), QPointF(x, r.bottom()));
}

// ---- view ----

struct FaceLabView::CueWidgets {
  // The struct just points at widgets; the Qt parent chain owns and deletes them. There is one
  // entry per cue row, filled in buildLiveness() and updated in refresh().
  LivenessCue cue;
  QWidget* row = nullptr;
  QCheckBox* toggle = nullptr;
  LevelBar* bar = nullptr;
  // Shows the level as a percentage, or a dash as long as the cue has no reading with confidence
  // above zero.
  QLabel* level = nullptr;
  // Frames counted so far over the number needed, for example "3/5".
  QLabel* frames = nullptr;
  QLabel* badge = nullptr;
};

FaceLabView::FaceLabView(FaceLabController& controller, QWidget* parent)
    : FaceLabView(controller, Options(), parent) {}

// Builds the sections first, then connects to the controller and refreshes last, because refresh()
// touches widgets from all sections without null checks. A new section therefore has to be built
// before the closing refresh().
FaceLabView::FaceLabView(FaceLabController& controller, Options options, QWidget* parent)
    : QWidget(parent), controller_(controller), options_(std::move(options)) {
  setObjectName(QStringLiteral("faceLabView"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // There is no sideways scrolling, so content wider than the tab would be cut off. This is why
  // captions wrap and why some sections stack their rows.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setFrameShape(QFrame::NoFrame);
  outer->addWidget(scroll);
  auto* content = new QWidget(scroll);
  auto* stack = new QVBoxLayout(content);
  stack->setContentsMargins(20, 20, 20, 20);
  stack->setSpacing(16);
  stack->addWidget(buildHeader());
  stack->addWidget(buildModelStatus());
  stack->addWidget(buildSession());
  stack->addWidget(group(QStringLiteral("Prévia da câmera"), buildPreview(), content));
  stack->addWidget(group(QStringLiteral("Detecção"), buildDetection(), content));
  stack->addWidget(group(QStringLiteral("Detecção de vida"), buildLiveness(), content));
  stack->addWidget(group(QStringLiteral("Cadastro"), buildEnroll(), content));
  stack->addWidget(group(QStringLiteral("Rostos cadastrados"), buildIdentities(), content));
  stack->addWidget(group(QStringLiteral("Reconhecimento"), buildRecognize(), content));
  stack->addWidget(group(QStringLiteral("Calibração do limite"), buildCalibration(), content));
  stack->addWidget(group(QStringLiteral("Registro"), buildLog(), content));
  stack->addStretch();
  scroll->setWidget(content);

  // Questions of the controller (appending to an existing name) go to the
  // operator through this view.
  controller_.setConfirm([this](const QString& q) { return ask(QStringLiteral("Face Lab"), q); });
  // These notices only schedule a refresh. A change of several values within one turn, such as the
  // camera stopping with an error, leads to one redraw.
  controller_.changed().subscribe(this, [this](const auto&) { scheduleRefresh(); });
  controller_.camera().isRunning().subscribe(this, [this](const auto&) { scheduleRefresh(); });
  controller_.camera().errorMessage().subscribe(this, [this](const auto&) { scheduleRefresh(); });
  if (options_.overlayPhase) {
    // The phase is remembered before subscribing, so a delivery of the value already held does not
    // count as a change. The store is then reloaded just on a real move to closed, not each time
    // closed is reported.
    lastPhase_ = options_.overlayPhase->value();
    options_.overlayPhase->subscribe(this, [this](const FaceLabOverlayPhase& phase) {
      const bool changed = phase != lastPhase_;
      lastPhase_ = phase;
      if (changed && phase == FaceLabOverlayPhase::closed) controller_.store().reloadIfUnlocked();
      scheduleRefresh();
    });
  }
  // Called directly instead of being scheduled, so the widgets hold real content before the view
  // is first shown.
  refresh();
}

// The confirm callback given to the controller captures this view. The controller lives on after
// the view, as FaceLabPage::tearDown() deletes the view first, so the callback has to be withdrawn
// here or a later question would reach a destroyed object.
FaceLabView::~FaceLabView() {
  alive_.reset();
  controller_.setConfirm({});
}

void FaceLabView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // A spontaneous hide comes from the window system, for example when the window is minimised, and
  // leaves the camera running. A hide from the application, such as a change of tab, stops it.
  // FaceLabPage::tearDown() calls stop() as well, so stop() has to stand being called twice.
  if (!event->spontaneous()) controller_.stop();
}

// Merges all requests of one event loop turn into one refresh on the next turn. The timer has the
// view as its context, so nothing runs once the view is gone.
void FaceLabView::scheduleRefresh() {
  if (refreshPending_) return;
  refreshPending_ = true;
  QTimer::singleShot(0, this, [this] {
    // Cleared before refresh(), so that a change arriving while the redraw runs schedules another
    // one instead of being lost.
    refreshPending_ = false;
    refresh();
  });
}

// Blocks until there is an answer. The message box runs its own event loop, so camera frames and
// refreshes can go on meanwhile. No is the default button, which means Return alone does not
// confirm. A confirm callback in the options takes the place of the box.
bool FaceLabView::ask(const QString& title, const QString& text) {
  if (options_.confirm) return options_.confirm(title, text);
  return QMessageBox::question(this, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
         QMessageBox::Yes;
}

// Only the onboarding phase counts as a running flow; scanning, success and the others do not.
// Without an overlay phase in the options the answer is false.
bool FaceLabView::flowShown() const {
  return options_.overlayPhase && options_.overlayPhase->value() == FaceLabOverlayPhase::onboarding;
}

void FaceLabView::confirmDelete(const FaceIdentity& identity) {
  const QString text = QStringLiteral("Apagar o rosto \"") + identity.name +
                       QStringLiteral("\" e todas as suas amostras? Isto não pode ser desfeito.");
  if (ask(QStringLiteral("Apagar rosto"), text)) controller_.deleteIdentity(identity);
}

// Shows the overlay's success or failure look without any identification, and does nothing unless
// both overlay callbacks are set.
void FaceLabView::playPreview(bool success) {
  if (!options_.presentOverlay || !options_.finishOverlay) return;
  // The callback is copied into the closure and the timer hangs on the application object, so the
  // overlay is finished after 1.5 seconds even if the lab view was closed in between.
  auto finishLater = [finish = options_.finishOverlay, success] {
    QTimer::singleShot(1500, qApp, [finish, success] { finish(success); });
  };
  // On failure the overlay also receives finishLater itself and can start the delay again by
  // calling it. On success it gets an empty function.
  options_.presentOverlay(success ? std::function<void()>() : std::function<void()>(finishLater));
  finishLater();
}

QString FaceLabView::cueTitle(LivenessCue cue) { return QString::fromUtf8(info(cue).title); }

// A confirmation without a cue is worded as automatic, because in light mode nothing has to fire.
// Pending leaves the switch and shares the closing return, and the missing default lets the
// compiler warn when a new kind is added.
QString FaceLabView::decisionLabel(const LivenessDecision& decision) {
  switch (decision.kind) {
    case LivenessDecision::Kind::confirmed:
      return decision.cue ? QStringLiteral("Real — confirmado por ") + cueTitle(*decision.cue)
                          : QStringLiteral("Real — confirmado automaticamente (modo Leve)");
    case LivenessDecision::Kind::denied:
      return QStringLiteral("Falso — rejeitado por ") + cueTitle(decision.cue.value_or(LivenessCue::glossGlare));
    case LivenessDecision::Kind::pending: break;
  }
  return QStringLiteral("Pendente — nada decidido ainda");
}

// ---- sections ----

QWidget* FaceLabView::buildHeader() {
  // The title over its buttons, so that the lab fits a narrow tab.
  auto* w = new QWidget(this);
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(8);
  auto* title = new QLabel(QStringLiteral("Face Lab — reconhecimento facial no Mac (depuração)"), w);
  QFont f = title->font();
  f.setBold(true);
  title->setFont(f);
  title->setWordWrap(true);
  col->addWidget(title);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  col->addLayout(row);
  auto* ok = new QPushButton(QStringLiteral("Prévia ✓"), w);
  auto* fail = new QPushButton(QStringLiteral("Prévia ✗"), w);
  onboardingButton_ = new QPushButton(QStringLiteral("Abrir a configuração inicial"), w);
  onboardingButton_->setObjectName(QStringLiteral("openOnboarding"));
  connect(ok, &QPushButton::clicked, this, [this] { playPreview(true); });
  connect(fail, &QPushButton::clicked, this, [this] { playPreview(false); });
  connect(onboardingButton_, &QPushButton::clicked, this, [this] { controller_.startFullOnboarding(); });
  row->addWidget(ok);
  row->addWidget(fail);
  row->addWidget(onboardingButton_);
  row->addStretch(1);
  return w;
}

QWidget* FaceLabView::buildModelStatus() {
  auto* w = new QWidget(this);
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(0, 0, 0, 0);
  modelDot_ = dot(8, w);
  modelLabel_ = caption({}, w, false);
  modelFallback_ = caption(QStringLiteral("(ArcFace indisponível — veja o registro)"), w, false);
  setColor(modelFallback_, kOrange);
  row->addWidget(modelDot_);
  row->addWidget(modelLabel_);
  row->addWidget(modelFallback_);
  row->addStretch();
  return w;
}

QWidget* FaceLabView::buildSession() {
  auto* w = new QWidget(this);
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(16);
  // The error label is a sibling of this row and not a child of it, so it can be shown and hidden
  // separately; refresh() shows it only while the store is locked and an error exists.
  sessionRow_ = new QWidget(w);
  sessionRow_->setObjectName(QStringLiteral("sessionRow"));
  auto* row = new QHBoxLayout(sessionRow_);
  row->setContentsMargins(0, 0, 0, 0);
  auto* red = dot(8, sessionRow_);
  red->setStyleSheet(dotStyle(kRed, 8));
  row->addWidget(red);
  row->addWidget(caption(QStringLiteral("Sessão travada — os rostos cadastrados estão criptografados e ainda não "
                                        "podem ser lidos nem salvos."),
                         sessionRow_, false),
                 1);
  auto* unlock = new QPushButton(QStringLiteral("Liberar"), sessionRow_);
  connect(unlock, &QPushButton::clicked, this, [this] { controller_.unlockSession(); });
  row->addWidget(unlock);
  sessionError_ = caption({}, w, false);
  sessionError_->setObjectName(QStringLiteral("sessionError"));
  setColor(sessionError_, kRed);
  col->addWidget(sessionRow_);
  col->addWidget(sessionError_);
  return w;
}

QWidget* FaceLabView::buildPreview() {
  auto* w = new QWidget(this);
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 4, 0, 4);
  col->setSpacing(8);
  auto* row = new QHBoxLayout;
  cameraDot_ = dot(10, w);
  cameraState_ = new QLabel(w);
  cameraButton_ = new QPushButton(w);
  cameraButton_->setObjectName(QStringLiteral("cameraButton"));
  // Decides by the camera's state at the moment of the click and not by the button's text, which
  // may lag behind by one scheduled refresh.
  connect(cameraButton_, &QPushButton::clicked, this, [this] {
    if (controller_.camera().isRunning().value())
      controller_.stop();
    else
      controller_.startCamera();
  });
  row->addWidget(cameraDot_);
  row->addWidget(cameraState_);
  row->addStretch();
  row->addWidget(cameraButton_);
  col->addLayout(row);
  cameraError_ = caption({}, w, false);
  setColor(cameraError_, kRed);
  col->addWidget(cameraError_);
  // The preview is bound to the controller's camera by reference, one more reason why the view has
  // to be destroyed before the controller.
  preview_ = new CameraPreviewView(controller_.camera(), w);
  preview_->setFixedHeight(300);
  col->addWidget(preview_);
  return w;
}

QWidget* FaceLabView::buildDetection() {
  auto* w = new QWidget(this);
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(0, 4, 0, 4);
  row->setSpacing(16);
  auto* text = new QVBoxLayout;
  text->setSpacing(6);
  faceCount_ = new QLabel(w);
  faceCount_->setObjectName(QStringLiteral("faceCount"));
  quality_ = new QLabel(w);
  quality_->setObjectName(QStringLiteral("quality"));
  alignment_ = caption({}, w);
  embedding_ = caption({}, w);
  angles_ = caption({}, w);
  angles_->setObjectName(QStringLiteral("angles"));
  angles_->setFont(mono(font()));
  for (auto* l : {faceCount_, quality_, alignment_, embedding_, angles_}) text->addWidget(l);
  text->addStretch();
  row->addLayout(text);
  row->addStretch();
  auto* imageCol = new QVBoxLayout;
  imageCol->setSpacing(4);
  imageCol->addWidget(caption(QStringLiteral("Entrada alinhada"), w), 0, Qt::AlignHCenter);
  alignedImage_ = new QLabel(w);
  alignedImage_->setObjectName(QStringLiteral("alignedImage"));
  alignedImage_->setFixedSize(96, 96);
  alignedImage_->setAlignment(Qt::AlignCenter);
  alignedImage_->setAccessibleName(QStringLiteral("Rosto alinhado"));
  imageCol->addWidget(alignedImage_);
  imageCol->addStretch();
  row->addLayout(imageCol);
  return w;
}

QWidget* FaceLabView::buildLiveness() {
  auto* w = new QWidget(this);
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 4, 0, 4);
  col->setSpacing(12);

  auto* strip = new QHBoxLayout;
  strip->setSpacing(10);
  decisionDot_ = dot(10, w);
  decision_ = new QLabel(w);
  decision_->setObjectName(QStringLiteral("livenessDecision"));
  decision_->setFont(mono(font(), 0));
  frameCount_ = caption({}, w);
  frameCount_->setObjectName(QStringLiteral("livenessFrames"));
  frameCount_->setWordWrap(false);
  strip->addWidget(decisionDot_);
  strip->addWidget(decision_);
  strip->addStretch();
  strip->addWidget(frameCount_);
  col->addLayout(strip);

  auto* modeRow = new QHBoxLayout;
  modeRow->addWidget(new QLabel(QStringLiteral("Modo"), w));
  mode_ = new QComboBox(w);
  mode_->setObjectName(QStringLiteral("livenessMode"));
  mode_->addItem(QStringLiteral("Leve"));
  mode_->addItem(QStringLiteral("Rigorosa"));
  mode_->setFixedWidth(220);
  // Connected after the two items were added. Adding the first item moves the index from -1 to 0,
  // and an earlier connection would have switched the controller to light mode while the view was
  // being built. The item order is fixed by this mapping and by the one in refresh(): 0 is light,
  // 1 is heavy.
  connect(mode_, &QComboBox::currentIndexChanged, this,
          [this](int i) { controller_.setLivenessMode(i == 0 ? LivenessMode::light : LivenessMode::heavy); });
  modeRow->addWidget(mode_);
  modeRow->addStretch();
  col->addLayout(modeRow);
  modeExplanation_ = caption({}, w, true, -2);
  col->addWidget(modeExplanation_);
  auto* line = new QFrame(w);
  line->setFrameShape(QFrame::HLine);
  col->addWidget(line);

  // Builds one titled group of cue rows with its explanation below. The rows are added to cues_,
  // where refresh() finds them by cue, so their order matters for the display alone.
  auto cueGroup = [&](const QString& title, const QString& text, std::vector<LivenessCue> list) {
    auto* g = new QVBoxLayout;
    g->setSpacing(4);
    auto* t = caption(title, w, false);
    QFont f = t->font();
    f.setWeight(QFont::DemiBold);
    t->setFont(f);
    g->addWidget(t);
    for (LivenessCue cue : list) {
      auto cw = std::make_unique<CueWidgets>();
      cw->cue = cue;
      cw->row = new QWidget(w);
      auto* r = new QHBoxLayout(cw->row);
      r->setContentsMargins(0, 0, 0, 0);
      r->setSpacing(8);
      cw->toggle = new QCheckBox(cw->row);
      cw->toggle->setToolTip(QString::fromUtf8(info(cue).description));
      // The cue is captured by value because the connection outlives the loop. toggled also fires
      // on setChecked(), which is why refresh() blocks the signals when it writes the box.
      connect(cw->toggle, &QCheckBox::toggled, this, [this, cue](bool on) { controller_.setLivenessCue(cue, on); });
      auto* name = caption(cueTitle(cue), cw->row, false);
      name->setFixedWidth(110);
      name->setWordWrap(false);
      cw->bar = new LevelBar(cw->row);
      cw->level = caption({}, cw->row, false);
      // The number columns have fixed widths, so the bars of all rows end at the same place and do
      // not jump when a value gains a digit.
      cw->level->setFixedWidth(36);
      cw->level->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      cw->level->setFont(mono(font()));
      cw->frames = caption({}, cw->row, true, -2);
      cw->frames->setFixedWidth(40);
      cw->frames->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      cw->frames->setFont(mono(font(), -2));
      cw->badge = caption({}, cw->row, false, -2);
      cw->badge->setFixedWidth(44);
      QFont bf = cw->badge->font();
      bf.setBold(true);
      cw->badge->setFont(bf);
      for (QWidget* x : std::initializer_list<QWidget*>{cw->toggle, name}) r->addWidget(x);
      r->addWidget(cw->bar, 1);
      for (QWidget* x : std::initializer_list<QWidget*>{cw->level, cw->frames, cw->badge}) r->addWidget(x);
      cw->row->setObjectName(QStringLiteral("cue_") + rawValue(cue));
      g->addWidget(cw->row);
      cues_.push_back(std::move(cw));
    }
    auto* c = caption(text, w, true, -2);
    c->setContentsMargins(0, 2, 0, 0);
    g->addWidget(c);
    col->addLayout(g);
  };
  cueGroup(QStringLiteral("Rejeição — indício de rosto falso"),
           QStringLiteral("Se qualquer uma disparar, o desbloqueio pelo rosto falha na hora, mesmo com confirmação."),
           {LivenessCue::glossGlare, LivenessCue::deviceDetected});
  cueGroup(QStringLiteral("Confirmação — indício de rosto real"),
           QStringLiteral("Basta uma disparar para passar na detecção de vida. Nenhuma disparar não é falha — a "
                          "leitura só continua procurando."),
           {LivenessCue::flatVs3D, LivenessCue::depthPose, LivenessCue::blink});

  raw_ = caption({}, w, true, -2);
  raw_->setObjectName(QStringLiteral("rawMeasurements"));
  raw_->setFont(mono(font(), -2));
  raw_->setContentsMargins(0, 4, 0, 0);
  // With an ignored horizontal size hint, the long measurement lines cannot widen the section. The
  // text wraps to the width there is, which matters since the scroll area does not scroll
  // sideways.
  raw_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  col->addWidget(raw_);
  geometry_ = caption({}, w, true, -2);
  geometry_->setObjectName(QStringLiteral("geometryDiagnostics"));
  geometry_->setFont(mono(font(), -2));
  // refresh() writes HTML here, so any text put into this label must be escaped first.
  geometry_->setTextFormat(Qt::RichText);
  geometry_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  col->addWidget(geometry_);

  auto* reset = new QHBoxLayout;
  auto* button = new QPushButton(QStringLiteral("Zerar pistas"), w);
  button->setObjectName(QStringLiteral("resetLiveness"));
  connect(button, &QPushButton::clicked, this, [this] { controller_.resetLiveness(); });
  reset->addWidget(button);
  reset->addWidget(caption(QStringLiteral("A pista disparada fica travada até o fim da leitura — zere para testar de "
                                          "novo."),
                           w, true, -2),
                   1);
  col->addLayout(reset);
  return w;
}

QWidget* FaceLabView::buildEnroll() {
  auto* w = new QWidget(this);
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 4, 0, 4);
  col->setSpacing(8);
  auto* row = new QHBoxLayout;
  enrollName_ = new QLineEdit(w);
  enrollName_->setObjectName(QStringLiteral("enrollName"));
  enrollName_->setPlaceholderText(QStringLiteral("Nome"));
  // textEdited fires for typing but not for setText(), so refresh() can write the controller's
  // name into the field without it coming back as an edit.
  connect(enrollName_, &QLineEdit::textEdited, this, [this](const QString& t) { controller_.setEnrollName(t); });
  captureButton_ = new QPushButton(QStringLiteral("Capturar amostra"), w);
  captureButton_->setObjectName(QStringLiteral("captureSample"));
  connect(captureButton_, &QPushButton::clicked, this, [this] { controller_.captureSample(); });
  row->addWidget(enrollName_);
  row->addWidget(captureButton_);
  col->addLayout(row);
  // Starts empty; rebuildIdentityLists() fills and empties it, as it does with identityRows_.
  enrollList_ = new QVBoxLayout;
  col->addLayout(enrollList_);
  return w;
}

QWidget* FaceLabView::buildIdentities() {
  auto* w = new QWidget(this);
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 4, 0, 4);
  col->setSpacing(10);
  auto* row = new QHBoxLayout;
  identityCount_ = caption({}, w);
  identityCount_->setObjectName(QStringLiteral("identityCount"));
  addIdentityButton_ = new QPushButton(QStringLiteral("Adicionar rosto"), w);
  addIdentityButton_->setObjectName(QStringLiteral("addIdentity"));
  connect(addIdentityButton_, &QPushButton::clicked, this, [this] { controller_.startAddIdentity(); });
  row->addWidget(identityCount_);
  row->addStretch();
  row->addWidget(addIdentityButton_);
  col->addLayout(row);
  identityRows_ = new QVBoxLayout;
  identityRows_->setSpacing(10);
  col->addLayout(identityRows_);
  return w;
}

QWidget* FaceLabView::buildRecognize() {
  auto* w = new QWidget(this);
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 4, 0, 4);
  col->setSpacing(8);
  auto* row = new QHBoxLayout;
  identifyButton_ = new QPushButton(QStringLiteral("Identificar"), w);
  identifyButton_->setObjectName(QStringLiteral("identify"));
  connect(identifyButton_, &QPushButton::clicked, this, [this] { controller_.recognize(); });
  thresholdLabel_ = caption({}, w, false);
  thresholdLabel_->setObjectName(QStringLiteral("thresholdLabel"));
  thresholdLabel_->setWordWrap(false);
  thresholdSlider_ = new QSlider(Qt::Horizontal, w);
  thresholdSlider_->setObjectName(QStringLiteral("thresholdSlider"));
  // The slider knows only integers, so it works in thousandths: -1000 to 1000 stands for a
  // similarity of -1 to 1, and position 600 means 0.6.
  thresholdSlider_->setRange(-1000, 1000);
  thresholdSlider_->setFixedWidth(160);
  connect(thresholdSlider_, &QSlider::valueChanged, this, [this](int v) { controller_.setThreshold(v / 1000.0); });
  row->addWidget(identifyButton_);
  row->addStretch();
  row->addWidget(thresholdLabel_);
  row->addWidget(thresholdSlider_);
  col->addLayout(row);
  verdict_ = new QLabel(w);
  verdict_->setObjectName(QStringLiteral("verdict"));
  verdict_->setTextFormat(Qt::RichText);
  col->addWidget(verdict_);
  scores_ = caption({}, w, false);
  scores_->setObjectName(QStringLiteral("scores"));
  scores_->setTextFormat(Qt::RichText);
  col->addWidget(scores_);
  return w;
}

QWidget* FaceLabView::buildCalibration() {
  auto* w = new QWidget(this);
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 4, 0, 4);
  col->setSpacing(8);
  col->addWidget(caption(QStringLiteral("Use Identificar e marque se era mesmo você ou outra pessoa. Repita com "
                                        "iluminação, ângulo e expressão diferentes, e de novo com outra pessoa, para "
                                        "ver onde as duas distribuições de pontuação realmente ficam."),
                         w));
  calibrationRow_ = new QWidget(w);
  calibrationRow_->setObjectName(QStringLiteral("calibrationRow"));
  // The two marks side by side, the reset under them: the row fits a narrow
  // tab.
  auto* rows = new QVBoxLayout(calibrationRow_);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(6);
  auto* row = new QHBoxLayout;
  auto* resetRow = new QHBoxLayout;
  rows->addLayout(row);
  rows->addLayout(resetRow);
  auto* genuine = new QPushButton(QStringLiteral("Marcar genuíno (sou eu)"), calibrationRow_);
  genuine->setObjectName(QStringLiteral("markGenuine"));
  impostorButton_ = new QPushButton(QStringLiteral("Marcar impostor (não sou eu)"), calibrationRow_);
  impostorButton_->setObjectName(QStringLiteral("markImpostor"));
  clearButton_ = new QPushButton(QStringLiteral("Limpar"), calibrationRow_);
  clearButton_->setObjectName(QStringLiteral("clearCalibration"));
  clearButton_->setStyleSheet(QStringLiteral("color:%1;").arg(kRed.name()));
  connect(genuine, &QPushButton::clicked, this, [this] { controller_.recordCalibrationSample(true); });
  connect(impostorButton_, &QPushButton::clicked, this, [this] { controller_.recordCalibrationSample(false); });
  connect(clearButton_, &QPushButton::clicked, this, [this] { controller_.clearCalibrationSamples(); });
  row->addWidget(genuine);
  row->addWidget(impostorButton_);
  row->addStretch();
  resetRow->addStretch();
  resetRow->addWidget(clearButton_);
  col->addWidget(calibrationRow_);
  chart_ = new CalibrationChart(w);
  col->addWidget(chart_);
  // Holds the suggestion, its button and the overlap warning. Hiding the row hides the warning
  // too, whatever visibility the warning was given.
  suggestionRow_ = new QWidget(w);
  auto* s = new QHBoxLayout(suggestionRow_);
  s->setContentsMargins(0, 0, 0, 0);
  suggestion_ = caption({}, suggestionRow_, false);
  suggestion_->setObjectName(QStringLiteral("suggestion"));
  suggestion_->setWordWrap(false);
  useButton_ = new QPushButton(QStringLiteral("Usar"), suggestionRow_);
  useButton_->setObjectName(QStringLiteral("useSuggestion"));
  connect(useButton_, &QPushButton::clicked, this, [this] {
    // The suggestion is computed again at the click instead of being read from the label, which is
    // rounded to three decimals. If no suggestion exists by then, the threshold stays as it is.
    if (auto t = controller_.suggestedThreshold()) controller_.setThreshold(double(*t));
  });
  overlapWarning_ = caption(QStringLiteral("As distribuições se sobrepõem — nenhum corte único separa estas amostras "
                                           "por completo ainda."),
                            suggestionRow_, false);
  overlapWarning_->setObjectName(QStringLiteral("overlapWarning"));
  setColor(overlapWarning_, kOrange);
  s->addWidget(suggestion_);
  s->addWidget(useButton_);
  s->addWidget(overlapWarning_, 1);
  s->addStretch();
  col->addWidget(suggestionRow_);
  suggestionHint_ = caption(
      QStringLiteral("Registre pelo menos uma amostra genuína e uma de impostor para receber uma sugestão."), w);
  suggestionHint_->setObjectName(QStringLiteral("suggestionHint"));
  col->addWidget(suggestionHint_);
  return w;
}

QWidget* FaceLabView::buildLog() {
  log_ = new QPlainTextEdit(this);
  log_->setObjectName(QStringLiteral("log"));
  log_->setReadOnly(true);
  log_->setFixedHeight(120);
  log_->setFont(mono(font()));
  log_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  return log_;
}

// ---- redraw ----

void FaceLabView::rebuildIdentityLists() {
  auto& store = controller_.store();
  const auto& identities = store.identities().value();
  const bool locked = store.isLocked().value();
  const bool canStartFlow = !flowShown();
  // Fingerprint of what the lists depend on. Rebuilding on each camera frame would close opened
  // details and replace a button under the pointer, so the rows are rebuilt only when this text
  // changes. Anything further that the rows are to show or react to has to be added here, or the
  // rows would keep their old content.
  QString signature = QString::number(locked) + QString::number(canStartFlow);
  for (const auto& i : identities)
    signature += i.id.toString() + i.name + QString::number(i.samples.size()) + i.modelIdentifier +
                 QString::number(i.samples.empty() ? 0 : i.samples.back().capturedAt.toMSecsSinceEpoch());
  if (signature == identitiesSignature_) return;
  // Stored before the early return for an empty list, so the placeholder texts are not rebuilt on
  // each refresh either.
  identitiesSignature_ = signature;
  clearLayout(enrollList_);
  clearLayout(identityRows_);
  auto* enrollParent = captureButton_->parentWidget();
  auto* rowsParent = addIdentityButton_->parentWidget();
  const QString lockedHint = QStringLiteral("Desbloqueie a sessão para ver os rostos cadastrados.");
  // An empty list has two meanings: while the store is locked the hint asks for unlocking,
  // otherwise it says that nothing is enrolled.
  if (identities.empty()) {
    enrollList_->addWidget(caption(locked ? lockedHint : QStringLiteral("Nenhum rosto cadastrado ainda."),
                                   enrollParent));
    identityRows_->addWidget(caption(locked ? lockedHint
                                            : QStringLiteral("Nenhum rosto cadastrado ainda — faça a captura guiada de "
                                                             "nove poses em Adicionar rosto."),
                                     rowsParent));
    return;
  }
  const QLocale locale;
  for (const auto& identity : identities) {
    const bool stale = controller_.isStale(identity);
    auto staleMark = [&](QWidget* parent) {
      auto* l = caption(QStringLiteral("desatualizado"), parent, false, -2);
      QFont f = l->font();
      f.setBold(true);
      l->setFont(f);
      setColor(l, kOrange);
      return l;
    };
    // Makes a new button per call, since both the compact line and the detailed row need one for
    // the same identity.
    auto trash = [&](QWidget* parent) {
      auto* b = new QToolButton(parent);
      b->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
      b->setAutoRaise(true);
      b->setToolTip(QStringLiteral("Apagar"));
      b->setObjectName(QStringLiteral("delete_") + identity.name);
      // The handler keeps its own copy of the identity. The loop variable refers into the store's
      // list, which may have changed long before the click.
      connect(b, &QToolButton::clicked, this, [this, identity] { confirmDelete(identity); });
      return b;
    };
    // Compact line of the enrollment section.
    auto* line = new QWidget(enrollParent);
    auto* lr = new QHBoxLayout(line);
    lr->setContentsMargins(0, 0, 0, 0);
    lr->addWidget(new QLabel(identity.name, line));
    lr->addWidget(caption(sampleCount(identity.samples.size()), line));
    if (stale) lr->addWidget(staleMark(line));
    lr->addStretch();
    lr->addWidget(trash(line));
    enrollList_->addWidget(line);

    // Detailed row: a disclosure with one line per sample.
    auto* rowW = new QWidget(rowsParent);
    rowW->setObjectName(QStringLiteral("identityRow"));
    auto* rc = new QVBoxLayout(rowW);
    rc->setContentsMargins(0, 0, 0, 0);
    rc->setSpacing(2);
    auto* head = new QHBoxLayout;
    head->setSpacing(6);
    auto* disclose = new QToolButton(rowW);
    disclose->setArrowType(Qt::RightArrow);
    disclose->setAutoRaise(true);
    disclose->setCheckable(true);
    auto* name = new QLabel(identity.name, rowW);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    head->addWidget(disclose);
    head->addWidget(name);
    if (stale) head->addWidget(staleMark(rowW));
    head->addStretch();
    auto* again = new QPushButton(QStringLiteral("Cadastrar de novo"), rowW);
    again->setObjectName(QStringLiteral("recapture_") + identity.name);
    // Depends on the overlay phase, which is part of the signature, so the rows are rebuilt when a
    // guided flow opens or closes.
    again->setEnabled(canStartFlow);
    connect(again, &QPushButton::clicked, this, [this, identity] { controller_.startRecapture(identity); });
    head->addWidget(again);
    head->addWidget(trash(rowW));
    rc->addLayout(head);
    rc->addWidget(caption(QString::number(posesCaptured(identity)) + QStringLiteral("/9 poses · ") +
                              QString::number(identity.samples.size()) +
                              QStringLiteral(" amostras · cadastrado em ") +
                              locale.toString(identity.createdAt.toLocalTime(), QLocale::ShortFormat),
                          rowW));
    if (const int low = FaceLabController::lowQualityCount(identity); low > 0) {
      auto* l = caption(QString::number(low) + QStringLiteral(" de ") + QString::number(identity.samples.size()) +
                            QStringLiteral(" amostras com qualidade baixa"),
                        rowW, false);
      setColor(l, kOrange);
      rc->addWidget(l);
    }
    auto* details = new QLabel(rowW);
    details->setTextFormat(Qt::RichText);
    details->setFont(mono(font()));
    details->setContentsMargins(0, 4, 0, 0);
    QString html;
    for (std::size_t i = 0; i < identity.samples.size(); ++i) {
      const auto& s = identity.samples[i];
      // The mark follows the exact value and not the rounded text: a quality of 0.396 reads "40%"
      // and is still orange, while exactly 0.4 is not. A sample without a quality gets a dash and
      // no colour.
      const bool low = s.quality && *s.quality < 0.4f;
      QString pose = s.pose.value_or(QStringLiteral("sem pose")).toHtmlEscaped();
      // HTML folds runs of spaces, so the padding is turned into non-breaking ones to keep the
      // columns aligned in the fixed-width font. Longer pose names are not cut. The percentage is
      // padded to 4 places, the length of "100%".
      pose = pose.leftJustified(12, QLatin1Char(' ')).replace(QLatin1Char(' '), QStringLiteral("&nbsp;"));
      const QString q = (s.quality ? percent(*s.quality) : dash()).rightJustified(4, QLatin1Char(' '))
                            .replace(QLatin1Char(' '), QStringLiteral("&nbsp;"));
      html += QStringLiteral("<span style='color:gray'>%1</span>&nbsp;&nbsp;%2&nbsp;&nbsp;%3&nbsp;&nbsp;"
                             "<span style='color:gray'>%4</span><br>")
                  .arg(QString::asprintf("%2d", int(i + 1)).replace(QLatin1Char(' '), QStringLiteral("&nbsp;")),
                       pose, low ? QStringLiteral("<span style='color:%1'>%2</span>").arg(kOrange.name(), q) : q,
                       locale.toString(s.capturedAt.toLocalTime().time(), QLocale::LongFormat));
    }
    details->setText(html);
    // Details start closed, so a rebuild of the lists also folds any that were open.
    details->setVisible(false);
    // The details label is the context object, so the connection ends with it. Both captured
    // pointers belong to the same row and are removed together.
    connect(disclose, &QToolButton::toggled, details, [details, disclose](bool open) {
      details->setVisible(open);
      disclose->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    });
    rc->addWidget(details);
    identityRows_->addWidget(rowW);
  }
}

// Writes the whole state anew in one pass, on the GUI thread. The locals are mostly references
// into the controller and the store, so nothing here may change either of them; the signal
// blockers below serve that rule.
void FaceLabView::refresh() {
  auto& c = controller_;
  auto& camera = c.camera();
  auto& store = c.store();
  const bool locked = store.isLocked().value();
  const auto& identities = store.identities().value();

  // Needs both no guided flow on screen and a host that can start one. The tooltip below explains
  // only the second case.
  onboardingButton_->setEnabled(!flowShown() && controller_.canStartFullOnboarding());
  onboardingButton_->setToolTip(controller_.canStartFullOnboarding()
                                    ? QString()
                                    : QStringLiteral("A configuração inicial abre no Zazur, no painel do notch."));

  const bool fallback = c.pipeline().usingFallbackEmbedder();
  setSheet(modelDot_, dotStyle(fallback ? kOrange : kGreen, 8));
  modelLabel_->setText(QStringLiteral("Embedder: ") + c.pipeline().embedder().name());
  modelFallback_->setVisible(fallback);

  sessionRow_->setVisible(locked);
  // An error from an earlier attempt disappears once the store is unlocked, even if the controller
  // still holds it.
  sessionError_->setVisible(locked && c.sessionError().has_value());
  sessionError_->setText(c.sessionError().value_or(QString()));

  const bool running = camera.isRunning().value();
  setSheet(cameraDot_, dotStyle(running ? kGreen : QColor(Qt::gray), 10));
  cameraState_->setText(running ? QStringLiteral("Ligada") : QStringLiteral("Desligada"));
  cameraButton_->setText(running ? QStringLiteral("Parar") : QStringLiteral("Iniciar"));
  cameraError_->setVisible(camera.errorMessage().value().has_value());
  cameraError_->setText(camera.errorMessage().value().value_or(QString()));
  preview_->updateFaceBoxes(c.detectedFaces());

  // Detection.
  const auto& result = c.currentResult();
  faceCount_->setText(QStringLiteral("Rostos detectados: ") + QString::number(c.detectedFaces().size()));
  if (result && result->quality) {
    quality_->setText(QStringLiteral("Qualidade da captura: ") + percent(*result->quality));
    setSheet(quality_, {});
  } else {
    quality_->setText(QStringLiteral("Qualidade da captura: —"));
    setSheet(quality_, QStringLiteral("color: #6e6e73;"));
  }
  // These three describe a recognised face and vanish without one. The face count above stays, as
  // faces can be detected while there is no result.
  for (auto* l : {alignment_, embedding_, angles_}) l->setVisible(result.has_value());
  if (result) {
    alignment_->setText(QStringLiteral("Alinhamento: ") + alignmentTierLabel(result->alignmentTier));
    embedding_->setText(QStringLiteral("Embedding: ") + QString::number(result->embedding.size()) +
                        QStringLiteral(" números"));
    auto angle = [](std::optional<float> v) { return v ? fmt("%+.2f", *v) : dash(); };
    angles_->setText(QStringLiteral("Yaw: ") + angle(result->face.yaw) + QStringLiteral("  Pitch: ") +
                     angle(result->face.pitch));
    const QImage aligned = result->alignedImage ? result->alignedImage->toImage() : QImage();
    setSheet(alignedImage_, {});
    alignedImage_->setPixmap(
        QPixmap::fromImage(aligned.scaled(96, 96, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  } else {
    // A label holds either text or a picture, and setting one clears the other. An empty text
    // therefore means that a picture is still shown; once the text is there, it is not set again
    // on each frame.
    if (alignedImage_->text().isEmpty())
      alignedImage_->setText(QStringLiteral("Sem rosto")); // clears the picture
    setSheet(alignedImage_,
             QStringLiteral("background: rgba(128,128,128,38); border-radius: "
                            "6px; color: #6e6e73; font-size: 9px;"));
  }

  // Liveness.
  const auto& snapshot = c.currentLiveness();
  const auto kind = snapshot.decision.kind;
  setSheet(decisionDot_,
           dotStyle(kind == LivenessDecision::Kind::confirmed ? kGreen
                    : kind == LivenessDecision::Kind::denied  ? kRed
                                                             : QColor(Qt::gray),
                    10));
  decision_->setText(decisionLabel(snapshot.decision));
  frameCount_->setText(QString::number(snapshot.frameCount) + QStringLiteral(" quadros"));
  {
    // setCurrentIndex() emits on programmatic changes too. Without the blocker, a redraw after a
    // mode change made elsewhere would call setLivenessMode() again.
    const QSignalBlocker block(mode_);
    mode_->setCurrentIndex(c.livenessMode() == LivenessMode::light ? 0 : 1);
  }
  modeExplanation_->setText(
      c.livenessMode() == LivenessMode::light
          ? QStringLiteral("Leve: só as pistas de rejeição rodam. Tudo o que não for rejeitado conta como real.")
          : QStringLiteral("Rigorosa: uma pista de rejeição reprova a leitura; pelo menos uma pista de confirmação "
                           "precisa disparar para passar."));
  const auto& tuning = c.livenessTuning();
  for (auto& cw : cues_) {
    // A cue without an entry in the snapshot keeps this default state, so its row is still written
    // and does not go on showing old values.
    LivenessCueState state;
    if (auto it = snapshot.cueStates.find(cw->cue); it != snapshot.cueStates.end()) state = it->second;
    // Confidence decides whether a reading exists at all. A level of 0 with confidence reads "0%",
    // whereas with zero confidence the text is a dash and the bar takes the faint grey.
    const bool hasReading = state.reading.confidence > 0;
    const bool enabled = c.enabledLivenessCues().count(cw->cue) > 0;
    const bool rejection = info(cw->cue).rejection;
    {
      const QSignalBlocker block(cw->toggle);
      // Without the blocker, setting the box would call setLivenessCue() as if the operator had
      // clicked it.
      cw->toggle->setChecked(enabled);
    }
    setSheet(cw->row, enabled
                          ? QString()
                          : QStringLiteral("color: rgba(128,128,128,115);"));
    QColor none = Qt::gray;
    none.setAlphaF(0.3);
    // The mark comes from the current tuning on each pass, so a change of tuning moves it without
    // extra wiring.
    cw->bar->set(state.reading.level, tuning.levelThreshold(cw->cue),
                 hasReading ? (rejection ? kOrange : kAccent) : none);
    cw->level->setText(hasReading ? percent(state.reading.level) : dash());
    cw->frames->setText(QString::number(state.framesCounted) + QLatin1Char('/') +
                        QString::number(tuning.frameThreshold(cw->cue)));
    cw->badge->setText(state.hasFired ? QStringLiteral("ATIVA") : QString());
    setColor(cw->badge, rejection ? kRed : kGreen);
  }
  if (const auto& frame = c.lastLivenessFrame()) {
    QString text = QStringLiteral("EAR esq.: ") + optFmt("%+.3f", frame->leftEyeAspectRatio) +
                   QStringLiteral("  EAR dir.: ") + optFmt("%+.3f", frame->rightEyeAspectRatio) +
                   QStringLiteral("  Desvio do nariz: ") + optFmt("%+.3f", frame->noseOffsetRatio) + QLatin1Char('\n') +
                   QStringLiteral("Sobreposição de aparelho: ") +
                   (frame->deviceOverlapFraction ? percent(*frame->deviceOverlapFraction) : dash()) + QLatin1Char('\n');
    // Glare can be missing while the rest of the frame was measured, so it has a text of its own.
    // The crop width is checked for being finite first, because converting NaN or infinity to an
    // integer is undefined.
    if (const auto& g = frame->glare)
      text += QStringLiteral("Especular: ") + fmt("%.4f", g->specularFraction) + QStringLiteral("  Agrupamento: ") +
              fmt("%.2f", g->specularClusterRatio) + QStringLiteral("  Recorte: ") +
              (std::isfinite(g->cropPixelWidth) ? QString::number(static_cast<long long>(g->cropPixelWidth)) : dash()) +
              QStringLiteral("px");
    else
      text += QStringLiteral("Especular: — (sem recorte em resolução nativa neste quadro)");
    raw_->setText(text);
  } else {
    raw_->setText(QStringLiteral("Nenhum quadro de detecção de vida ainda."));
  }
  {
    const auto& g = c.currentGeometry();
    // The label interprets rich text, so each plain part passes through here before it is joined
    // with the tags.
    auto line = [](const QString& s) { return s.toHtmlEscaped(); };
    QString ratios;
    // The pre style keeps the double spaces between the values and breaks lines just at the
    // explicit tags.
    QString html = QStringLiteral("<div style='white-space:pre'><b>Diagnóstico plano vs 3D</b><br>");
    html += line(QStringLiteral("Pontos faciais: %1   Pares: %2   Rejeitados: %3")
                     .arg(g.validLandmarkCount)
                     .arg(g.pairsAnalyzed)
                     .arg(g.rejectedPairCount)) +
            QStringLiteral("<br>");
    html += line(QStringLiteral("Resíduo do ajuste: ") + optFmt("%+.3f", g.medianFitResidual) +
                 QStringLiteral("  Resíduo de teste: ") + optFmt("%+.3f", g.medianProbeResidual) +
                 QStringLiteral("  Excesso: ") + optFmt("%+.3f", g.excessRatio)) +
            QStringLiteral("<br>");
    html += line(QStringLiteral("Coerência: ") + optFmt("%+.3f", g.coherence) + QStringLiteral("  Movimento: ") +
                 optFmt("%+.3f", g.motionMagnitude));
    if (!g.diagnosticRatios.empty()) {
      QStringList parts;
      for (const auto& [name, value] : g.diagnosticRatios) parts << name + QLatin1Char(' ') + fmt("%+.3f", value);
      ratios = line(parts.join(QStringLiteral("  ")));
    }
    html += QStringLiteral("</div>");
    // The ratio list and the note wrap with the section's width.
    if (!ratios.isEmpty()) html += QStringLiteral("<div>") + ratios + QStringLiteral("</div>");
    // Exactly zero confidence means that the geometry check casts no vote, which is not the same
    // as a vote for a flat face; the note says so.
    if (g.planarConfidence == 0)
      html += QStringLiteral("<div>") +
              line(QStringLiteral("Sem voto — a cabeça girou pouco para distinguir um plano de um rosto 3D parado.")) +
              QStringLiteral("</div>");
    geometry_->setText(html);
  }

  // Enrollment and identities.
  if (enrollName_->text() != c.enrollName()) enrollName_->setText(c.enrollName());
  // Capturing needs an unlocked store to write to as well as a current result. Identifying,
  // further down, needs a result and at least one enrolled face to compare with.
  captureButton_->setEnabled(result.has_value() && !locked);
  identityCount_->setText(QStringLiteral("Cadastrados: ") + QString::number(identities.size()));
  addIdentityButton_->setEnabled(!locked && !flowShown());
  rebuildIdentityLists();

  // Identification.
  identifyButton_->setEnabled(result.has_value() && !identities.empty());
  thresholdLabel_->setText(QStringLiteral("Limite: ") + fmt("%.2f", c.threshold()));
  {
    // The slider rounds to thousandths. Setting a threshold of 0.6237 moves it to 624, and without
    // the blocker valueChanged would write 0.624 back over the exact value.
    const QSignalBlocker block(thresholdSlider_);
    thresholdSlider_->setValue(int(std::lround(c.threshold() * 1000.0)));
  }
  const auto& results = c.recognitionResults();
  // The multi-argument arg() replaces all places in one pass, so a name that itself contains
  // something like "%4" is not filled in by a later value. The name is escaped because the label
  // shows rich text.
  auto verdictLine = [](const QColor& color, const QString& prefix, const RecognitionResult& r, const QString& word) {
    return QStringLiteral("<span style='color:%1'>●</span> %2%3 — centroid %4, máx. %5 "
                          "<b style='color:%1; font-size:small'>%6</b>")
        .arg(color.name(), prefix, r.name.toHtmlEscaped(), fmt("%.3f", r.centroidSimilarity),
             fmt("%.3f", r.maxSampleSimilarity), word);
  };
  // Without a best match the first result is shown as the closest, so the controller's list has to
  // start with the highest ranked entry. With neither, the old text stays in the label but the
  // label is hidden.
  if (const auto& best = c.bestMatch())
    verdict_->setText(verdictLine(kGreen, QStringLiteral("Melhor resultado: "), *best, QStringLiteral("RECONHECIDO")));
  else if (!results.empty())
    verdict_->setText(verdictLine(kRed, QStringLiteral("Mais próximo: "), results.front(),
                                  QStringLiteral("NÃO RECONHECIDO")));
  verdict_->setVisible(c.bestMatch() || !results.empty());
  if (!results.empty()) {
    QString html = QStringLiteral("<hr><table width='100%'>");
    for (const auto& r : results)
      html += QStringLiteral("<tr><td>%1%2</td><td align='right' style='color:gray'>centroid %3&nbsp;&nbsp;máx. "
                             "%4</td></tr>")
                  .arg(r.name.toHtmlEscaped(),
                       r.isStale ? QStringLiteral(" <b style='color:%1'>desatualizado</b>").arg(kOrange.name())
                                 : QString(),
                       fmt("%.3f", r.centroidSimilarity), fmt("%.3f", r.maxSampleSimilarity));
    scores_->setText(html + QStringLiteral("</table>"));
  }
  scores_->setVisible(!results.empty());

  // Calibration.
  const auto& samples = c.calibrationSamples();
  // A disabled row also disables its children, so the row stays enabled while either results or
  // samples exist. This keeps the clear button usable when samples remain but the last results are
  // gone; the next two lines narrow each button to what it needs.
  calibrationRow_->setEnabled(!results.empty() || !samples.empty());
  impostorButton_->setEnabled(!results.empty());
  clearButton_->setEnabled(!samples.empty());
  chart_->setVisible(!samples.empty());
  chart_->setData(samples, c.threshold());
  const auto suggestion = c.suggestedThreshold();
  // Exactly one of the row and the hint is visible once there are samples, and neither before the
  // first one.
  suggestionRow_->setVisible(!samples.empty() && suggestion.has_value());
  suggestionHint_->setVisible(!samples.empty() && !suggestion.has_value());
  if (suggestion) suggestion_->setText(QStringLiteral("Limite sugerido: ") + fmt("%.3f", *suggestion));
  overlapWarning_->setVisible(c.calibrationDistributionsOverlap());

  // Log: shown as it is, without following the newest line.
  const QString text = QStringList(c.logLines().begin(), c.logLines().end()).join(QLatin1Char('\n'));
  // Setting the text resets the scroll position and any selection, so it is done only when the log
  // has changed. The position is read before and put back after, so someone reading older lines is
  // not moved.
  if (log_->toPlainText() != text) {
    const int scroll = log_->verticalScrollBar()->value();
    log_->setPlainText(text);
    log_->verticalScrollBar()->setValue(scroll);
  }
}

}  // namespace vizel
