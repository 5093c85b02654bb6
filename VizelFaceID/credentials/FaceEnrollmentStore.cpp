/*
 * Holds the list of enrolled identities, loads it from the sealed file and writes it back after
 * changes. A session notification queues reloadIfUnlocked, which decrypts and decodes the file and
 * sets loaded_; that flag must be true before persist or commitEnrollment will write. Changes are
 * made on a copy of the list and published through assign. persist saves whatever is published, so
 * its callers publish first, while commitEnrollment saves its copy and publishes it only on
 * success.
 */
#include "VizelFaceID/credentials/FaceEnrollmentStore.h"

#include "core/shell/Log.h"
#include "core/shell/NotificationCenter.h"
#include "core/shell/RegularFile.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>

namespace vizel {

namespace {

const zazur::Logger& log() {
  static const zazur::Logger l("FaceIDStore");
  return l;
}

// Decomposition splits a letter from its accent, so the mark can be dropped: "José" and "JOSE"
// both become "jose". Spaces are kept, so trimming is up to the caller.
QString folded(const QString& s) {
  const QString decomposed = s.normalized(QString::NormalizationForm_D);
  QString out;
  out.reserve(decomposed.size());
  for (QChar c : decomposed)
    if (c.category() != QChar::Mark_NonSpacing) out.append(c);
  return out.toCaseFolded();
}

}  // namespace

bool sameNameIgnoringCaseAndAccents(const QString& a, const QString& b) { return folded(a) == folded(b); }

FaceEnrollmentStore::FaceEnrollmentStore(SecureFaceStore& file, zazur::Clock& clock)
    : file_(file), clock_(clock), context_(std::make_unique<QObject>()) {
  reloadIfUnlocked();
  // The guard turns null when context_ is destroyed with the store, so a reload still queued by
  // then does nothing. Queuing makes the reload run later from the event loop, not inside the post
  // of the notification.
  QPointer<QObject> guard(context_.get());
  sessionChanges_ = zazur::NotificationCenter::defaultCenter().observe(
      SecureCredentialManager::sessionDidChangeNotification, [this, guard](const zazur::Notification&) {
        if (!guard) return;
        QMetaObject::invokeMethod(
            guard.data(), [this, guard] {
              if (guard) reloadIfUnlocked();
            },
            Qt::QueuedConnection);
      });
}

std::vector<FaceIdentity> FaceEnrollmentStore::activeIdentities() const {
  std::vector<FaceIdentity> out;
  for (const auto& i : identities_.value())
    if (i.isEnabled) out.push_back(i);
  return out;
}

void FaceEnrollmentStore::reloadIfUnlocked() {
  auto& credentials = file_.credentials();
  if (!credentials.isSessionKeyCached()) {
    assign(isLocked_, true);
    return;
  }
  auto load = [&]() -> std::expected<std::vector<FaceIdentity>, QString> {
    if (!credentials.isSessionKeyCached()) return std::unexpected(FaceStoreError{}.description());
    const QString path = file_.filePath();
    const QFileInfo info(path);
    // exists() follows links and is false for a dangling one. Without the second test such a link
    // would count as a missing file and load as a valid empty list.
    if (!info.exists() && !info.isSymLink()) return std::vector<FaceIdentity>{};
    // Only a regular file of a sane size is read: never a link, a FIFO or a
    // device, never one that would fill the memory.
    if (info.isSymLink())
      return std::unexpected(QStringLiteral("O arquivo dos rostos cadastrados é um link simbólico e não foi lido."));
    auto read = zazur::readRegularFile(path, SecureFaceStore::maxFileBytes);
    if (!read)
      return std::unexpected(
          QStringLiteral("Não foi possível ler o arquivo dos rostos cadastrados: %1").arg(zazur::describe(read.error())));
    const QByteArray box = std::move(*read);
    auto plain = credentials.decrypt(SealPurpose::faces, box);
    if (!plain) return std::unexpected(description(plain.error()));
    SecretBytes json(std::move(*plain));
    auto decoded = FaceIdentityCodec::decode(json.bytes());
    if (!decoded) return std::unexpected(decoded.error());
    return decoded;
  };
  auto result = load();
  if (result) {
    assign(identities_, std::move(*result));
    loaded_ = true;
    assign(loadFailure_, std::optional<QString>());
    // Told last, so whoever hears the unlock finds the list and the failure text already set.
    assign(isLocked_, false);
  } else {
    log().error(QStringLiteral("Enrolled faces could not be loaded: %1").arg(result.error()));
    assign(identities_, std::vector<FaceIdentity>{});
    assign(loadFailure_, std::optional<QString>(result.error()));
    // From here on persist and commitEnrollment refuse, so the empty list on show cannot replace
    // the stored one.
    loaded_ = false;
    assign(isLocked_, false);
  }
}

std::expected<void, FaceStoreError> FaceEnrollmentStore::persist() {
  if (!loaded_) return std::unexpected(FaceStoreError{FaceStoreError::Kind::storeUnreadable, {}});
  return file_.save(identities_.value());
}

std::expected<bool, FaceStoreError> FaceEnrollmentStore::addSample(const QString& name,
                                                                   const std::vector<float>& embedding,
                                                                   const FaceEmbedderInfo& embedder,
                                                                   std::optional<QString> pose,
                                                                   std::optional<float> quality) {
  const QString trimmed = name.trimmed();
  if (trimmed.isEmpty()) return false;
  const QDateTime now = clock_.now();
  FaceSample sample{embedding, std::move(pose), now, quality};
  auto list = identities_.value();
  // Looks for the trimmed name exactly, case and accents included; without a match a new, enabled
  // identity is made with this one sample.
  auto it = std::find_if(list.begin(), list.end(), [&](const FaceIdentity& i) { return i.name == trimmed; });
  if (it == list.end()) {
    list.push_back(FaceIdentity{QUuid::createUuid(), trimmed, {sample}, embedder.modelIdentifier(),
                                embedder.embeddingDimension(), now, true});
  } else {
    // An identity carries one model identifier for all its samples, so a sample from another model
    // replaces the old ones instead of joining them: five samples of the former model give way to
    // one.
    if (it->modelIdentifier != embedder.modelIdentifier())
      it->samples = {sample};
    else
      it->samples.push_back(sample);
    it->modelIdentifier = embedder.modelIdentifier();
    it->embeddingDimension = embedder.embeddingDimension();
  }
  assign(identities_, std::move(list));
  if (auto saved = persist(); !saved) return std::unexpected(saved.error());
  return true;
}

std::expected<std::optional<FaceIdentity>, FaceStoreError> FaceEnrollmentStore::commitEnrollment(
    std::optional<QUuid> replacing, const QString& name, std::vector<FaceSample> samples, const FaceEmbedderInfo& embedder) {
  const QString trimmed = name.trimmed();
  if (trimmed.isEmpty() || samples.empty()) return std::optional<FaceIdentity>();
  if (!loaded_) return std::unexpected(FaceStoreError{FaceStoreError::Kind::storeUnreadable, {}});
  auto copy = identities_.value();
  // An id that is not in the list is treated like no id: a new identity is added. A match keeps
  // its id and its enabled state.
  auto it = replacing ? std::find_if(copy.begin(), copy.end(), [&](const FaceIdentity& i) { return i.id == *replacing; })
                      : copy.end();
  FaceIdentity stored;
  if (it != copy.end()) {
    it->name = trimmed;
    it->samples = std::move(samples);
    it->modelIdentifier = embedder.modelIdentifier();
    it->embeddingDimension = embedder.embeddingDimension();
    // Copied now, because the iterator points into copy, which is moved away below.
    stored = *it;
  } else {
    stored = FaceIdentity{QUuid::createUuid(), trimmed, std::move(samples), embedder.modelIdentifier(),
                          embedder.embeddingDimension(), clock_.now(), true};
    copy.push_back(stored);
  }
  if (auto saved = file_.save(copy); !saved) return std::unexpected(saved.error());
  assign(identities_, std::move(copy));
  return std::optional<FaceIdentity>(stored);
}

bool FaceEnrollmentStore::nameIsTaken(const QString& name, std::optional<QUuid> excluding) const {
  const QString trimmed = name.trimmed();
  if (trimmed.isEmpty()) return false;
  for (const auto& i : identities_.value()) {
    // Lets an identity that is being edited keep its own name.
    if (excluding && i.id == *excluding) continue;
    if (sameNameIgnoringCaseAndAccents(i.name, trimmed)) return true;
  }
  return false;
}

std::expected<void, FaceStoreError> FaceEnrollmentStore::setEnabled(bool enabled, const QUuid& id) {
  auto list = identities_.value();
  auto it = std::find_if(list.begin(), list.end(), [&](const FaceIdentity& i) { return i.id == id; });
  // An unknown id or an unchanged state counts as success and writes nothing.
  if (it == list.end() || it->isEnabled == enabled) return {};
  // Kept for the way back: persist saves the published list, so the change is published before the
  // save is known to work, and observers hear the undo as well.
  const auto before = identities_.value();
  it->isEnabled = enabled;
  assign(identities_, std::move(list));
  if (auto saved = persist(); !saved) {
    assign(identities_, before);
    return std::unexpected(saved.error());
  }
  return {};
}

std::expected<void, FaceStoreError> FaceEnrollmentStore::remove(const FaceIdentity& identity) {
  const auto before = identities_.value();
  auto list = before;
  // Matched by id alone, so an outdated copy of the identity still removes the right entry. An
  // unknown id removes nothing, yet the list is saved again.
  std::erase_if(list, [&](const FaceIdentity& i) { return i.id == identity.id; });
  assign(identities_, std::move(list));
  if (auto saved = persist(); !saved) {
    assign(identities_, before);
    return std::unexpected(saved.error());
  }
  return {};
}

std::expected<void, FaceStoreError> FaceEnrollmentStore::deleteAll() {
  if (auto removed = file_.deleteAll(); !removed) {
    log().error(QStringLiteral("Enrolled faces file could not be removed"));
    return std::unexpected(removed.error());
  }
  assign(identities_, std::vector<FaceIdentity>{});
  assign(loadFailure_, std::optional<QString>());
  // Set even after a failed load: with the file gone there is no stored list left to protect, so
  // writes are allowed again.
  loaded_ = true;
  return {};
}

}  // namespace vizel
