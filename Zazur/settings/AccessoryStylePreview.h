#pragma once
// The accessory alert style tiles of the accessories pane: each a live
// miniature of the notch showing a sample alert in its style, with the
// style's name under it; pressing a tile stores its style.

#include "core/overlay/AccessoryCard.h"
#include "core/overlay/OverlayKind.h"
#include "core/shell/Clock.h"

#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QAbstractButton;

namespace zazur {

class FormText;

class AccessoryCardView;
class SettingsStore;

class AccessoryStylePreview : public QWidget {
 public:
  static constexpr QSize size{180, 112};
  // The factor that brings the style's notch drawing to the preview.
  static double scale(AccessoryAlertStyle style);
  // The notch drawing's own size for the style.
  static QSizeF notchSize(AccessoryAlertStyle style);
  // The AirPods Pro sample (80, 75, case 30), made once.
  static const AccessoryCardContent& sample();

  AccessoryStylePreview(AccessoryAlertStyle style, bool animates, Clock& clock = Clock::system(),
                        QWidget* parent = nullptr);
  ~AccessoryStylePreview() override;
  void setSelected(bool selected);
  bool isSelected() const { return selected_; }
  // The keyboard focus ring of the tile the preview sits in.
  void setFocusShown(bool shown);
  QSize sizeHint() const override { return size; }
  // Loads what the first frame of the preview needs but its pixels, a part
  // at a time (the sample card, then the fonts of its texts and their
  // shaping: a few milliseconds the first time in a process), for idle
  // moments before the preview is first drawn; false once nothing is left.
  bool prepare();

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  void makeCard();

  AccessoryAlertStyle style_;
  bool animates_;
  bool selected_ = false;
  bool focusShown_ = false;
  Clock& clock_;
  std::unique_ptr<AccessoryCardView> card_;
  bool fontsLoaded_ = false, prepared_ = false;
  QTimer ticker_;
};

class AccessoryStyleTiles : public QWidget {
 public:
  AccessoryStyleTiles(SettingsStore& settings, QWidget* parent = nullptr, Clock& clock = Clock::system());
  AccessoryStylePreview* preview(AccessoryAlertStyle style) const;
  // The tile (a button) of the style.
  QAbstractButton* tile(AccessoryAlertStyle style) const;
  // The previews take the width they are given, down to their smallest: the
  // width they have now is no minimum (a wider layout would never narrow).
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent*) override;
  // A new palette: the names take their colours from it again.
  void changeEvent(QEvent*) override;

 private:
  void select(AccessoryAlertStyle selected);
  std::optional<AccessoryAlertStyle> selected_;
  std::vector<std::pair<AccessoryAlertStyle, AccessoryStylePreview*>> previews_;
  std::vector<std::pair<AccessoryAlertStyle, FormText*>> names_;
  std::vector<std::pair<AccessoryAlertStyle, QAbstractButton*>> tiles_;
};

}  // namespace zazur
