#include "VizelFaceID/lab/FaceLabPage.h"

#include <QCoreApplication>
#include <QHideEvent>
#include <QLabel>
#include <QMetaObject>
#include <QPointer>
#include <QProgressBar>
#include <QShowEvent>
#include <QStackedLayout>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

namespace vizel {

FaceLabPage::FaceLabPage(MakeDependencies make, FaceLabView::Options options, QWidget* parent)
    : QWidget(parent), make_(std::move(make)), options_(std::move(options)) {
  stack_ = new QStackedLayout(this);
  placeholder_ = new QWidget(this);
  placeholder_->setMinimumHeight(340);
  auto* col = new QVBoxLayout(placeholder_);
  col->addStretch();
  auto* busy = new QProgressBar(placeholder_);
  busy->setRange(0, 0);
  busy->setTextVisible(false);
  busy->setMaximumWidth(160);
  col->addWidget(busy, 0, Qt::AlignHCenter);
  col->addWidget(new QLabel(QStringLiteral("Carregando o Face Lab…"), placeholder_), 0, Qt::AlignHCenter);
  col->addStretch();
  stack_->addWidget(placeholder_);
}

FaceLabPage::~FaceLabPage() { tearDown(); }

void FaceLabPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (controller_ || pending_) return;
  // The placeholder is drawn first; the lab (models, camera) is built on the
  // next turn unless the page was left meanwhile.
  pending_ = std::make_shared<bool>(true);
  std::weak_ptr<bool> token = pending_;
  QTimer::singleShot(0, this, [this, token] {
    if (!token.lock()) return;
    pending_.reset();
    build();
  });
}

void FaceLabPage::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (!event->spontaneous()) tearDown();
}

void FaceLabPage::build() {
  if (controller_ || !make_) return;
  auto deps = std::make_shared<FaceLabController::Dependencies>(make_());
  if (deps->pipeline) return present(std::move(*deps));
  // The models load (and run once) off the GUI thread while the placeholder
  // shows; a page left meanwhile drops what came.
  pending_ = std::make_shared<bool>(true);
  std::weak_ptr<bool> token = pending_;
  QPointer<FaceLabPage> self(this);
  QThreadPool::globalInstance()->start([self, token, deps]() mutable {
    deps->pipeline = FaceVisionLibrary::recognizer();
    (void)FaceVisionLibrary::sharedFinder();
    // Only the GUI thread holds the camera's manager from here on.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, token, deps = std::move(deps)] {
          if (!self || !token.lock()) return;
          self->pending_.reset();
          self->present(std::move(*deps));
        },
        Qt::QueuedConnection);
  });
}

void FaceLabPage::present(FaceLabController::Dependencies deps) {
  controller_ = std::make_unique<FaceLabController>(std::move(deps));
  view_ = new FaceLabView(*controller_, options_, this);
  stack_->addWidget(view_);
  stack_->setCurrentWidget(view_);
}

void FaceLabPage::tearDown() {
  pending_.reset();
  if (!controller_) return;
  controller_->stop();
  stack_->setCurrentWidget(placeholder_);
  delete view_;
  view_ = nullptr;
  controller_.reset();
}

}  // namespace vizel
