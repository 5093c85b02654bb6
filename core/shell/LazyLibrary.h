#pragma once
// A library of the application's own that is opened on first use rather
// than at start (what it maps costs memory a session may never need). It is
// looked for beside the executable, then through the usual library search;
// when the process links it already (tests, tools), that copy is used. A
// library once opened stays open for the life of the process: what it made
// may outlive any caller.

#include <QString>

#include <expected>

namespace zazur::LazyLibrary {

// The address of `entry` in `library` (a file name such as
// "libexample.so"), opening it if needed; the loader's reason when neither
// the process nor any candidate has it. Any thread.
std::expected<void*, QString> entry(const char* library, const char* entry);

}  // namespace zazur::LazyLibrary
