/*
 * Checks that a widget can be created and resized unshown.
 */
#include <QWidget>

#include <gtest/gtest.h>

TEST(AppTests, WidgetsRunOffscreen) {
  QWidget w;
  w.resize(10, 10);
  EXPECT_EQ(w.width(), 10);
}
