/*
 * Writes the enrolled faces to one encrypted file and deletes it. Saving encodes the identities to
 * JSON, has SecureCredentialManager seal that for the faces purpose, and replaces the file
 * atomically, so it needs an unlocked session; deleting needs no key. Neither keeps state beyond
 * the path and a reference to the manager, which must outlive the store.
 */
#include "VizelFaceID/credentials/SecureFaceStore.h"

#include "core/shell/Json.h"
#include "core/shell/Paths.h"

#include <QFile>
#include <QFileInfo>

#include <openssl/crypto.h>

namespace vizel {

QString FaceStoreError::description() const {
  switch (kind) {
    case Kind::sessionLocked:
      return QStringLiteral("A sessão está travada. Autentique-se com a sua senha para acessar os rostos cadastrados.");
    case Kind::storeUnreadable:
      return QStringLiteral(
          "Não foi possível ler os rostos cadastrados, então nada foi salvo. Salvar agora apagaria esses rostos.");
    case Kind::removing:
      return QStringLiteral("Não foi possível apagar o arquivo dos rostos cadastrados: %1").arg(detail);
    // These three kinds carry a complete message in detail, whereas `removing` holds just the
    // system's error text and wraps it.
    case Kind::encoding:
    case Kind::sealing:
    case Kind::writing:
      return detail;
  }
  return {};
}

// Also creates the private folder, so asking for the path touches the disk.
QString SecureFaceStore::defaultFilePath() {
  const QString folder = zazur::Paths::applicationSupport() + QStringLiteral("/FaceID");
  zazur::Paths::ensurePrivateFolder(folder);
  return folder + QStringLiteral("/face-identities.enc");
}

SecureFaceStore::SecureFaceStore(SecureCredentialManager& credentials, QString filePath)
    : credentials_(credentials), filePath_(std::move(filePath)) {}

std::expected<void, FaceStoreError> SecureFaceStore::save(const std::vector<FaceIdentity>& identities) {
  // Checked first so that no face data is encoded in the clear while the session is locked.
  if (!credentials_.isSessionKeyCached()) return std::unexpected(FaceStoreError{FaceStoreError::Kind::sessionLocked, {}});
  const QFileInfo existing(filePath_);
  // isSymLink() is tested separately because exists() follows links and reports a dangling one as
  // absent.
  if (existing.isSymLink() || (existing.exists() && !existing.isFile()))
    return std::unexpected(FaceStoreError{
        FaceStoreError::Kind::writing,
        QStringLiteral("Não foi possível gravar os rostos cadastrados: no lugar do arquivo há um link ou algo que não "
                       "é um arquivo comum, e ele não foi tocado.")});
  auto json = FaceIdentityCodec::encode(identities);
  if (!json) return std::unexpected(FaceStoreError{FaceStoreError::Kind::encoding, json.error()});
  auto box = credentials_.encrypt(SealPurpose::faces, *json);
  // Wiped before the result is examined, so the plain JSON is cleared when sealing fails too.
  OPENSSL_cleanse(json->data(), std::size_t(json->size()));
  if (!box) {
    // The session can lock between the first check and the sealing; both cases give the caller the
    // same error.
    if (box.error() == SecureCredentialError::sessionLocked)
      return std::unexpected(FaceStoreError{FaceStoreError::Kind::sessionLocked, {}});
    return std::unexpected(FaceStoreError{FaceStoreError::Kind::sealing, description(box.error())});
  }
  zazur::Paths::ensurePrivateFolder(QFileInfo(filePath_).absolutePath());
  // A value here is an error message, so a true condition means the write failed.
  if (auto error = zazur::writeFileAtomically(filePath_, *box, /*privateFile=*/true))
    return std::unexpected(FaceStoreError{FaceStoreError::Kind::writing,
                                          QStringLiteral("Não foi possível gravar os rostos cadastrados: %1").arg(*error)});
  return {};
}

std::expected<void, FaceStoreError> SecureFaceStore::deleteAll() {
  QFile file(filePath_);
  // A missing file counts as deleted. A dangling link looks missing to exists(), so the second
  // test sends it on to remove(), which takes away the link itself.
  if (!QFileInfo::exists(filePath_) && !QFileInfo(filePath_).isSymLink()) return {};
  if (file.remove()) return {};
  return std::unexpected(FaceStoreError{FaceStoreError::Kind::removing, file.errorString()});
}

}  // namespace vizel
