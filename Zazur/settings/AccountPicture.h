#pragma once
// The desktop user's picture and names, for the header of the general pane:
// from the account service over the system bus (AccountsService) where the
// desktop runs it, else from ~/.face and the passwd entry. Every failure ends
// with no picture; it never reports an error.

#include "Zazur/settings/SettingsServices.h"

namespace zazur {

class AccountPicture {
 public:
  AccountPicture() = delete;
  static AccountInfo current();
  // The fallback on its own: ~/.face under `home` and the passwd entry.
  static AccountInfo fromHome(const QString& home);
  // The full name in a passwd comment field (the part before the first comma).
  static QString fullNameFromGecos(const QString& gecos);
};

}  // namespace zazur
