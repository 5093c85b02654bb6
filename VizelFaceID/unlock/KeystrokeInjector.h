#pragma once
// Types a text into the focused field and presses Return: first Command-Right
// and Command-Delete empty the field, then the text goes out in chunks of at
// most 20 UTF-16 units (never splitting a surrogate pair), then Return. The
// continue predicate is asked before starting, before every chunk and before
// Return. Blocks for the pauses (12 ms after navigation keys, 4 ms after text
// events): run it off the GUI thread.

#include "platform/AccessibilityTrust.h"
#include "platform/KeystrokePoster.h"

#include <QByteArray>
#include <QString>

#include <expected>
#include <functional>

namespace vizel {

enum class KeystrokeError { accessibilityNotGranted, eventCreationFailed, aborted };
QString description(KeystrokeError error);

namespace KeystrokeInjector {

inline constexpr unsigned long long commandFlag = 0x100000;
inline constexpr int commandKey = 55, rightArrowKey = 124, deleteKey = 51, returnKey = 36;

using Pause = std::function<void(int milliseconds)>;

// `password` is UTF-8; the caller owns and wipes it.
std::expected<void, KeystrokeError> typeAndReturn(const QByteArray& password, const std::function<bool()>& shouldContinue,
                                                  zazur::platform::KeystrokePoster& poster,
                                                  const zazur::platform::AccessibilityTrust& trust,
                                                  const Pause& pause = {});

}  // namespace KeystrokeInjector
}  // namespace vizel
