#pragma once
// Reads of the login session's state shared by its users.

#include "platform/Session.h"

namespace zazur::platform::SessionState {

// The session dictionary's "CGSSessionScreenIsLocked" as a Bool; false when
// the dictionary, the key or a Bool value is missing.
inline bool isScreenLocked(const Session& session) {
  const auto dictionary = session.currentSessionDictionary();
  if (!dictionary) return false;
  const QVariant value = dictionary->value(SimulatedSession::lockedKey);
  if (value.typeId() != QMetaType::Bool) return false;
  return value.toBool();
}

}  // namespace zazur::platform::SessionState
