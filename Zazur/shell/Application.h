#pragma once

namespace zazur {

// The process entry: builds the application object, the delegate and runs the
// event loop. Returns the process exit code.
int runApplication(int argc, char** argv);

}  // namespace zazur
