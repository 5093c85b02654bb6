/*
 * Presents an empty route list and reports its begin and end to the delegate in pairs. A click
 * leads to present(), and dismissRoutes() closes it, called from a zero-delay timer or by whoever
 * holds the popover open.
 */
#include "platform/RoutePicker.h"

#include "core/shell/Log.h"

#include <QTimer>

namespace zazur::platform {

namespace {
bool holdsPopover = false;

const Logger& log() {
  static const Logger logger("RoutePicker");
  return logger;
}
}  // namespace

void RoutePickerView::setHoldsPopoverForTesting(bool holds) { holdsPopover = holds; }

bool RoutePickerView::offersRoutes() { return holdsPopover; }

RoutePickerView::RoutePickerView(QWidget* parent) : QWidget(parent), button_(new QPushButton(this)) {
  button_->setFlat(false);
  button_->resize(size());
  connect(button_, &QPushButton::clicked, this, [this] { present(); });
}

void RoutePickerView::setButtonBordered(bool bordered) {
  bordered_ = bordered;
  button_->setFlat(!bordered);
}

void RoutePickerView::setButtonColors(const QColor& normal, const QColor& active) {
  normal_ = normal;
  active_ = active;
}

void RoutePickerView::setDelegate(RoutePickerDelegate* delegate, QObject* lifetime) {
  delegate_ = delegate;
  lifetime_ = lifetime;
  // A QPointer is null both when no lifetime was given and when its object has died; this flag
  // lets delegate() tell the two apart.
  hasLifetime_ = lifetime != nullptr;
}

void RoutePickerView::present() {
  if (presenting_) return;
  presenting_ = true;
  if (auto* d = delegate()) d->routePickerWillBeginPresentingRoutes();
  if (holdsPopover) return;
  static bool logged = false;
  if (!logged) {
    logged = true;
    log().info(QStringLiteral("No audio routes to pick on this system"));
  }
  QPointer<RoutePickerView> self(this);
  QTimer::singleShot(0, this, [self] {
    if (self) self->dismissRoutes();
  });
}

void RoutePickerView::dismissRoutes() {
  if (!presenting_) return;
  // Cleared before the delegate is told, so a dismissRoutes() call from its callback returns at
  // once.
  presenting_ = false;
  if (auto* d = delegate()) d->routePickerDidEndPresentingRoutes();
}

}  // namespace zazur::platform
