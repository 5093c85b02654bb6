/*
 * Creates one small window on the first announcement and reuses it for the later ones. announce()
 * stores the text as the window's accessible name, then sends the events that lead assistive
 * technology to query RegionAccessible for it. A single-shot timer hides the window afterwards
 * without destroying it.
 */
#include "Zazur/shell/AccessibleAnnouncer.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace zazur {
namespace {

constexpr auto regionName = "ZazurAnnouncement";

// The region reads as a notification whose name is the text.
class RegionAccessible : public QAccessibleWidget {
 public:
  explicit RegionAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Notification) {}
  QString text(QAccessible::Text t) const override {
    // Name and description give the same text, so a client reading either one gets the
    // announcement.
    if (t == QAccessible::Name || t == QAccessible::Description) return widget()->accessibleName();
    return QAccessibleWidget::text(t);
  }
};

// Qt offers this factory other objects too; returning null for them leaves them to the other
// factories. The object name is what marks the region.
QAccessibleInterface* regionAccessible(const QString&, QObject* object) {
  if (object && object->isWidgetType() && object->objectName() == QLatin1String(regionName))
    return new RegionAccessible(static_cast<QWidget*>(object));
  return nullptr;
}

}  // namespace

AccessibleAnnouncer::AccessibleAnnouncer() {
  // Long enough for a screen reader to fetch the text after the event.
  linger_.setSingleShot(true);
  // Each announcement restarts the ten seconds: texts at 0 and 6 seconds keep the region up until
  // 16.
  linger_.setInterval(10000);
  connect(&linger_, &QTimer::timeout, this, [this] {
    if (region_) region_->hide();
  });
}

AccessibleAnnouncer::~AccessibleAnnouncer() = default;

void AccessibleAnnouncer::announce(const QString& text) {
  last_ = text;
  if (!region_) {
    // The static makes the installation happen once per process, however many announcers exist.
    static const bool installed = [] {
      QAccessible::installFactory(regionAccessible);
      return true;
    }();
    (void)installed;
    region_ = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                                     Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
    region_->setObjectName(QLatin1String(regionName));
    region_->setAttribute(Qt::WA_TranslucentBackground);
    region_->setAttribute(Qt::WA_ShowWithoutActivating);
    region_->setAttribute(Qt::WA_TransparentForMouseEvents);
    region_->setWindowTitle(QStringLiteral("Zazur"));
    region_->setGeometry(0, 0, 1, 1);
  }
  // The name must be set before the events go out, because listeners may read it as soon as they
  // are notified.
  region_->setAccessibleName(text);
  if (!region_->isVisible()) {
    region_->show();
    QAccessibleEvent shown(region_.get(), QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
  }
  QAccessibleEvent alert(region_.get(), QAccessible::Alert);
  QAccessible::updateAccessibility(&alert);
  linger_.start();
}

}  // namespace zazur
