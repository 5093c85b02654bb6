#pragma once
// Each test executable's main() calls this: gtest with a Qt application object
// (a QApplication for widget tests).
int zazurTestMain(int argc, char** argv, bool widgets);
