/*
 * Converts one image or movie into a new file in a private folder of its own and returns its path.
 * Images go through Qt, with the libheif programs stepping in for HEIC where Qt cannot read or
 * write it; movies go through ffmpeg, first copying the streams and then re-encoding. The helpers
 * block their thread, so convertAsync() runs the work in the thread pool and posts the result to
 * the main thread. A failed conversion takes its folder with it, and after a success the folder is
 * left for the caller.
 */
#include "Zazur/tray/FileConverter.h"

#include "core/shell/Paths.h"
#include "core/tray/Tray.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QThreadPool>
#include <QUuid>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace zazur {

const QString FileConverter::imageWriteFailedMessage = QStringLiteral("A imagem não pôde ser gravada.");
const QString FileConverter::movieFailedMessage = QStringLiteral("O vídeo não pôde ser convertido.");

QString FileConverter::cannotWriteMessage(const QString& extension) {
  return QStringLiteral("Este Mac não grava imagens em %1.").arg(extension);
}

// Only unsupported has a fixed text; the other kinds carry theirs in message.
QString FileConverter::Failure::description() const {
  switch (kind) {
    case Kind::unsupported: return QStringLiteral("Este arquivo não pode ser convertido.");
    case Kind::failed:
    case Kind::fileSystem: return message;
  }
  return message;
}

QString FileConverter::outputName(const QString& sourceName, ConvertibleFormat format) {
  const QString extension = Tray::pathExtension(sourceName);
  // The extra 1 is the dot: "foto.heic" has 9 characters and a 4-character extension, so left(4)
  // keeps "foto". A name without an extension is kept whole.
  const QString base = extension.isEmpty() ? sourceName : sourceName.left(sourceName.size() - extension.size() - 1);
  return base + QLatin1Char('.') + convertible::fileExtension(format);
}

namespace {

// exitCode means something only when ran is true. errorText holds the start error or the last line
// of the helper's error output, and is empty after a time-out.
struct ProcessResult {
  bool ran = false;  // started and finished in time
  int exitCode = -1;
  QString errorText;
};

// Runs a helper program with an argument list (no shell) and a time-out.
ProcessResult run(const QString& program, const QStringList& arguments, int timeoutMs) {
  // Blocks the calling thread for up to 5 s to start, then timeoutMs, then 2 s more for a killed
  // process to end.
  QProcess process;
  process.setProgram(program);
  process.setArguments(arguments);
  // With the null device as input, a helper that asks a question reads end of file and does not
  // wait.
  process.setStandardInputFile(QProcess::nullDevice());
  process.setProcessChannelMode(QProcess::SeparateChannels);
  process.start();
  if (!process.waitForStarted(5000)) return {false, -1, process.errorString()};
  if (!process.waitForFinished(timeoutMs)) {
    process.kill();
    process.waitForFinished(2000);
    return {false, -1, {}};
  }
  const QString errors = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
  const QStringList lines = errors.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  // A crashed helper counts as not ran, whatever its exit code.
  return {process.exitStatus() == QProcess::NormalExit, process.exitCode(),
          lines.isEmpty() ? QString() : lines.last().trimmed()};
}

// A name with a slash is taken as a path and must be executable; any other name is searched for in
// PATH. An empty result means not found.
QString findTool(const QString& name) {
  if (name.contains(QLatin1Char('/'))) return QFileInfo(name).isExecutable() ? name : QString();
  return QStandardPaths::findExecutable(name);
}

// File names for the helper programs: never read as an option or a protocol.
QString fileArgument(const QString& path) { return QStringLiteral("file:") + QFileInfo(path).absoluteFilePath(); }

// Judged by the extension alone, in any case of letters; the content is not looked at.
bool isHeifName(const QString& path) {
  const QString ext = Tray::pathExtension(QFileInfo(path).fileName()).toLower();
  return ext == QLatin1String("heic") || ext == QLatin1String("heif");
}

}  // namespace

// The new folder for each call lets the output keep the source's base name without meeting an
// earlier result.
FileConverter::Result FileConverter::convert(const QString& source, ConvertibleFormat format, const Tools& tools) {
  const QString root = tools.temporaryRoot.isEmpty() ? Paths::privateTempRoot() : tools.temporaryRoot;
  const QString folder = root + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
  // The root is created first because mkdir() makes only one level. mkdir() also fails if the
  // folder already exists, so an existing one is never reused.
  QDir().mkpath(root);
  if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0)
    return std::unexpected(Failure{Failure::Kind::fileSystem, QString::fromLocal8Bit(std::strerror(errno))});
  const QString destination = folder + QLatin1Char('/') + outputName(QFileInfo(source).fileName(), format);
  const auto converted = convertible::isImageFormat(format) ? convertImage(source, destination, format, tools)
                                                            : convertMovie(source, destination, format, tools);
  if (!converted) {
    // Removes partial output and leftover intermediates as well, so the steps below may return
    // early without cleaning up.
    QDir(folder).removeRecursively();
    return std::unexpected(converted.error());
  }
  return destination;
}

std::expected<void, FileConverter::Failure> FileConverter::convertImage(const QString& source,
                                                                        const QString& destination,
                                                                        ConvertibleFormat format,
                                                                        const Tools& tools) {
  const QString folder = QFileInfo(destination).absolutePath();
  // The first image only; the orientation is applied to the pixels.
  QImageReader reader(source);
  // Has to be set before read(), which is where the orientation is applied.
  reader.setAutoTransform(true);
  QImage image = reader.read();
  // Qt gets the first try even for HEIC, so the external decoder is needed only where no Qt plugin
  // reads the file.
  if (image.isNull() && isHeifName(source)) {
    // Qt reads no HEIC here: the libheif decoder turns it into a PNG first.
    const QString decoder = findTool(tools.heifDecoder);
    const QString decoded = folder + QStringLiteral("/.source.png");
    if (!decoder.isEmpty()) {
      const ProcessResult r = run(decoder, {QFileInfo(source).absoluteFilePath(), decoded}, tools.timeoutMs);
      if (r.ran && r.exitCode == 0) {
        QImageReader decodedReader(decoded);
        image = decodedReader.read();
      }
      // The pixels are in memory by now. Removing the PNG, also after a failed run, leaves only
      // the result in the folder.
      QFile::remove(decoded);
    }
  }
  // A missing decoder and an unreadable file end here alike, as unsupported.
  if (image.isNull()) return std::unexpected(Failure{Failure::Kind::unsupported, {}});

  const QByteArray qtFormat = format == ConvertibleFormat::jpeg  ? QByteArrayLiteral("jpeg")
                              : format == ConvertibleFormat::png ? QByteArrayLiteral("png")
                                                                 : QByteArrayLiteral("heic");
  const QString extension = convertible::fileExtension(format);
  // Which formats can be written depends on the installed Qt plugins, so this is asked at run
  // time.
  if (QImageWriter::supportedImageFormats().contains(qtFormat)) {
    QImageWriter writer(destination, qtFormat);
    writer.setQuality(90);
    if (!writer.write(image)) return std::unexpected(Failure{Failure::Kind::failed, imageWriteFailedMessage});
    return {};
  }
  // Only HEIC has an encoder outside Qt; JPEG and PNG without a Qt writer fail here.
  if (format != ConvertibleFormat::heic)
    return std::unexpected(Failure{Failure::Kind::failed, cannotWriteMessage(extension)});
  // HEIC through the libheif encoder, from a lossless intermediate.
  const QString encoder = findTool(tools.heifEncoder);
  if (encoder.isEmpty()) return std::unexpected(Failure{Failure::Kind::failed, cannotWriteMessage(extension)});
  const QString intermediate = folder + QStringLiteral("/.intermediate.png");
  if (!image.save(intermediate, "png")) return std::unexpected(Failure{Failure::Kind::failed, imageWriteFailedMessage});
  // The quality of 90 matches the one given to Qt's writer above.
  const ProcessResult r =
      run(encoder, {QStringLiteral("-q"), QStringLiteral("90"), QStringLiteral("-o"), destination, intermediate},
          tools.timeoutMs);
  QFile::remove(intermediate);
  // A zero exit code is not enough: the output must exist as a file before its path is handed out.
  if (!r.ran || r.exitCode != 0 || !QFileInfo(destination).isFile())
    return std::unexpected(Failure{Failure::Kind::failed, imageWriteFailedMessage});
  return {};
}

std::expected<void, FileConverter::Failure> FileConverter::convertMovie(const QString& source,
                                                                        const QString& destination,
                                                                        ConvertibleFormat format,
                                                                        const Tools& tools) {
  const QString ffmpeg = findTool(tools.ffmpeg);
  if (ffmpeg.isEmpty()) return std::unexpected(Failure{Failure::Kind::unsupported, {}});
  const QString container = format == ConvertibleFormat::mp4 ? QStringLiteral("mp4") : QStringLiteral("mov");
  // The question mark makes a map optional, so a movie without sound does not fail. Only video and
  // audio are mapped, which leaves subtitle and data streams out. With -n ffmpeg never overwrites,
  // and -nostdin keeps it from waiting for keys.
  const QStringList common = {QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                              QStringLiteral("error"),    QStringLiteral("-n"),           QStringLiteral("-i"),
                              fileArgument(source),       QStringLiteral("-map"),         QStringLiteral("0:v?"),
                              QStringLiteral("-map"),     QStringLiteral("0:a?")};
  // The streams as they are when the new container takes them; otherwise a
  // high-quality re-encode.
  ProcessResult r = run(ffmpeg,
                        common + QStringList{QStringLiteral("-c"), QStringLiteral("copy"), QStringLiteral("-f"),
                                             container, fileArgument(destination)},
                        tools.timeoutMs);
  // An empty file counts as failure even when ffmpeg exits with 0.
  if (r.ran && r.exitCode == 0 && QFileInfo(destination).size() > 0) return {};
  // Needed before the second run, because -n would make ffmpeg stop at a file left by the first.
  QFile::remove(destination);
  // Each run has the full timeoutMs, so a movie can take about twice that in all. The yuv420p
  // pixel format is the one most H.264 players can show.
  r = run(ffmpeg,
          common + QStringList{QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-crf"),
                               QStringLiteral("16"), QStringLiteral("-preset"), QStringLiteral("slow"),
                               QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-c:a"),
                               QStringLiteral("aac"), QStringLiteral("-b:a"), QStringLiteral("256k"),
                               QStringLiteral("-f"), container, fileArgument(destination)},
          tools.timeoutMs);
  if (r.ran && r.exitCode == 0 && QFileInfo(destination).size() > 0) return {};
  QFile::remove(destination);
  // Only the second run's error is reported. After a time-out its text is empty and the fixed
  // message is used.
  return std::unexpected(Failure{Failure::Kind::failed, r.errorText.isEmpty() ? movieFailedMessage : r.errorText});
}

FileConverter::Result FileConverter::convert(const QString& source, ConvertibleFormat format) {
  return convert(source, format, Tools{});
}

void FileConverter::convertAsync(const QString& source, ConvertibleFormat format, QObject* context,
                                 std::function<void(Result)> done) {
  convertAsync(source, format, context, std::move(done), Tools{});
}

// If the context is destroyed meanwhile, the conversion still runs to its end and only done is
// skipped. The context should live in the main thread, where the pointer is tested and done is
// called.
void FileConverter::convertAsync(const QString& source, ConvertibleFormat format, QObject* context,
                                 std::function<void(Result)> done, Tools tools) {
  QPointer<QObject> ctx = context;
  QThreadPool::globalInstance()->start([source, format, ctx, done = std::move(done), tools = std::move(tools)] {
    Result result = convert(source, format, tools);
    // Posted to the application object, which outlasts ordinary contexts, so the check of ctx
    // happens in the main thread and not in the pool.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [ctx, done, result = std::move(result)] {
          if (ctx && done) done(result);
        },
        Qt::QueuedConnection);
  });
}

}  // namespace zazur
