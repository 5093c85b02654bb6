#pragma once
// Makes a converted copy of a tray image or movie in a fresh private
// temporary folder of its own and returns the copy's path; the caller moves
// the copy away and removes that folder. Images are re-encoded with Qt's
// image I/O (HEIC through the libheif tools); movies are re-exported by
// ffmpeg run as a child process. Blocking: never call it on the main thread;
// convertAsync() runs it on a worker and answers on the main thread.

#include "core/tray/ConvertibleFormat.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <expected>
#include <functional>

namespace zazur {

class FileConverter {
 public:
  struct Failure {
    enum class Kind {
      failed,       // the converted file could not be written (message says why)
      unsupported,  // the source cannot be read as an image, or the movie cannot be exported
      fileSystem,   // the temporary folder could not be made
    };
    Kind kind = Kind::failed;
    QString message;  // Portuguese for failed; the system's text for fileSystem
    QString description() const;
    bool operator==(const Failure&) const = default;
  };
  using Result = std::expected<QString, Failure>;

  // Where the helper programs are looked up and how long one may run.
  struct Tools {
    QString ffmpeg = QStringLiteral("ffmpeg");
    QString heifEncoder = QStringLiteral("heif-enc");
    QString heifDecoder = QStringLiteral("heif-convert");
    int timeoutMs = 10 * 60 * 1000;
    // The root of the temporary folders; the private temporary root when empty.
    QString temporaryRoot;
  };

  static Result convert(const QString& source, ConvertibleFormat format, const Tools& tools);
  static Result convert(const QString& source, ConvertibleFormat format);
  // Runs convert() on a worker thread; `done` runs on the main thread unless
  // `context` is gone by then.
  static void convertAsync(const QString& source, ConvertibleFormat format, QObject* context,
                           std::function<void(Result)> done);
  static void convertAsync(const QString& source, ConvertibleFormat format, QObject* context,
                           std::function<void(Result)> done, Tools tools);

  // The output name: the source's name without its extension, with the
  // format's extension ("photo 2.png" → "photo 2.jpg").
  static QString outputName(const QString& sourceName, ConvertibleFormat format);

  static QString cannotWriteMessage(const QString& extension);  // "Este Mac não grava imagens em heic."
  static const QString imageWriteFailedMessage;                 // "A imagem não pôde ser gravada."
  static const QString movieFailedMessage;                      // "O vídeo não pôde ser convertido."

 private:
  static std::expected<void, Failure> convertImage(const QString& source, const QString& destination,
                                                   ConvertibleFormat format, const Tools& tools);
  static std::expected<void, Failure> convertMovie(const QString& source, const QString& destination,
                                                   ConvertibleFormat format, const Tools& tools);
};

}  // namespace zazur
