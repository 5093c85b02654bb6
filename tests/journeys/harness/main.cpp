// The journeys' own process: no display of its own (every X client it needs
// it opens on the journey's Xvfb), an event loop for D-Bus and processes.

#include <QGuiApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
