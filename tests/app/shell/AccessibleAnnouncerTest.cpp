/*
 * Checks that each text given to AccessibleAnnouncer is raised as an accessibility alert and that
 * the latest one stays readable on its region widget. The update handler is a plain function
 * without captures, so it passes events through the file-level pointer to a vector on the test's
 * stack.
 */
#include "Zazur/shell/AccessibleAnnouncer.h"

#include <QAccessible>
#include <QWidget>

#include <gtest/gtest.h>

namespace zazur {
namespace {

// What the accessibility bridge is handed: the events with the name they carry.
std::vector<std::pair<QAccessible::Event, QString>>* seen = nullptr;
void record(QAccessibleEvent* event) {
  if (seen && event->accessibleInterface())
    seen->push_back({event->type(), event->accessibleInterface()->text(QAccessible::Name)});
}

TEST(AccessibleAnnouncer, EachTextIsANotificationThatRaisesAnAlert) {
  std::vector<std::pair<QAccessible::Event, QString>> events;
  seen = &events;
  QAccessible::installUpdateHandler(record);
  QAccessible::setActive(true);
  AccessibleAnnouncer announcer;
  // There is no region widget until something has been announced.
  EXPECT_FALSE(announcer.region());
  announcer.announce(QStringLiteral("Recebido do iPhone da Ana"));
  announcer.announce(QStringLiteral("Não foi possível receber do iPhone da Ana"));
  // Handler and pointer are cleared before the first ASSERT, which can return early; a later event
  // would otherwise write to a vector that is gone.
  QAccessible::installUpdateHandler(nullptr);
  seen = nullptr;

  ASSERT_TRUE(announcer.region());
  EXPECT_TRUE(announcer.region()->isVisible());
  EXPECT_TRUE(announcer.region()->windowFlags() & Qt::WindowTransparentForInput);
  QAccessibleInterface* region = QAccessible::queryAccessibleInterface(announcer.region());
  ASSERT_TRUE(region);
  EXPECT_EQ(region->role(), QAccessible::Notification);
  EXPECT_EQ(region->text(QAccessible::Name), QStringLiteral("Não foi possível receber do iPhone da Ana"));
  // Alerts are compared only while accessibility reports itself active, since setActive(true) may
  // not take effect on every platform.
  if (QAccessible::isActive()) {
    std::vector<QString> alerts;
    for (const auto& [type, name] : events)
      if (type == QAccessible::Alert) alerts.push_back(name);
    EXPECT_EQ(alerts, (std::vector<QString>{QStringLiteral("Recebido do iPhone da Ana"),
                                            QStringLiteral("Não foi possível receber do iPhone da Ana")}));
  }
}

}  // namespace
}  // namespace zazur
