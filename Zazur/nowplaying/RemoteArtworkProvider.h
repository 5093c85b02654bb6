#pragma once
// Downloads the artwork address Spotify's state script reports, only over
// https from Spotify's cover-art host, following only redirects that stay on
// that host, and accepting only a 200 answer of an image type of at most
// 2,000,000 bytes (a larger body is cut off as it arrives). The download
// blocks its caller (the now-playing queue) for at most 5 s; nothing is
// cached and no cookie is kept.

#include "Zazur/nowplaying/NowPlayingSource.h"
#include "core/shell/Log.h"

#include <QList>
#include <QSslCertificate>
#include <QUrl>

namespace zazur {

class RemoteArtworkProvider final : public ArtworkProvider {
 public:
  static constexpr const char* trustedHost = "i.scdn.co";
  static constexpr qint64 maxBytes = 2'000'000;
  static constexpr int timeoutMs = 5'000;

  struct Options {
    QString host = QString::fromLatin1(trustedHost);
    QList<QSslCertificate> extraCertificates;  // trusted in addition to the system's (tests)
    int timeoutMs = RemoteArtworkProvider::timeoutMs;
  };

  RemoteArtworkProvider() : RemoteArtworkProvider(Options{}) {}
  explicit RemoteArtworkProvider(Options options) : options_(std::move(options)) {}

  std::optional<QByteArray> artwork(const std::optional<QString>& artworkReference) override;

  // Scheme exactly "https" and host exactly the trusted host, as written
  // (case-sensitive), without user information.
  bool isTrusted(const QString& url) const;

 private:
  Options options_;
  Logger log_{"Artwork"};
};

}  // namespace zazur
