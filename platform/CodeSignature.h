#pragma once
// The application's own code signature, checked before the media adapter
// runs. A bundle is signed by the manifest "_CodeSignature/CodeResources.json"
// at its root: {"files": {"relative/path": "<sha-256 hex>", ...}}. Validity
// means: the manifest exists and parses; every listed file exists, is a
// regular file and has its digest; every file under the sealed folders
// ("Resources", "PrivateFrameworks") is listed (nothing added); no symbolic
// links there; and neither the files, the manifest nor the folders that hold
// them can be written by group or others. Nothing passes by default.

#include <QByteArray>
#include <QString>

namespace zazur::platform {

struct CodeSignature {
  // Status codes, as the platform's code-signing errors.
  static constexpr int valid = 0;
  static constexpr int unsigned_ = -67062;          // no manifest
  static constexpr int signatureFailed = -67061;    // manifest unreadable
  static constexpr int resourceModified = -67054;   // a digest differs or a file is missing
  static constexpr int resourceAdded = -67030;      // an unlisted file or a link
  static constexpr int writableResource = -67055;   // writable by group or others

  // Whether a static code object can be made for the bundle at all (its
  // folder exists).
  static bool canCreateStaticCode(const QString& bundleRoot);
  // 0 when valid, else one of the codes above.
  static int checkValidity(const QString& bundleRoot);
  // Seals the bundle: writes the manifest over the sealed folders (build and
  // test tooling).
  static bool writeManifest(const QString& bundleRoot);

  static QString manifestPath(const QString& bundleRoot);
  static QByteArray sha256Hex(const QString& path);
};

}  // namespace zazur::platform
