#pragma once
// The player views of the lock screen: the position bar, the player column
// of the widgets (large artwork, title block, bar, transport, lyrics
// button), the compact controls of the island's panel and of the controls
// card, and the enlarged artwork. None of them talks to a player: every
// control calls the `send` its owner passes with a PlayerCommand.

#include "Zazur/nowplaying/ArtworkPalette.h"
#include "core/nowplaying/NowPlaying.h"
#include "core/nowplaying/PlayerCommand.h"
#include "core/nowplaying/PlayerTypes.h"
#include "core/shell/Clock.h"
#include "core/shell/FrameTicker.h"
#include "core/shell/Motion.h"

#include <QAbstractButton>
#include <QMarginsF>
#include <QPointer>
#include <QTimer>
#include <QTransform>
#include <QWidget>

#include <functional>
#include <optional>

namespace zazur {

using LockCommandSender = std::function<void(const PlayerCommand&)>;

// Whether lyrics show, and the owner's toggle.
struct LyricsToggle {
  bool isShown = false;
  std::function<void()> toggle;
};

// The artwork tile with its soft shadow, drawn once per look and reused
// while the bytes, the size and the look stay the same.
class ShadowedArtwork {
 public:
  struct Shadow {
    double radius = 0, opacity = 0, dy = 0;
    bool operator==(const Shadow&) const = default;
  };
  void setData(const std::optional<QByteArray>& data);
  // `paintOver` draws extra layers over the tile (the glass sheen) in the
  // tile's coordinates; `overlayKey` tells when they change.
  void paint(QPainter& painter, const QRectF& rect, double cornerRadius, Shadow shadow, int overlayKey = 0,
             const std::function<void(QPainter&, const QRectF&)>& paintOver = {});
  bool isPlaceholder() const { return artwork_.isPlaceholder(); }

 private:
  ArtworkImage artwork_;
  QImage cached_;
  QSizeF size_;
  double corner_ = -1;
  Shadow shadow_;
  qreal dpr_ = 0;
  int overlayKey_ = -1;
  QMarginsF margins_;
};

// A symbol button of the lock screen: the symbol at `pointSize` in a square
// or given frame; a circle of the frame is its hit area when `circularHit`.
class LockSymbolButton : public QAbstractButton {
 public:
  struct Look {
    QString symbol;
    double pointSize = 18;
    QSizeF frame{40, 36};
    bool circularHit = false;
    // Pressed, it shrinks to 0.86 on the press spring (the content fade with
    // reduce motion, at full size); with `showsHighlight` a faint circle
    // (0.14) comes up behind it too.
    bool pressable = false;
    bool showsHighlight = false;
    // A new symbol replaces the old one: the old scales down and fades out
    // as the new one scales up and fades in.
    bool replacesSymbol = false;
    double symbolOpacity = 1;
    std::optional<double> circleFill;  // a filled circle behind, at this white opacity
    double scale = 1;
  };
  LockSymbolButton(Look look, const QString& label, std::function<void()> action, Clock& clock,
                   QWidget* parent = nullptr);
  void setLook(const Look& look, const QString& label);
  const Look& look() const { return look_; }
  QSize sizeHint() const override;
  void setInk(const QColor& ink) { ink_ = ink; update(); }
  void setReduceMotion(bool on) { reduceMotion_ = on; }

  static const Motion& press();
  // 0 at rest, 1 pressed (past 1 in the spring's overshoot).
  double pressedness() const { return pressed_.value(ticker_.now()); }
  double pressScale() const;
  double highlightOpacity() const;
  // The symbol being replaced, and how far the new one is in (1 settled).
  std::optional<QString> replacedSymbol() const;
  double replacement() const { return replaced_.value(ticker_.now()); }
  bool isAnimating() const { return ticker_.isTicking(); }

 protected:
  void paintEvent(QPaintEvent*) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  void paintLabel(QPainter& p, double press);
  Look look_;
  QColor ink_ = Qt::white;
  bool reduceMotion_ = false;
  QImage label_;  // the label at rest
  QString labelKey_;
  AnimatedScalar pressed_{0};
  AnimatedScalar replaced_{1};
  QString oldSymbol_;
  FrameTicker ticker_;
};

// The position bar with its time row: 16 points of bar, 6 of spacing and 14
// of times; redraws every 0.25 s while shown and playing.
class LockScrubber : public QWidget {
 public:
  LockScrubber(Clock& clock, LockCommandSender send, QWidget* parent = nullptr);
  void setNowPlaying(const NowPlaying& nowPlaying);
  void setScale(double scale);
  void setInk(const QColor& ink);
  std::optional<double> dragFraction() const { return dragFraction_; }
  // A drag thickens the bar from 6 to 10 points on a spring (the content
  // fade with reduce motion): 0 thin, 1 thick.
  void setReduceMotion(bool on) { reduceMotion_ = on; }
  static const Motion& thicken();
  double thickness() const { return thick_.value(clock_.uptime()); }
  double barHeight() const { return (6 + 4 * thickness()) * scale_; }
  bool isThickening() const { return frames_.isTicking(); }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  void updateTicker();
  Clock& clock_;
  LockCommandSender send_;
  NowPlaying nowPlaying_;
  std::optional<double> dragFraction_;
  double scale_ = 1;
  QColor ink_ = Qt::white;
  QTimer ticker_;
  bool reduceMotion_ = false;
  AnimatedScalar thick_{0};
  FrameTicker frames_;
  void thickenTo(bool dragging);
};

// The player column of the widgets, `artworkSize` wide and artworkSize +
// 186.8 tall, drawn at `scale`.
class LockNowPlayingView : public QWidget {
 public:
  // How far the artwork's shadow spreads beyond the column at `scale`: the
  // view is laid out that much wider on each side so nothing cuts it.
  static double shadowOutset(double scale);
  static constexpr double playingShadowRadius = 28, playingShadowDrop = 16;
  struct Inputs {
    NowPlaying nowPlaying;
    double artworkSize = 340;
    bool hasLyrics = false;
    bool isLyricsActive = false;
    bool glassArt = false;
    std::function<void()> expandArtwork;  // absent: the artwork is no button
    LockCommandSender send;
    std::function<void()> toggleLyrics;
    bool reduceMotion = false;
    double scale = 1;
    QColor ink = Qt::white;
  };
  LockNowPlayingView(Inputs inputs, Clock& clock, QWidget* parent = nullptr);
  void setInputs(Inputs inputs);
  const Inputs& inputs() const { return in_; }
  QSizeF columnSize() const;
  QRectF artworkRect() const;
  LockSymbolButton* playButton() const { return play_; }
  LockSymbolButton* lyricsButton() const { return lyrics_; }
  LockScrubber* scrubber() const { return scrubber_; }
  // Pausing, the artwork springs down to 0.88 of its size and its shadow
  // softens; playing, back (the content fade at full size with reduce
  // motion). 1 playing, 0 paused.
  static const Motion& artworkSpring();
  double playingness() const { return playing_.value(ticker_.now()); }
  double artworkScale() const;
  // New artwork cross-fades in over the content fade: how far it is in (1
  // settled), and whether the old one still shows under it.
  double artworkFade() const { return fade_.value(ticker_.now()); }
  bool isCrossFading() const { return fade_.isAnimating(ticker_.now()); }
  bool isAnimating() const { return ticker_.isTicking(); }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  void relayout();
  Inputs in_;
  AnimatedScalar playing_;
  AnimatedScalar fade_{1};
  FrameTicker ticker_;
  ShadowedArtwork artwork_;
  ShadowedArtwork previousArtwork_;
  LockScrubber* scrubber_;
  LockSymbolButton *previous_, *play_, *next_, *lyrics_;
  QImage titleImage_;  // the title block, drawn once per text, width, scale and ink
  QString titleKey_;
};

// The compact player block: a header row (optional artwork button, title and
// subtitle, lyrics button), the position bar and the transport row.
class LockCompactControls : public QWidget {
 public:
  struct Inputs {
    NowPlaying nowPlaying;
    double rowHeight = 56;
    std::optional<LyricsToggle> lyrics;
    LockCommandSender send;
    std::optional<double> leadingArtwork;       // side of the artwork button, none for no leading content
    std::function<void()> onArtwork;            // the artwork button's action
    bool reduceMotion = false;                  // the bar thickens with the content fade
  };
  LockCompactControls(Inputs inputs, Clock& clock, QWidget* parent = nullptr);
  void setInputs(Inputs inputs);
  const Inputs& inputs() const { return in_; }
  double heightFor() const { return in_.rowHeight + 12 + 36 + 12 + 36; }
  LockSymbolButton* lyricsButton() const { return lyricsButton_; }
  LockSymbolButton* playButton() const { return play_; }
  QRectF artworkRect() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  void relayout();
  Inputs in_;
  ArtworkImage artwork_;
  LockScrubber* scrubber_;
  LockSymbolButton *previous_, *play_, *next_, *lyricsButton_;
};

// The compact controls on a glass card; taps on its empty parts stop here.
class ExpandedControlsCard : public QWidget {
 public:
  ExpandedControlsCard(NowPlaying nowPlaying, std::optional<LyricsToggle> lyrics, LockCommandSender send, Clock& clock,
                       QWidget* parent = nullptr);
  void setInputs(NowPlaying nowPlaying, std::optional<LyricsToggle> lyrics, LockCommandSender send,
                 bool reduceMotion = false);
  LockCompactControls* controls() const { return controls_; }
  double cardHeight() const { return controls_->heightFor() + 32; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  LockCompactControls* controls_;
};

// The enlarged artwork over the widgets, optionally with the controls card
// under the cover and a lyrics column beside it; a click anywhere else
// closes it.
class ExpandedNowPlaying : public QWidget {
 public:
  ExpandedNowPlaying(Clock& clock, QWidget* parent = nullptr);
  // `lyrics` is placed beside the cover (owned by this view from now on);
  // none removes it.
  void setInputs(const NowPlaying& nowPlaying, QWidget* lyrics, std::optional<LyricsToggle> card,
                 LockCommandSender send, std::function<void()> close, bool reduceMotion = false);
  // How far the lyrics are in: 0 the layout without them, 1 with them; the
  // cover and the card move and resize between the two and the lyrics fade.
  void setLyricsPresence(double presence);
  double lyricsPresence() const { return lyrics_ ? presence_ : 0; }
  // The cover's place in the settled layout, and where it is drawn while the
  // view scales in or out.
  QRectF coverRect() const;
  QRectF presentedCoverRect() const { return presentation().mapRect(coverRect()); }
  // Entering and leaving, the whole view is drawn at `scale` about its centre
  // and at `opacity`.
  void setPresentation(double scale, double opacity);
  double presentationScale() const { return scale_; }
  double presentationOpacity() const { return opacity_; }
  // The cover's accessibility element: "Capa de " and the title, with the
  // hint "Volta ao player"; the surface around it reads "Fechar a capa".
  QString coverAccessibilityLabel() const { return QStringLiteral("Capa de ") + nowPlaying_.track.title; }
  static QString coverAccessibilityHint() { return QStringLiteral("Volta ao player"); }
  ExpandedControlsCard* card() const { return card_; }
  QWidget* lyrics() const { return lyrics_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  void relayout();
  QTransform presentation() const;
  struct Places {
    QRectF cover, card, lyrics;
  };
  Places places() const;
  Clock& clock_;
  double presence_ = 1;
  double scale_ = 1;
  double opacity_ = 1;
  NowPlaying nowPlaying_;
  ShadowedArtwork artwork_;
  QPointer<QWidget> lyrics_;
  ExpandedControlsCard* card_ = nullptr;
  std::function<void()> close_;
};

// Paints a track title over its subtitle, both on one line, in `rect`.
void paintTitleBlock(QPainter& painter, const QRectF& rect, const QString& title, const QString& subtitle,
                     double titleSize, double subtitleSize, double spacing, const QColor& ink,
                     double subtitleOpacity, bool titleSemibold = true);

}  // namespace zazur
