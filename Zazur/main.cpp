/*
 * Hands the process arguments to runApplication and returns its exit code.
 */
#include "Zazur/shell/Application.h"

int main(int argc, char** argv) { return zazur::runApplication(argc, argv); }
