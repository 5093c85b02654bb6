/*
 * Runs the shared test entry point and returns its exit code.
 */
#include "support/TestMain.h"
int main(int argc, char** argv) { return zazurTestMain(argc, argv, true); }
