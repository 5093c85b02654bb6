#pragma once
// Whether the lock screen shows: its window, "Tela bloqueada", is mapped.

#include "Rig.h"

namespace zazur::journey {

inline bool lockScreenShows(Rig& rig) {
  const auto w = rig.display().window(QStringLiteral("Tela bloqueada"));
  return w && w->viewable;
}

}  // namespace zazur::journey
