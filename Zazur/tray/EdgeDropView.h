#pragma once
// The edge drop panel's content: the drag destination that forwards the
// dragging callbacks to the controller, drawing the thin accent bar while
// the panel is a strip and the card (symbol, title, subtitle) once it is wide.

#include "Zazur/tray/EdgeDropController.h"

#include <QPointer>
#include <QWidget>

namespace zazur {

class EdgeDropView : public QWidget {
  Q_OBJECT
 public:
  static constexpr double stripLimit = 40;  // narrower than this: the bar

  EdgeDropView(EdgeDropModel& model, QWidget* parent = nullptr);

  QPointer<EdgeDropController> controller;

  // The card's rectangle in the view (empty while the panel is a strip).
  QRectF cardRect() const;
  // The bar's rectangle and opacity while the panel is a strip.
  QRectF barRect() const;
  double barOpacity() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  double cardHeight() const;

  EdgeDropModel& model_;
  SubscriptionBag subscriptions_;
};

}  // namespace zazur
