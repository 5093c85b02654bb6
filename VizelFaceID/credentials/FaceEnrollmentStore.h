#pragma once
// The enrolled identities of the process, kept in memory and persisted in the
// sealed faces file. It reads and writes only while the session key is
// cached and reloads whenever the key is cached or dropped.
//
// One rule above all: a stored list that failed to load is never
// overwritten. Only a missing file means "no faces"; after a failed load the
// list shows empty with the reason and every write is refused until a later
// load succeeds or the user removes everything.

#include "VizelFaceID/credentials/SecureFaceStore.h"
#include "VizelFaceID/recognition/FaceTypes.h"
#include "VizelFaceID/recognition/FaceIdentity.h"

#include "core/shell/Clock.h"
#include "core/shell/Published.h"
#include "core/shell/Subscription.h"

#include <QObject>
#include <QUuid>

#include <expected>
#include <memory>
#include <optional>
#include <vector>

namespace vizel {

class FaceEnrollmentStore {
 public:
  // GUI thread. Loads at once when the session is unlocked.
  explicit FaceEnrollmentStore(SecureFaceStore& file, zazur::Clock& clock = zazur::Clock::system());

  // Observers hear only real changes.
  zazur::Published<std::vector<FaceIdentity>>& identities() { return identities_; }
  zazur::Published<bool>& isLocked() { return isLocked_; }
  zazur::Published<std::optional<QString>>& loadFailure() { return loadFailure_; }
  std::vector<FaceIdentity> activeIdentities() const;
  bool hasLoadedSuccessfully() const { return loaded_; }

  void reloadIfUnlocked();

  // False when the trimmed name is empty. A save error is returned and the
  // sample stays in memory.
  std::expected<bool, FaceStoreError> addSample(const QString& name, const std::vector<float>& embedding,
                                                const FaceEmbedderInfo& embedder, std::optional<QString> pose,
                                                std::optional<float> quality);
  // Absent for an empty name or no samples; nothing changes on failure.
  std::expected<std::optional<FaceIdentity>, FaceStoreError> commitEnrollment(std::optional<QUuid> replacing,
                                                                               const QString& name,
                                                                               std::vector<FaceSample> samples,
                                                                               const FaceEmbedderInfo& embedder);
  bool nameIsTaken(const QString& name, std::optional<QUuid> excluding = std::nullopt) const;
  // Undone when saving fails.
  std::expected<void, FaceStoreError> setEnabled(bool enabled, const QUuid& id);
  // Undone when saving fails.
  std::expected<void, FaceStoreError> remove(const FaceIdentity& identity);
  // Removes the file and empties the list; the way out of a failed load.
  // When the file cannot be removed, nothing changes and the error is
  // returned.
  std::expected<void, FaceStoreError> deleteAll();

 private:
  std::expected<void, FaceStoreError> persist();
  template <class T>
  static void assign(zazur::Published<T>& p, T v) {
    if (!(p.value() == v)) p.set(std::move(v));
  }

  SecureFaceStore& file_;
  zazur::Clock& clock_;
  zazur::Published<std::vector<FaceIdentity>> identities_{std::vector<FaceIdentity>{}};
  zazur::Published<bool> isLocked_{true};
  zazur::Published<std::optional<QString>> loadFailure_{std::nullopt};
  bool loaded_ = false;
  std::unique_ptr<QObject> context_;
  zazur::Subscription sessionChanges_;
};

// Name comparison of the enrolment: trimmed, case and accents ignored.
bool sameNameIgnoringCaseAndAccents(const QString& a, const QString& b);

}  // namespace vizel
