/*
 * Finds the desktop picture and its scaling in the desktop's own settings. detect() chooses
 * between Plasma's file and the gsettings tool, and its answer is meant for the constructor.
 * current() then reads and parses that source and keeps the result for a short while, and both the
 * URL and the options are taken from it. The parsers work on plain text; only fromPlasma() also
 * looks at the disk, to resolve a package folder.
 */
#include "platform/DesktopSettingsPictures.h"

#include "core/shell/RegularFile.h"
#include "platform/WallpaperSubjectLibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <map>

namespace zazur::platform {

namespace {

// The desktop's own configuration file; far larger is not one.
constexpr qint64 maxConfigBytes = 4 * 1024 * 1024;


// Within this age the last result is reused, so that a series of queries does not start the
// gsettings tool or read the file each time.
constexpr int readAgainMs = 2000;

// As the callers below pair them, scaling 1 goes with stretching and 2 with centring or tiling. 3
// goes with both fitting and filling, which differ only in clipping.
QVariantMap options(int scaling, bool clipping) {
  return {{QString::fromLatin1(desktopImageScalingKey), scaling},
          {QString::fromLatin1(desktopImageAllowClippingKey), clipping}};
}

// A URL or plain path as a local file URL; empty when it names nothing.
QUrl fileURL(const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return {};
  // A bare path needs fromLocalFile(): parsed as a URL it would have no scheme and fail the test
  // below, and a # in a file name would start a fragment.
  const QUrl url = t.startsWith(QLatin1Char('/')) ? QUrl::fromLocalFile(t) : QUrl(t);
  return url.isLocalFile() ? url : QUrl();
}

// The largest image of a wallpaper package (its images named WIDTHxHEIGHT).
QUrl packageImage(const QString& folder) {
  QDir images(folder + QStringLiteral("/contents/images"));
  QString best;
  qint64 bestPixels = -1;
  static const QRegularExpression size(QStringLiteral("^(\\d+)x(\\d+)$"));
  // Sorted by name and compared with a strict greater-than, so of two equal sizes the first name
  // wins.
  for (const QFileInfo& f : images.entryInfoList(QDir::Files, QDir::Name)) {
    const auto m = size.match(f.completeBaseName());
    // 3840x2160 counts 8294400 and beats 1920x1080 with 2073600. Other names count 0, which still
    // beats the starting -1, so a lone oddly named image is used.
    const qint64 pixels = m.hasMatch() ? m.captured(1).toLongLong() * m.captured(2).toLongLong() : 0;
    if (pixels > bestPixels) {
      bestPixels = pixels;
      best = f.absoluteFilePath();
    }
  }
  return best.isEmpty() ? QUrl() : QUrl::fromLocalFile(best);
}

// The variable can hold a list such as "ubuntu:GNOME", so callers search the upper-cased text for
// a name instead of comparing the whole.
QString desktopName() { return qEnvironmentVariable("XDG_CURRENT_DESKTOP").toUpper(); }

QString plasmaFile() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/plasma-org.kde.plasma.desktop-appletsrc");
}

// The GNOME-style schema this desktop keeps its background in.
QString gnomeSchema() {
  const QString d = desktopName();
  // Tested in order: a variable that names several desktops takes the first match here.
  if (d.contains(QLatin1String("CINNAMON"))) return QStringLiteral("org.cinnamon.desktop.background");
  if (d.contains(QLatin1String("MATE"))) return QStringLiteral("org.mate.background");
  if (d.contains(QLatin1String("GNOME")) || d.contains(QLatin1String("UNITY")) ||
      d.contains(QLatin1String("BUDGIE")) || d.contains(QLatin1String("PANTHEON")))
    return QStringLiteral("org.gnome.desktop.background");
  return {};
}

// The tool's output, or none when it fails or takes more than a moment.
std::optional<QString> gsettings(const QStringList& arguments) {
  QProcess p;
  p.start(QStringLiteral("gsettings"), arguments, QIODevice::ReadOnly);
  // Also false when the tool could not be started. The caller is blocked meanwhile, for up to a
  // second plus the 200 ms given to a killed process to end.
  if (!p.waitForFinished(1000)) {
    p.kill();
    p.waitForFinished(200);
    return std::nullopt;
  }
  if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return std::nullopt;
  return QString::fromUtf8(p.readAllStandardOutput());
}

}  // namespace

namespace DesktopPictureSettings {

QString unquote(const QString& value) {
  QString v = value.trimmed();
  // Text without a matching pair of quotes comes back merely trimmed.
  if (v.size() < 2 || (v.front() != QLatin1Char('\'') && v.front() != QLatin1Char('"')) || v.back() != v.front())
    return v;
  QString out;
  for (qsizetype i = 1; i + 1 < v.size(); ++i) {
    // Drops the backslash and keeps the next character as it is: 'it\'s' becomes it's. A backslash
    // directly before the closing quote has nothing to escape and stays.
    if (v[i] == QLatin1Char('\\') && i + 2 < v.size()) ++i;
    out += v[i];
  }
  return out;
}

QVariantMap gnomeOptions(const QString& pictureOption) {
  const QString o = pictureOption.trimmed().toLower();
  if (o == QLatin1String("scaled")) return options(3, false);
  if (o == QLatin1String("stretched")) return options(1, true);
  if (o == QLatin1String("centered") || o == QLatin1String("wallpaper")) return options(2, true);
  return options(3, true);  // zoom, spanned, and what a newer desktop may add
}

std::optional<DesktopPictureSetting> fromGSettings(const QString& listing, bool dark) {
  std::map<QString, QString> values;
  for (const QString& line : listing.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    // "schema key value"
    const QStringList parts = line.trimmed().split(QLatin1Char(' '));
    if (parts.size() < 3) continue;
    // The value may contain spaces, so everything after the key is joined again. Empty parts are
    // kept by the split, so a double space in a file name survives.
    values[parts[1]] = unquote(parts.mid(2).join(QLatin1Char(' ')));
  }
  // A missing key reads as empty text, which is not "none" and ends up as the zoom options.
  const QString option = values[QStringLiteral("picture-options")];
  if (option.trimmed().toLower() == QLatin1String("none")) return std::nullopt;
  QUrl url;
  // Each step is tried only when the one before gave no local file: dark, then light, then the
  // file name key, which may hold a plain path.
  if (dark) url = fileURL(values[QStringLiteral("picture-uri-dark")]);
  if (url.isEmpty()) url = fileURL(values[QStringLiteral("picture-uri")]);
  if (url.isEmpty()) url = fileURL(values[QStringLiteral("picture-filename")]);
  if (url.isEmpty()) return std::nullopt;
  return DesktopPictureSetting{url, gnomeOptions(option)};
}

std::optional<DesktopPictureSetting> fromPlasma(const QString& appletsrc) {
  struct Containment {
    int screen = -1;
    QString image;
    int fillMode = 2;  // Plasma's default: fill, cropping
  };
  // Ordered by containment number, which the choice below relies on.
  std::map<int, Containment> containments;
  static const QRegularExpression header(QStringLiteral("^\\[Containments\\]\\[(\\d+)\\](.*)$"));
  int current = -1;
  bool wallpaperGroup = false, containmentGroup = false;
  for (const QString& raw : appletsrc.split(QLatin1Char('\n'))) {
    const QString line = raw.trimmed();
    if (line.startsWith(QLatin1Char('['))) {
      const auto m = header.match(line);
      // "[Containments][3]" gives 3 with an empty rest, and its wallpaper group gives 3 with the
      // longer rest. Any other subgroup sets neither flag, so keys of the same name in it are
      // ignored. A header outside the containments resets the number to -1.
      current = m.hasMatch() ? m.captured(1).toInt() : -1;
      const QString rest = m.hasMatch() ? m.captured(2) : QString();
      containmentGroup = m.hasMatch() && rest.isEmpty();
      wallpaperGroup = m.hasMatch() && rest == QLatin1String("[Wallpaper][org.kde.image][General]");
      continue;
    }
    if (current < 0) continue;
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq <= 0) continue;
    const QString key = line.left(eq).trimmed(), value = line.mid(eq + 1).trimmed();
    // The two groups of one containment may stand apart in the file; both fill the same entry.
    Containment& c = containments[current];
    if (containmentGroup && key == QLatin1String("lastScreen")) c.screen = value.toInt();
    if (wallpaperGroup && key == QLatin1String("Image")) c.image = value;
    if (wallpaperGroup && key == QLatin1String("FillMode")) c.fillMode = value.toInt();
  }
  const Containment* chosen = nullptr;
  for (const auto& [id, c] : containments) {
    if (c.image.isEmpty()) continue;
    // The lowest number with an image is the fallback, and the first one on screen 0 replaces it.
    // With 1 on screen 1, and 5 and 9 on screen 0, the choice is 5.
    if (!chosen || (c.screen == 0 && chosen->screen != 0)) chosen = &c;
  }
  if (!chosen) return std::nullopt;
  QUrl url = fileURL(chosen->image);
  if (url.isEmpty()) return std::nullopt;
  if (QFileInfo(url.toLocalFile()).isDir()) url = packageImage(url.toLocalFile());
  if (url.isEmpty()) return std::nullopt;
  // Plasma's fill modes: stretch, fit, crop, three tilings, centred.
  QVariantMap o;
  switch (chosen->fillMode) {
    case 0: o = options(1, true); break;
    case 1: o = options(3, false); break;
    case 2: o = options(3, true); break;
    // Tilings and centring share these options, as does any mode number not listed above.
    default: o = options(2, true); break;
  }
  return DesktopPictureSetting{url, o};
}

}  // namespace DesktopPictureSettings

std::optional<DesktopSettingsPictures::Source> DesktopSettingsPictures::detect() {
  if (desktopName().contains(QLatin1String("KDE")) && QFileInfo::exists(plasmaFile())) return Source::plasma;
  const QString schema = gnomeSchema();
  // Having the tool is not enough: listing the keys fails when the schema is not installed.
  if (!schema.isEmpty() && !QStandardPaths::findExecutable(QStringLiteral("gsettings")).isEmpty() &&
      gsettings({QStringLiteral("list-keys"), schema}))
    return Source::gnome;
  return std::nullopt;
}

DesktopSettingsPictures::DesktopSettingsPictures(Source source) : source_(source) {}

const std::optional<DesktopPictureSetting>& DesktopSettingsPictures::current() const {
  // The timer is invalid until first started, so the first call always reads. A result of none is
  // kept just as long as a picture.
  if (read_.isValid() && read_.elapsed() < readAgainMs) return setting_;
  // Started before the reading, so a failed attempt also waits its turn. These members change
  // inside const methods without a lock, so calls must not overlap between threads.
  read_.start();
  if (source_ == Source::plasma) {
    const auto bytes = readRegularFile(plasmaFile(), maxConfigBytes);
    setting_ = bytes ? DesktopPictureSettings::fromPlasma(QString::fromUtf8(*bytes)) : std::nullopt;
    return setting_;
  }
  const QString schema = gnomeSchema();
  const auto listing = gsettings({QStringLiteral("list-recursively"), schema});
  const auto scheme = gsettings({QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"),
                                 QStringLiteral("color-scheme")});
  // When the scheme cannot be read, the light picture is used.
  const bool dark = scheme && scheme->contains(QLatin1String("prefer-dark"));
  setting_ = listing ? DesktopPictureSettings::fromGSettings(*listing, dark) : std::nullopt;
  return setting_;
}

// The screen number is ignored. The URL is copied out, since the next reading overwrites what
// current() refers to.
std::optional<QUrl> DesktopSettingsPictures::desktopImageURL(std::uint32_t) const {
  const auto& s = current();
  return s ? std::optional<QUrl>(s->url) : std::nullopt;
}

QVariantMap DesktopSettingsPictures::desktopImageOptions(std::uint32_t) const {
  const auto& s = current();
  return s ? s->options : QVariantMap();
}

std::optional<QImage> DesktopSettingsPictures::foregroundSubject(const QImage& piece) const {
  return WallpaperSubjectLibrary::find(piece);
}

}  // namespace zazur::platform
