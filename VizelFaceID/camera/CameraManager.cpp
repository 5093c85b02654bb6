/*
 * Picks a camera, runs one capture source and turns its buffers into scaled frames and face crops.
 * start settles the permission; finishStart then installs the handlers, attaches the resolved
 * camera and queues the session's own start. Buffers enter through receive, are scaled on the
 * serial queue and go back to the GUI thread to become the current frame. Session starts and stops
 * use that same queue, so they run in call order. The run number and the alive flag turn away work
 * that a stop or the destructor has overtaken.
 */
#include "VizelFaceID/camera/CameraManager.h"

#include "VizelFaceID/preferences/VizelSettings.h"
#include "core/shell/MainThread.h"

#include <algorithm>
#include <cmath>

namespace vizel {

using zazur::platform::CameraAuthorizationStatus;
using zazur::platform::CameraDescriptor;
using zazur::platform::CameraSystem;

namespace CameraDeviceCatalog {

std::vector<CameraDevice> availableDevices(const CameraSystem& system) {
  std::vector<CameraDevice> out;
  for (const auto& d : system.devices()) out.push_back({d.id, d.name});
  return out;
}

bool isUsingBuiltInDisplay(const std::vector<zazur::platform::Screen>& screens) {
  if (screens.empty() || !screens.front().displayID) return true;
  return screens.front().isBuiltIn;
}

std::optional<CameraDescriptor> resolvedDevice(const CameraSystem& system, VizelSettings& settings,
                                               bool usingBuiltInDisplay) {
  std::optional<QString> id =
      usingBuiltInDisplay ? settings.builtInDisplayCameraID().value() : settings.externalDisplayCameraID().value();
  if (!id) id = settings.defaultCameraID().value();
  const auto devices = system.devices();
  if (id)
    for (const auto& d : devices)
      if (d.id == *id) return d;
  for (const auto& d : devices)
    if (d.isBuiltIn && d.isFront) return d;
  return system.defaultDevice();
}

}  // namespace CameraDeviceCatalog

QString describe(CameraAuthorizationStatus status) {
  switch (status) {
    case CameraAuthorizationStatus::notDetermined: return QStringLiteral("ainda não pedido");
    case CameraAuthorizationStatus::restricted: return QStringLiteral("restrito");
    case CameraAuthorizationStatus::denied: return QStringLiteral("negado");
    case CameraAuthorizationStatus::authorized: return QStringLiteral("permitido");
  }
  return QStringLiteral("desconhecido(%1)").arg(int(status));
}

namespace {

QString accessHint(CameraAuthorizationStatus status) {
  if (status == CameraAuthorizationStatus::restricted)
    return QStringLiteral(
        "O sistema informa que o acesso está *restrito*, não apenas negado: uma política deste computador bloqueia a "
        "câmera para este app. Fale com quem administra o computador para remover essa restrição.");
  return QStringLiteral(
      "Confira se o seu usuário pode usar a câmera (em geral, pelo grupo `video`) e se nenhum outro app está com ela "
      "aberta; depois, feche o Zazur e abra de novo para ele pedir o acesso outra vez.");
}

const QString noCameraText = QStringLiteral("Nenhuma câmera encontrada.");

}  // namespace

CameraManager::CameraManager(std::shared_ptr<CameraSystem> system, DeviceResolver resolver, QObject* parent)
    : QObject(parent),
      system_(std::move(system)),
      resolver_(std::move(resolver)),
      session_(system_->makeSource()),
      sessionQueue_(std::make_unique<zazur::SerialQueue>(QString::fromLatin1(sessionQueueLabel))) {}

CameraManager::DeviceResolver CameraManager::resolverFromSettings(std::shared_ptr<CameraSystem> system,
                                                                  VizelSettings& settings,
                                                                  const zazur::platform::Screens& screens) {
  // Settings and screens are read at each call, so a new choice or main screen counts from the
  // next start; a running session is not switched.
  return [system = std::move(system), &settings, &screens] {
    return CameraDeviceCatalog::resolvedDevice(*system, settings,
                                               CameraDeviceCatalog::isUsingBuiltInDisplay(screens.screens()));
  };
}

CameraManager::~CameraManager() {
  // Set first, so that jobs still waiting in the queue return before they scale anything.
  alive_->store(false);
  // No more buffers reach this manager; queued work finishes before the
  // queue and the session go.
  session_->setFrameHandler({});
  session_->setErrorHandler({});
  sessionQueue_.reset();
  session_.reset();
}

// With a known status everything, done included, runs before start returns. Otherwise the rest
// waits for the user's answer, and done is not called if the manager is gone by then.
void CameraManager::start(std::function<void()> done) {
  const CameraAuthorizationStatus status = system_->authorizationStatus();
  if (status == CameraAuthorizationStatus::notDetermined) {
    QPointer<CameraManager> self = this;
    system_->requestAccess([self, status, done = std::move(done)](bool granted) {
      if (!self) return;
      assignIfChanged(self->permission_, granted ? CameraPermission::granted : CameraPermission::denied);
      self->finishStart(status);
      if (done) done();
    });
    return;
  }
  if (status == CameraAuthorizationStatus::authorized)
    assignIfChanged(permission_, CameraPermission::granted);
  else if (status == CameraAuthorizationStatus::restricted || status == CameraAuthorizationStatus::denied)
    assignIfChanged(permission_, CameraPermission::denied);
  finishStart(status);
  if (done) done();
}

void CameraManager::finishStart(CameraAuthorizationStatus status) {
  if (permission_.value() != CameraPermission::granted) {
    assignIfChanged(errorMessage_, std::optional<QString>(QStringLiteral("Sem acesso à câmera (status: ") +
                                                          describe(status) + QStringLiteral("). ") +
                                                          accessHint(status)));
    return;
  }
  // Cleared before the steps below, since they may set a new text that a later clearing would wipe
  // out.
  assignIfChanged(errorMessage_, std::optional<QString>{});
  configureSessionIfNeeded();
  reconcileDeviceIfNeeded();
  // The job holds a plain pointer, which stays valid because the destructor finishes the queue
  // before it frees the session.
  auto* session = session_.get();
  sessionQueue_->async([session] {
    if (!session->isRunning()) session->start();
  });
  assignIfChanged(isRunning_, true);
}

void CameraManager::stop() {
  // After a quick stop and start isRunning_ is true again, so only this number tells an old frame:
  // one taken in run 0 finds run 1 and is dropped.
  ++run_;
  auto* session = session_.get();
  sessionQueue_->async([session] {
    if (session->isRunning()) session->stop();
  });
  assignIfChanged(isRunning_, false);
  currentFrame_.set(std::nullopt);
}

void CameraManager::configureSessionIfNeeded() {
  if (isConfigured_) return;
  isConfigured_ = true;
  session_->setFrameHandler([this](const zazur::platform::CameraBuffer& buffer) { receive(buffer); });
  session_->setErrorHandler([this](const QString& text) {
    if (!text.isEmpty()) assignIfChanged(errorMessage_, std::optional(text));
  });
}

void CameraManager::reconcileDeviceIfNeeded() {
  const auto device = resolver_ ? resolver_() : std::nullopt;
  if (!device) {
    assignIfChanged(errorMessage_, std::optional(noCameraText));
    return;
  }
  // The same camera keeps its input and its chosen format, so a restart does not attach it anew.
  if (currentInput_ && *currentInput_ == device->id) return;
  if (session_->attach(*device)) {
    currentInput_ = device->id;
    selectHighestResolutionFormat();
  } else {
    // Forgets the former input, so that the next start tries to attach instead of returning early
    // on a matching id.
    currentInput_.reset();
    assignIfChanged(errorMessage_, std::optional(noCameraText));
  }
}

// Compares pixel counts, not widths: 1920x1080 has 2,073,600 pixels and beats 1600x1200 with
// 1,920,000. On a tie the earlier format stays, as only a greater count replaces it. The 64-bit
// product keeps large sizes from overflowing int.
void CameraManager::selectHighestResolutionFormat() {
  const auto formats = session_->formats();
  if (formats.empty()) return;
  std::size_t best = 0;
  for (std::size_t i = 1; i < formats.size(); ++i)
    if (qint64(formats[i].width()) * formats[i].height() > qint64(formats[best].width()) * formats[best].height())
      best = i;
  if (auto r = session_->setActiveFormat(best); !r)
    assignIfChanged(errorMessage_,
                    std::optional(QStringLiteral("Não foi possível usar a maior resolução da câmera: ") + r.error()));
}

QImage CameraManager::scaledForPublishing(const QImage& source) {
  const int longEdge = std::max(source.width(), source.height());
  if (longEdge <= maxLongEdge) return source;
  // For 1920x1080 the scale is 1/3 and the result 640x360. The floor of 1 below matters for very
  // thin pictures: 4000x2 would otherwise round to a height of 0.
  const double scale = maxLongEdge / longEdge;
  const QSize size(std::max(1, int(std::lround(source.width() * scale))),
                   std::max(1, int(std::lround(source.height() * scale))));
  return source.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void CameraManager::receive(const zazur::platform::CameraBuffer& buffer) {
  // A buffer that comes while the previous one is still being scaled is
  // late: drop it rather than queue it.
  if (busy_.exchange(true)) return;
  auto alive = alive_;
  const std::uint64_t run = run_.load();
  sessionQueue_->async([this, alive, buffer, run] {
    // Frees busy_ on every way out of the job, early returns included; a missed reset would make
    // receive drop all later buffers.
    struct Clear {
      std::atomic<bool>& flag;
      ~Clear() { flag.store(false); }
    } clear{busy_};
    if (!alive->load() || !buffer.image) return;
    QImage source = buffer.image();
    if (source.isNull()) return;
    QImage image = scaledForPublishing(source);
    if (image.isNull()) return;
    CameraFrame frame{++nextFrameID_, std::move(image), source, QSizeF(source.size())};
    if (run != run_.load()) return;
    zazur::postToMain(this, [this, frame = std::move(frame), run] {
      // Checked again, since a stop may have run between the post and this call. isRunning_ also
      // catches a buffer that arrived after the stop and so carries the new run number.
      if (run == run_.load() && isRunning_.value()) currentFrame_.set(frame);
    });
  });
}

// Grows the box by 15% of its size on each side, scales it from image to source pixels and clips
// it to the source. With a 640x360 image of a 1920x1080 source, a 100x100 box at (100, 100) grows
// to 130x130 at (85, 85) and maps to 390x390 at (255, 255).
std::optional<QRectF> CameraManager::faceCropRect(const CameraFrame& frame, const QRectF& box) {
  const double iw = frame.image.width(), ih = frame.image.height();
  if (!(iw > 0) || !(ih > 0)) return std::nullopt;
  const QRectF grown = box.adjusted(-0.15 * box.width(), -0.15 * box.height(), 0.15 * box.width(), 0.15 * box.height());
  const double sx = frame.sourceSize.width() / iw, sy = frame.sourceSize.height() / ih;
  // Both the frame's image and its source have their origin at the top-left,
  // so the box maps by scaling alone.
  const QRectF mapped(grown.x() * sx, grown.y() * sy, grown.width() * sx, grown.height() * sy);
  const QRectF bounds(QPointF(0, 0), frame.sourceSize);
  const QRectF r = mapped.intersected(bounds);
  if (r.isEmpty()) return std::nullopt;
  return r;
}

std::optional<QImage> CameraManager::faceCrop(const CameraFrame& frame, const QRectF& box) {
  const auto rect = faceCropRect(frame, box);
  if (!rect || frame.source.isNull()) return std::nullopt;
  // toAlignedRect rounds outward to whole pixels, and QImage::copy pads whatever lies outside the
  // image, so the rectangle is held to the source once more.
  QImage crop = frame.source.copy(rect->toAlignedRect().intersected(frame.source.rect()));
  if (crop.isNull()) return std::nullopt;
  // Measured on the exact rectangle, not on the rounded crop. A 780x780 rectangle is scaled by
  // 448/780 to 448x448; smaller crops are never enlarged.
  const double longEdge = std::max(rect->width(), rect->height());
  if (longEdge > maxCropLongEdge) {
    const double scale = maxCropLongEdge / longEdge;
    crop = crop.scaled(QSize(std::max(1, int(std::lround(rect->width() * scale))),
                             std::max(1, int(std::lround(rect->height() * scale)))),
                       Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  return crop.isNull() ? std::nullopt : std::optional(crop);
}

}  // namespace vizel
