/*
 * Prepares gtest and Qt, then runs the tests. The platform must be chosen before the application
 * object exists, and that object outlives RUN_ALL_TESTS().
 */
#include "support/TestMain.h"

#include <QApplication>
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

int zazurTestMain(int argc, char** argv, bool widgets) {
  testing::InitGoogleTest(&argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  std::unique_ptr<QCoreApplication> app;
  if (widgets)
    app = std::make_unique<QApplication>(argc, argv);
  else
    app = std::make_unique<QCoreApplication>(argc, argv);
  return RUN_ALL_TESTS();
}
