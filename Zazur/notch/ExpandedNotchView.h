#pragma once
// The content of the open notch: below a strip that keeps clear of the
// camera housing, one full-size view (the update prompt, else an accessory
// card, else the current page), the page dots at the bottom, the update
// button at the top right, a horizontal drag that moves to the next page and
// a drop target that takes files into the tray.

#include "Zazur/notch/ExpandedNotchLayout.h"
#include "Zazur/notch/design/FrameTicker.h"
#include "Zazur/notch/design/Motion.h"

#include <QPointer>
#include <QWidget>

namespace zazur {

class UpdateButton;
class UpdatePromptView;

class ExpandedNotchView : public QWidget {
  Q_OBJECT
 public:
  ExpandedNotchView(const NotchPageFactory& pages, NotchActions actions, Clock& clock = Clock::system(),
                    QWidget* parent = nullptr);

  void setState(const NotchViewState& state, QSizeF notchSize);
  const ExpandedLayout& layout() const { return layout_; }
  // The area the hosted view fills.
  QRectF hostRect() const;
  QRectF dotRect(int index) const;
  QWidget* hostedView() const { return hosted_; }
  // The previous host while it fades out; none once it has gone.
  QWidget* leavingView() const { return leaving_; }
  UpdateButton* updateButton() const { return updateButton_; }
  // Settles the host's fade, the dots and the update button at once.
  void finishAnimations();

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void dragEnterEvent(QDragEnterEvent*) override;
  void dragMoveEvent(QDragMoveEvent*) override;
  void dropEvent(QDropEvent*) override;

 private:
  void dropLeavingHost();
  void rebuildHost();
  void placeChildren();

  const NotchPageFactory* pages_;
  NotchActions actions_;
  NotchViewState state_;
  ExpandedLayout layout_;
  QSizeF notchSize_{200, 32};
  QPointer<QWidget> hosted_;
  QPointer<QWidget> leaving_;  // the previous host, fading out
  UpdatePromptView* prompt_ = nullptr;
  UpdateButton* updateButton_ = nullptr;
  QString hostedIdentity_ = QStringLiteral("\x01");
  AnimatedScalar hostFade_{1};
  AnimatedScalar dotPosition_{0};
  AnimatedScalar buttonAppear_{0};  // the update button's scale-and-fade
  bool buttonWanted_ = false;
  std::optional<QPointF> pressAt_;
  bool dragging_ = false;
  FrameTicker ticker_;
};

}  // namespace zazur
