/*
 * Paints the latest camera frame and the face outlines over it. New frames and new boxes are only
 * stored and a repaint asked for; paintEvent works out the geometry each time from the current
 * widget size, so a resize needs no extra step.
 */
#include "VizelFaceID/camera/CameraPreviewView.h"

#include <QPainter>
#include <QPen>

#include <algorithm>

namespace vizel {

namespace {
const QColor systemGreen(52, 199, 89);
}

CameraPreviewView::CameraPreviewView(CameraManager& camera, QWidget* parent) : QWidget(parent) {
  // Qt does not clear the widget beforehand, so paintEvent must fill all of it itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  camera.currentFrame().subscribe(this, [this](const std::optional<CameraFrame>& frame) {
    picture_ = frame ? frame->image : QImage();
    update();
  });
}

QRectF CameraPreviewView::pictureRect(QSizeF picture, QSizeF view) {
  if (picture.isEmpty() || view.isEmpty()) return {};
  // The larger ratio covers the view and lets the rest hang over: 640x360 in 400x400 gives about
  // 1.11, so 711x400 starting at x = -156.
  const double scale = std::max(view.width() / picture.width(), view.height() / picture.height());
  const QSizeF size = picture * scale;
  return {QPointF((view.width() - size.width()) / 2, (view.height() - size.height()) / 2), size};
}

// Take fractions (0.1, 0.2, 0.3, 0.4) with picture and view both 640x360: top is 0.4, the plain
// box is (64, 144, 192, 144), and mirroring puts its left edge at 640 - 256 = 384.
QRectF CameraPreviewView::viewRect(const QRectF& n, QSizeF picture, QSizeF view) {
  const QRectF p = pictureRect(picture, view);
  if (p.isEmpty()) return {};
  // Fractions with the origin at the top-left of the picture.
  const double top = 1.0 - n.y() - n.height();
  const QRectF unmirrored(p.x() + n.x() * p.width(), p.y() + top * p.height(), n.width() * p.width(),
                          n.height() * p.height());
  // The picture is mirrored about the view's vertical centre line.
  return {view.width() - unmirrored.right(), unmirrored.y(), unmirrored.width(), unmirrored.height()};
}

void CameraPreviewView::updateFaceBoxes(const std::vector<DetectedFace>& faces) {
  normalizedBoxes_.clear();
  for (const auto& f : faces) normalizedBoxes_.push_back(f.normalizedBoundingBox);
  update();
}

std::vector<QRectF> CameraPreviewView::faceBoxRects() const {
  std::vector<QRectF> out;
  for (const auto& n : normalizedBoxes_) out.push_back(viewRect(n, picture_.size(), size()));
  return out;
}

void CameraPreviewView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  if (picture_.isNull()) return;
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  {
    painter.save();
    // Sends x to width() - x. viewRect has already mirrored the outlines the same way, so they are
    // drawn after the restore.
    painter.translate(width(), 0);
    painter.scale(-1, 1);
    painter.drawImage(pictureRect(picture_.size(), size()), picture_);
    painter.restore();
  }
  QPen pen(systemGreen, 2);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  for (const auto& r : faceBoxRects())
    if (!r.isEmpty()) painter.drawRect(r);
}

}  // namespace vizel
