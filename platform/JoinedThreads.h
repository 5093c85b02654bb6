#pragma once
// Worker threads that are joined before the process ends: by then their start
// routine has returned and their thread-local state (OpenSSL's random
// generators, Qt's thread data) has been freed. A Qt thread cannot give that:
// QThread::wait() and QThread::finished come before the thread-local
// destructors run, so a process could reach its exit-time clean-up (OpenSSL's
// among it) with such a thread still winding down.
//
// When the application object goes (or, without one, when the process ends)
// every thread still running is waited for, at most `exitBound` in all: for
// most of that time each may end on its own; then its `stop` is called, which
// must make it return soon. One that has not ended by the bound is detached
// and logged, so that quitting never hangs.

#include <QString>

#include <chrono>
#include <functional>

namespace zazur::platform {

namespace JoinedThreads {

inline constexpr std::chrono::milliseconds exitBound{3'000};
// The last part of the bound, after `stop` has been called.
inline constexpr std::chrono::milliseconds stopMargin{500};

// Runs `body` on a new thread named `name` (its first 15 bytes are the
// system's name of the thread). `stop` may be empty; it is called on the
// thread that ends the application. Threads that have ended are joined here
// too, so that none is kept past its end. Any thread. False (logged) when
// the system has no thread to give.
bool start(const QString& name, std::function<void()> body, std::function<void()> stop = {});

// Waits for every thread started so far as described above, with `bound` in
// place of `exitBound`; returns how many were left running (and detached).
int joinAll(std::chrono::milliseconds bound = exitBound);

// Threads started and not yet joined (tests).
int running();

}  // namespace JoinedThreads

}  // namespace zazur::platform
