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
  QSize sizeHint() const override { return size; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  AccessoryAlertStyle style_;
  bool animates_;
  bool selected_ = false;
  Clock& clock_;
  std::unique_ptr<AccessoryCardView> card_;
  QTimer ticker_;
};

class AccessoryStyleTiles : public QWidget {
 public:
  AccessoryStyleTiles(SettingsStore& settings, QWidget* parent = nullptr, Clock& clock = Clock::system());
  AccessoryStylePreview* preview(AccessoryAlertStyle style) const;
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
};

}  // namespace zazur
