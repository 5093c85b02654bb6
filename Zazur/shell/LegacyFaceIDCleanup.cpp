/*
 * Walks a fixed list of keychain accounts and another of defaults keys and asks for each to be
 * removed, without first checking whether it exists.
 */
#include "Zazur/shell/LegacyFaceIDCleanup.h"

#include "core/shell/Log.h"

namespace zazur {

void LegacyFaceIDCleanup::run(platform::UserDefaults& defaults, platform::Keychain& keychain) {
  // Static, as service is, because the removal callback may run after run() has returned; account
  // is a local, so the lambda copies it.
  static const Logger log("Keychain");
  static const QString service = QStringLiteral("app.zazur.faceid");
  static const char* const accounts[] = {"login-password", "enrollment"};
  for (const char* a : accounts) {
    const QString account = QString::fromLatin1(a);
    // Asked off the GUI thread: a locked keyring waits for its password.
    keychain.removeAsync(service, account, nullptr, [account](const platform::Keychain::WriteResult& removed) {
      // An item that is already gone is the normal case on later starts, so neither form of "not
      // found" is logged.
      if (!removed && removed.error().code != platform::KeychainError::Code::notFound &&
          removed.error().status != platform::KeychainError::errSecItemNotFound)
        log.error(QStringLiteral("Delete %1/%2 failed: OSStatus %3").arg(service, account).arg(removed.error().status));
    });
  }
  for (const char* key : {"faceUnlockEnabled", "faceUnlockStrictness", "faceUnlockSpaceKey", "faceUnlockLastStatus",
                          "faceUnlockLastSimilarity"})
    defaults.remove(QString::fromLatin1(key));
}

}  // namespace zazur
