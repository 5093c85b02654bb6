#pragma once
// The sealed faces file "face-identities.enc" in Application Support's
// "FaceID" folder (0700; the file 0600): the JSON array of identities sealed
// under the session key, written atomically so a failed write keeps the old
// file.

#include "VizelFaceID/credentials/SecureCredentialManager.h"
#include "VizelFaceID/recognition/FaceIdentity.h"

#include <QString>

#include <expected>
#include <vector>

namespace vizel {

struct FaceStoreError {
  enum class Kind { sessionLocked, storeUnreadable, encoding, sealing, writing, removing };
  Kind kind = Kind::sessionLocked;
  QString detail;  // the underlying error's text, when there is one
  QString description() const;
  bool operator==(const FaceStoreError&) const = default;
};

class SecureFaceStore {
 public:
  explicit SecureFaceStore(SecureCredentialManager& credentials, QString filePath = defaultFilePath());

  // Application Support "FaceID/face-identities.enc"; creates the folder
  // (0700) when first asked.
  static QString defaultFilePath();

  // The largest faces file read (thousands of identities fit well below).
  static constexpr qint64 maxFileBytes = qint64(64) << 20;

  const QString& filePath() const { return filePath_; }
  SecureCredentialManager& credentials() { return credentials_; }

  // Writes a regular file only: a symbolic link in its place is refused and
  // left as it is, never followed.
  std::expected<void, FaceStoreError> save(const std::vector<FaceIdentity>& identities);
  // Removes the file; a file that is already gone counts as removed, one that
  // stays is reported.
  std::expected<void, FaceStoreError> deleteAll();

 private:
  SecureCredentialManager& credentials_;
  QString filePath_;
};

}  // namespace vizel
