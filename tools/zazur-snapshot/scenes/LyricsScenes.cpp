// Scenes of the lyrics views: the lock-screen lyrics column and one karaoke
// line, over the lock screen's dark backdrop.

#include "SceneRegistry.h"

#include "Zazur/lyrics/KaraokeLineView.h"
#include "Zazur/lyrics/LockLyricsView.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QPainter>

namespace {

using namespace zazur;

// Only the first line has times for its words; the others have one time for the whole line. The
// empty line at 33 s starts a pause that lasts until 45 s, which is why position 38 shows the
// interlude.
const char* sampleLRC =
    "[00:12.00]<00:12.00>Quando <00:12.60>a <00:12.90>luz <00:13.50>dos <00:13.90>olhos <00:14.60>teus<00:15.40>\n"
    "[00:16.00]E a luz dos olhos meus\n"
    "[00:20.00]Resolvem se encontrar\n"
    "[00:24.00]Ai, que bom que isso é, meu Deus\n"
    "[00:28.00]Que frio que me dá o encontro desse olhar\n"
    "[00:33.00]\n"
    "[00:45.00]Mas se a luz dos olhos teus\n"
    "[00:49.00]Resiste aos olhos meus\n";

// The column on a dark backdrop, as the lock screen shows it.
class LyricsOnLock : public QWidget {
 public:
  explicit LyricsOnLock(snapshot::SceneContext& ctx) {
    const auto& o = ctx.options;
    NowPlaying np;
    np.track = {QStringLiteral("Pela Luz dos Olhos Teus"), QStringLiteral("Miúcha e Tom Jobim"), {}, 180};
    // Any value but "playing" counts as paused, the default, so the chosen position holds while
    // the scene's clock moves on.
    np.state = o.string(QStringLiteral("state"), QStringLiteral("paused")) == QLatin1String("playing")
                   ? PlaybackState::playing
                   : PlaybackState::paused;
    // At 13.4 s the word "luz", which runs from 12.90 to 13.50, is 0.5 / 0.6 or about 83 %
    // through, so the default shows a partly lit word.
    np.position = o.number(QStringLiteral("position"), 13.4);
    np.observedAt = ctx.clock.now();
    std::optional<LyricsTimeline> timeline;
    if (o.string(QStringLiteral("lyrics")) == QLatin1String("plain")) {
      // Plain text has no times. It must be set on the track before the timeline is made from it.
      np.lyrics = QStringLiteral("Quando a luz dos olhos teus\nE a luz dos olhos meus\nResolvem se encontrar\n"
                                 "Ai, que bom que isso é, meu Deus");
      timeline = LyricsTimeline::from(np);
    } else {
      // The result is used without a check, so the sample text above must stay valid LRC.
      timeline = LyricsTimeline(*SyncedLyrics::fromLRC(QString::fromUtf8(sampleLRC)));
    }
    LockLyricsView::Options options;
    options.fontSize = o.number(QStringLiteral("fontSize"), 22);
    options.karaoke = o.flag(QStringLiteral("karaoke"), true);
    options.reduceMotion = o.flag(QStringLiteral("reduceMotion"));
    const QSizeF size = o.size(QStringLiteral("size"), QSizeF(360, 420));
    resize(size.toSize());
    view_ = new LockLyricsView(*timeline, np, options, ctx.clock, this);
    // Leaves 24 at each side: the default width of 360 gives a column 312 wide.
    view_->setGeometry(rect().adjusted(24, 0, -24, 0));
    if (o.flag(QStringLiteral("hover"))) {
      // No real pointer is over the view, so it gets an enter event directly. The point is 10 from
      // the left and just below 30 % of the height, y = 131 for the default 420.
      QEnterEvent enter(QPointF(10, 0.3 * height() + 5), QPointF(10, 0.3 * height() + 5), QPointF());
      QCoreApplication::sendEvent(view_, &enter);
    }
    ctx.clock.advance(1);  // let the rows settle
  }

 protected:
  // Paints only the backdrop; the lyrics view is a child, and Qt draws it on top afterwards.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, QColor(34, 40, 70));
    g.setColorAt(1, QColor(12, 14, 24));
    p.fillRect(rect(), g);
  }

 private:
  LockLyricsView* view_ = nullptr;
};

const snapshot::SceneRegistration lockLyrics{
    "lyrics.lock", "The lock-screen lyrics column around the active line",
    {QStringLiteral("position= (seconds; 13.4 fills the first line word by word, 38 is the interlude)"),
     QStringLiteral("lyrics=synced|plain"), QStringLiteral("karaoke=false"), QStringLiteral("reduceMotion=true"),
     QStringLiteral("hover=true"), QStringLiteral("fontSize=22"), QStringLiteral("size=360x420")},
    [](snapshot::SceneContext& ctx) -> std::unique_ptr<QWidget> { return std::make_unique<LyricsOnLock>(ctx); }};

const snapshot::SceneRegistration karaokeLine{
    "lyrics.karaokeLine", "One karaoke line lit word by word",
    {QStringLiteral("width=240 (wraps into rows when narrow)"), QStringLiteral("fontSize=24")},
    [](snapshot::SceneContext& ctx) -> std::unique_ptr<QWidget> {
      const double fontSize = ctx.options.number(QStringLiteral("fontSize"), 24);
      // The width of the text alone. The scene adds 16 at each side, so the default 240 gives an
      // image 272 wide, and a smaller value makes the words wrap.
      const int width = int(ctx.options.number(QStringLiteral("width"), 240));
      const QStringList words{"Quando", "a", "luz", "dos", "olhos", "teus"};
      const std::vector<double> fill{1, 1, 0.6, 0, 0};
      // The painting function captures everything by value, because it is called after this one
      // has returned. The fill is fixed, so no clock is involved.
      return snapshot::paintedScene(QSize(width + 32, 160), [=](QPainter& p) {
        p.fillRect(QRect(0, 0, width + 32, 160), QColor(20, 22, 36));
        KaraokeLineView::paint(p, QRectF(16, 16, width, 128), words, fill, fontSize, Qt::white);
      });
    }};

}  // namespace
