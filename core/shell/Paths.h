#pragma once
// The program's folders. Application Support "Zazur" is
// GenericDataLocation/Zazur (~/.local/share/Zazur); the standard user defaults
// live in GenericConfigLocation/Zazur/UserDefaults.json. Tests redirect both
// with setOverrideRoot().

#include <QString>

#include <optional>

namespace zazur {

class Paths {
 public:
  static QString applicationSupport();  // ".../Zazur"
  static QString userDefaultsFile();
  static QString homeFolder();
  // Root for private temporary folders: XDG_RUNTIME_DIR when set, else the
  // system temporary folder (callers always create a private 0700 folder).
  static QString privateTempRoot();

  // Creates `path` and every missing parent, each with mode 0700, and sets
  // `path` to 0700. Parents that exist are left as they are.
  static bool ensurePrivateFolder(const QString& path);
  // Sets an existing file to mode 0600.
  static bool makePrivateFile(const QString& path);

  // Points both roots at a folder (tests); an empty string clears it.
  static void setOverrideRoot(const QString& root);
  // Overrides the home folder (tests).
  static void setOverrideHome(const QString& home);
};

}  // namespace zazur
