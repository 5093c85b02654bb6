#pragma once
// The settings view in which the user picks the portal style: a looping
// showcase of the chosen style (a drawn phone beside a miniature Mac
// screen), two buttons that play the style on the real screen, and one
// still tile per style on a miniature screen with the user's desktop
// picture. A click on a tile stores its style at once.

#include "core/portal/PortalStyle.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QPushButton;
class QTimer;

namespace zazur {

class SettingsStore;
class PortalPreviewWallpaper;

// The looping showcase: the phone and the Mac on one clock.
class PortalShowcase : public QWidget {
  Q_OBJECT
 public:
  PortalShowcase(PortalStyle style, std::optional<QString> readableFolder, PortalPreviewWallpaper& backdrop,
                 QWidget* parent = nullptr);
  void setStyle(PortalStyle style);
  PortalStyle style() const { return style_; }
  // Pins the loop time (snapshots and tests); none follows the wall clock.
  void setFixedTime(std::optional<double> t);
  double loopTime() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;
  void changeEvent(QEvent*) override;

 private:
  // Where the parts sit for the current width.
  struct Layout {
    QRectF phone, mac, inner;
    double captionTop = 0;
  };
  // A layer kept in device pixels over a rectangle of the widget, so that it
  // is put back pixel for pixel.
  struct Layer {
    QRect device;  // in device pixels of the widget
    QImage image;
  };
  Layout layout() const;
  // The rectangles that change from one frame to the next.
  QRegion moving() const;
  // What differs between the frame each part last showed and the one at
  // `t`: the phone's whole screen while its card or finger shows, else only
  // its glow; the miniature unless both frames lie in its still end, after
  // the card has landed. A part whose shown frame is unknown repaints whole.
  QRegion changedBy(double t) const;
  // Repaints what the frame at the current loop time changes.
  void advance();
  void tick();
  void buildStills(const Layout& l, double dpr);
  // The phone's screen and the miniature of this frame, each into its frame
  // image (`phoneFrame_`, `macFrame_`), on any thread.
  void drawPhoneFrame(const Layout& l, double t, double dpr);
  void drawMacFrame(const Layout& l, double t, double dpr);

  PortalStyle style_;
  std::optional<QString> readableFolder_;
  PortalPreviewWallpaper& backdrop_;
  std::optional<double> fixedTime_;
  // The loop time of the frame the phone's screen and the miniature show
  // (none: unknown), and the time the next paint draws (set by a tick).
  std::optional<double> phoneShows_, macShows_, next_;
  QTimer* timer_;
  // Kept while size, ratio, picture and the style's kind stay: the phone's
  // still screen, its body round the screen's corners, the miniature's
  // desktop, the Mac's rim round its corners and the corners' mask. The
  // frame of each is drawn over a copy of the still (`phoneFrame_`,
  // `macFrame_`).
  QRectF stillsFor_;
  double stillsRatio_ = 0;
  bool desktopWallpaper_ = false;
  bool stillsValid_ = false;
  Layer phoneStill_, phoneBody_, phoneMask_, phoneFrame_;
  Layer desktop_, macRim_, macMask_, macFrame_;
  Layer chrome_;  // the body, the Mac's rim and the captions
  // The pixels of each frame its rounded corners touch, with their coverage.
  std::vector<std::pair<int, int>> phoneRim_, macRimPixels_;
};

// One tile of the grid: a frozen miniature of a style with its name. The
// tiles are a radio group: each takes keyboard focus, the arrow keys choose
// the neighbouring style, and assistive technology reads a radio button that
// is checked when its style is the chosen one. The miniature is drawn once
// per size, desktop picture and still; the tile's whole look (miniature,
// outline, focus ring, caption) once per size, selection, focus and palette;
// every paint puts that look back.
class PortalStyleTile : public QWidget {
  Q_OBJECT
 public:
  PortalStyleTile(PortalStyle style, std::optional<QString> readableFolder, PortalPreviewWallpaper& backdrop,
                  QWidget* parent = nullptr);
  PortalStyle style() const { return style_; }
  void setSelected(bool selected);
  bool isSelected() const { return selected_; }
  // The outline around the miniature.
  double outlineWidth() const { return selected_ ? 3 : 1; }
  QColor outlineColor() const;
  QRectF previewRect() const;  // 4:3 in the tile, above the caption
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override { return {150, heightForWidth(150)}; }
  // How many times the miniature was drawn (not taken from the cache).
  int miniatureDraws() const { return miniatureDraws_; }

 signals:
  void chosen(PortalStyle style);
  // An arrow key pressed on the tile (the picker knows the grid).
  void arrowed(PortalStyle from, int key);

 protected:
  void paintEvent(QPaintEvent*) override;
  void changeEvent(QEvent*) override;
  void showEvent(QShowEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  void focusInEvent(QFocusEvent*) override;
  void focusOutEvent(QFocusEvent*) override;

 private:
  PortalStyle style_;
  std::optional<QString> readableFolder_;
  PortalPreviewWallpaper& backdrop_;
  void drawLook(QSize pixels, double dpr);

  bool selected_ = false;
  QImage miniature_;
  QImage look_;
  int miniatureDraws_ = 0;
};

class PortalEffectPicker : public QWidget {
  Q_OBJECT
 public:
  using Play = std::function<void(PortalStyle, std::optional<QString> folder, double after)>;

  PortalEffectPicker(SettingsStore& settings, Play play, QWidget* parent = nullptr);
  PortalEffectPicker(SettingsStore& settings, Play play, PortalPreviewWallpaper& backdrop, QWidget* parent = nullptr);

  // Grid geometry: columns 120 to 180 wide, 12 apart.
  static int columnCount(int width);

  PortalShowcase* showcase() const { return showcase_; }
  QPushButton* playButton() const { return play_; }
  QPushButton* playLaterButton() const { return playLater_; }
  const std::vector<PortalStyleTile*>& tiles() const { return tiles_; }
  int columns() const { return columns_; }

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  void refresh(PortalStyle style, bool enabled);
  void layoutTiles();
  void arrow(PortalStyle from, int key);
  std::optional<QString> readableFolder() const;

  SettingsStore& settings_;
  Play playFn_;
  PortalPreviewWallpaper& backdrop_;
  PortalShowcase* showcase_;
  QPushButton* play_;
  QPushButton* playLater_;
  QWidget* grid_;
  std::vector<PortalStyleTile*> tiles_;
  int columns_ = 1;
};

}  // namespace zazur
