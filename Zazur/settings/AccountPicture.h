#pragma once
// The desktop user's picture and names, for the header of the general pane:
// from the account service over the system bus (AccountsService) where the
// desktop runs it, else from ~/.face and the passwd entry. Every failure ends
// with no picture; it never reports an error.

#include "Zazur/settings/SettingsServices.h"

#include "core/shell/Published.h"

namespace zazur {

class AccountPicture {
 public:
  AccountPicture() = delete;
  // Reads it now: the system bus and the picture's file, so never on the
  // GUI thread.
  static AccountInfo current();
  // The account for every window of the process: the passwd entry's names
  // until a reading has landed, then the last reading, published on the GUI
  // thread when it finds something new. read() starts a reading on a worker
  // thread unless one runs. The picture is kept at `pictureSide` pixels on
  // its shorter side at most.
  static Published<AccountInfo>& shared();
  static void read();
  static constexpr int pictureSide = 288;
  // The fallback on its own: ~/.face under `home` and the passwd entry.
  static AccountInfo fromHome(const QString& home);
  // The full name in a passwd comment field (the part before the first comma).
  static QString fullNameFromGecos(const QString& gecos);
};

}  // namespace zazur
