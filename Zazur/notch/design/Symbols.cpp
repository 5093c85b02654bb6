/*
 * Turns symbol names into drawings, mostly single glyphs of an icon font and, for a few weather
 * symbols, a cloud glyph combined with another glyph or with lines. paint() first lets
 * resolvedName() adjust the name to a value, then looks it up in a hash built from the fixed rows,
 * and picks the glyph, the composed drawing or a question mark. paintReplacing() calls paint()
 * twice to cross-fade two symbols. Fonts are kept by pixel size and glyphs in a TextCache, both
 * shared by all calls.
 */
#include "Zazur/notch/design/Symbols.h"

#include "Zazur/notch/design/TextCache.h"

#include "core/shell/Log.h"
#include "Zazur/notch/design/Design.h"

#include <QFontDatabase>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QSet>

#include <array>

namespace zazur::Symbols {

namespace {

// One symbol's entry. A `codepoint` of 0 sends paint() to paintDrawn(), so such a name needs a
// branch there too; unless it matches the sun or moon test it comes out as a cloud with drops.
struct Row {
  const char* name;
  const char* material;
  char32_t codepoint;
  QRgb multicolor;  // 0: foreground
};

constexpr QRgb kSun = 0xFFFFD60A;
constexpr QRgb kCloud = 0xFFFFFFFF;
constexpr QRgb kMoon = 0xFFE6E6F0;

// System symbol → Material glyph. Rows with an empty Material name are
// drawn by paintDrawn().
constexpr Row kRows[] = {
    // Volume and brightness
    {"speaker.slash.fill", "volume_off", 0xe04f, 0},
    {"speaker.fill", "volume_mute", 0xe04e, 0},
    {"speaker.wave.2", "volume_down", 0xe04d, 0},
    {"speaker.wave.2.fill", "volume_down", 0xe04d, 0},
    {"speaker.wave.3.fill", "volume_up", 0xe050, 0},
    {"sun.min.fill", "brightness_low", 0xe1ad, 0},
    {"sun.max.fill", "wb_sunny", 0xe430, kSun},
    // Battery and power
    {"battery.0percent", "battery_alert", 0xe19c, 0},
    {"battery.25percent", "battery_2_bar", 0xebe0, 0},
    {"battery.50percent", "battery_4_bar", 0xebe2, 0},
    {"battery.75percent", "battery_6_bar", 0xebd2, 0},
    {"battery.100percent", "battery_full", 0xe1a4, 0},
    {"battery.100percent.bolt", "battery_charging_full", 0xe1a3, 0},
    {"bolt.fill", "bolt", 0xea0b, 0},
    // Focus
    {"moon", "bedtime", 0xef44, 0},
    {"moon.fill", "dark_mode", 0xe51c, 0},
    {"moon.stars.fill", "nights_stay", 0xea46, kMoon},
    // Headphones and peripherals
    {"airpods", "earbuds", 0xf003, 0},
    {"airpods.gen3", "earbuds", 0xf003, 0},
    {"airpods.gen4", "earbuds", 0xf003, 0},
    {"airpodspro", "earbuds", 0xf003, 0},
    {"airpodsmax", "headphones", 0xf01f, 0},
    {"beats.headphones", "headphones", 0xf01f, 0},
    {"headphones", "headphones", 0xf01f, 0},
    {"magicmouse.fill", "mouse", 0xe323, 0},
    {"keyboard.fill", "keyboard", 0xe312, 0},
    {"rectangle.and.hand.point.up.left.fill", "touch_app", 0xe913, 0},
    {"person.fill", "person", 0xe7fd, 0},
    {"waveform.badge.minus", "noise_control_off", 0xebf3, 0},
    {"person.wave.2.fill", "hearing", 0xe023, 0},
    {"circle.lefthalf.filled", "contrast", 0xeb37, 0},
    {"ear.badge.waveform", "hearing", 0xe023, 0},
    {"hifispeaker.fill", "speaker", 0xe32d, 0},
    {"homepod.fill", "speaker", 0xe32d, 0},
    {"homepodmini.fill", "speaker", 0xe32d, 0},
    {"appletv.fill", "tv", 0xe333, 0},
    {"tv", "tv", 0xe333, 0},
    {"laptopcomputer", "laptop", 0xe31e, 0},
    {"airplayaudio", "airplay", 0xe055, 0},
    // Phone link and tray
    {"iphone.and.arrow.forward", "send_to_mobile", 0xf05c, 0},
    {"iphone.and.arrow.left.and.arrow.right", "mobile_friendly", 0xe200, 0},
    {"iphone.slash", "mobile_off", 0xe201, 0},
    {"doc.fill", "description", 0xe873, 0},
    {"tray.and.arrow.down", "move_to_inbox", 0xe168, 0},
    {"folder.fill", "folder", 0xe2c7, 0},
    {"film.fill", "movie", 0xe02c, 0},
    {"photo.fill", "image", 0xe3f4, 0},
    {"transform.scale", "aspect_ratio", 0xe85b, 0},
    // Lock and update
    {"lock.fill", "lock", 0xe897, 0},
    {"lock.open.fill", "lock_open", 0xe898, 0},
    {"lock.laptopcomputer", "laptop_mac", 0xe320, 0},
    {"arrow.down.circle.fill", "download_for_offline", 0xf000, 0},
    {"arrow.up.circle", "arrow_circle_up", 0xf182, 0},
    {"arrow.clockwise", "refresh", 0xe5d5, 0},
    {"arrow.trianglehead.clockwise.rotate.90", "autorenew", 0xe863, 0},
    {"arrow.up.arrow.down", "swap_vert", 0xe8d5, 0},
    // Player
    {"play.fill", "play_arrow", 0xe037, 0},
    {"pause.fill", "pause", 0xe034, 0},
    {"pause.circle.fill", "pause_circle", 0xe1a2, 0},
    {"forward.fill", "fast_forward", 0xe01f, 0},
    {"backward.fill", "fast_rewind", 0xe020, 0},
    {"music.note", "music_note", 0xe405, 0},
    {"shuffle", "shuffle", 0xe043, 0},
    {"arrow.up.forward.app", "open_in_new", 0xe89e, 0},
    {"heart", "favorite_border", 0xe87e, 0},
    {"heart.fill", "favorite", 0xe87d, 0},
    {"quote.bubble", "chat_bubble_outline", 0xe0cb, 0},
    {"quote.bubble.fill", "chat_bubble", 0xe0ca, 0},
    {"video.fill", "videocam", 0xe04b, 0},
    {"waveform", "graphic_eq", 0xe1b8, 0},
    // Weather
    {"cloud.fill", "cloud", 0xe2bd, kCloud},
    {"cloud.sun", "", 0, kCloud},
    {"cloud.sun.fill", "", 0, kCloud},
    {"cloud.moon.fill", "", 0, kCloud},
    {"cloud.fog.fill", "foggy", 0xe818, kCloud},
    {"cloud.drizzle.fill", "", 0, kCloud},
    {"cloud.rain.fill", "", 0, kCloud},
    {"cloud.snow.fill", "cloudy_snowing", 0xe810, kCloud},
    {"cloud.bolt.rain.fill", "thunderstorm", 0xebdb, kCloud},
    {"questionmark.circle", "help_outline", 0xe8fd, 0},
    // General
    {"checkmark.circle.fill", "check_circle", 0xe86c, 0},
    {"exclamationmark.circle.fill", "error", 0xe000, 0},
    {"exclamationmark.triangle.fill", "warning", 0xe002, 0},
    {"info.circle.fill", "info", 0xe88e, 0},
    {"gearshape.fill", "settings", 0xe8b8, 0},
    {"gearshape", "settings", 0xe8b8, 0},
    {"display", "desktop_windows", 0xe30c, 0},
    {"faceid", "face", 0xe87c, 0},
    {"slider.vertical.3", "tune", 0xe429, 0},
    {"gauge.with.dots.needle.33percent", "speed", 0xe9e4, 0},
    {"cursorarrow.motionlines", "ads_click", 0xe762, 0},
    {"person.crop.circle.fill", "account_circle", 0xe853, 0},
    {"location.fill", "near_me", 0xe569, 0},
    {"location.slash", "location_off", 0xe0c7, 0},
    {"chevron.up", "expand_less", 0xe5ce, 0},
    {"chevron.up.2", "keyboard_double_arrow_up", 0xeacf, 0},
    {"chevron.up.chevron.down", "unfold_more", 0xe5d7, 0},
    {"sparkle", "auto_awesome", 0xe65f, 0},
    {"sparkles", "auto_awesome", 0xe65f, 0},
    // Onboarding permissions and gestures
    {"accessibility", "accessibility", 0xe84e, 0},
    {"location", "near_me", 0xe569, 0},
    {"hand.draw", "swipe", 0xe9ec, 0},
    {"xmark", "close", 0xe5cd, 0},
    {"plus", "add", 0xe145, 0},
    {"trash", "delete_outline", 0xe92e, 0},
};

// Built on first use. The values point into kRows, which lives as long as the program, and an
// unknown name looks up as null. Should a name stand in two rows, the later one would win here,
// while registeredNames() would list both.
const QHash<QString, const Row*>& table() {
  static const QHash<QString, const Row*> t = [] {
    QHash<QString, const Row*> h;
    for (const Row& r : kRows) h.insert(QString::fromLatin1(r.name), &r);
    return h;
  }();
  return t;
}

const Logger& log() {
  static const Logger logger("Symbols");
  return logger;
}

QString glyphText(char32_t cp) { return QString::fromUcs4(&cp, 1); }

QFont iconFont(double px) {
  // Fonts and glyphs of each size are resolved and shaped once, on the GUI
  // thread: symbols are drawn in every frame of every view.
  static auto& fonts = *new QHash<int, QFont>;  // kept to the end, past the application
  // Whole pixels are the key, so nearby sizes share a font: 20.8 becomes 21. At least 1, because
  // Qt rejects a pixel size of 0 or less.
  const int size = std::max(1, int(std::lround(px)));
  const bool cached = TextCache::isUsable();
  // When TextCache is not usable the font is neither taken from the hash nor stored in it, but
  // built anew for the call.
  if (auto it = fonts.constFind(size); cached && it != fonts.constEnd()) return *it;
  QFont f(iconFamily());
  f.setPixelSize(size);
  f.setHintingPreference(QFont::PreferNoHinting);
  if (cached) fonts.insert(size, f);
  return f;
}

// `px` sets the glyph's size and `box` just its place, by centring; a larger glyph is not shrunk
// to fit the box.
void drawGlyph(QPainter& p, const QRectF& box, char32_t cp, const QColor& color, double px) {
  static auto& glyphs = *new TextCache;
  glyphs.draw(p, box, Qt::AlignCenter, glyphText(cp), iconFont(px), color);
}

// Drawn weather symbols: a cloud glyph with a sun, a moon or drops.
void paintDrawn(QPainter& p, const QRectF& box, const QString& name, const Style& style, double px) {
  // The pen set for the drops is not put back here; paint() saves and restores the painter around
  // this call.
  const QColor fg = style.color;
  const QColor cloud = style.multicolor ? QColor(kCloud) : fg;
  const QPointF c = box.center();
  // The prefix covers both cloud.sun and cloud.sun.fill, which therefore look the same.
  if (name.startsWith(QLatin1String("cloud.sun")) || name == QLatin1String("cloud.moon.fill")) {
    const bool moon = name == QLatin1String("cloud.moon.fill");
    const QColor accent = style.multicolor ? QColor(moon ? kMoon : kSun) : fg;
    // The accent sits up and left of the centre. With `px` 20 and the centre at (50, 50), this box
    // starts at (39, 37.6), is 16 wide and centres its glyph on (47, 45.6).
    const QRectF small(c.x() - px * 0.55, c.y() - px * 0.62, px * 0.8, px * 0.8);
    drawGlyph(p, small, moon ? 0xe51c : 0xe430, accent, px * 0.72);
    // Drawn after the accent so that the cloud covers its lower right part. For the same `px` of
    // 20 this box is centred on (51.6, 52.4), down and right of the sun or moon.
    const QRectF big(c.x() - px * 0.42, c.y() - px * 0.38, px * 1.0, px * 1.0);
    drawGlyph(p, big, 0xe2bd, cloud, px * 0.88);
    return;
  }
  // Rain and drizzle: the cloud above, slanted drops below.
  const QRectF top(c.x() - px / 2, c.y() - px * 0.62, px, px);
  drawGlyph(p, top, 0xe2bd, cloud, px * 0.9);
  const bool drizzle = name == QLatin1String("cloud.drizzle.fill");
  QColor drop = style.multicolor ? QColor(0xFF64D2FF) : fg;
  // The width follows the symbol's size but stays at 1 or more, so that drops remain visible in
  // small symbols: 1.8 at `px` 20, 1 at `px` 10.
  QPen pen(drop, std::max(1.0, px * 0.09), Qt::SolidLine, Qt::RoundCap);
  p.setPen(pen);
  const int count = 3;
  for (int i = 0; i < count; ++i) {
    const double x = c.x() - px * 0.26 + i * px * 0.26;
    const double y = c.y() + px * 0.16;
    // Drizzle differs from rain in this length alone. At `px` 20 a rain drop falls 5.2 and leans
    // 1.82 to the left, a drizzle drop falls 2.4, and the three start 5.2 apart around the centre.
    const double len = drizzle ? px * 0.12 : px * 0.26;
    p.drawLine(QPointF(x, y), QPointF(x - len * 0.35, y + len));
  }
}

}  // namespace

bool isRegistered(const QString& name) { return table().contains(name); }

// Symbols composed by paintDrawn() are returned too, with codepoint 0 and an empty Material name,
// so a caller must check before drawing the codepoint as text. An invalid colour means the symbol
// takes the foreground colour.
std::optional<Glyph> glyph(const QString& name) {
  const Row* r = table().value(name);
  if (!r) return std::nullopt;
  return Glyph{QString::fromLatin1(r->name), QString::fromLatin1(r->material), r->codepoint,
               r->multicolor ? QColor::fromRgba(r->multicolor) : QColor()};
}

QStringList registeredNames() {
  QStringList out;
  for (const Row& r : kRows) out << QString::fromLatin1(r.name);
  return out;
}

QString iconFamily() { return QStringLiteral("Material Icons"); }

bool isIconFontAvailable() {
  // Asked once and remembered, so an icon font loaded by the application must be registered before
  // the first call; later changes are not seen.
  static const bool available = QFontDatabase::families().contains(iconFamily());
  return available;
}

// Only speaker.wave.3.fill reacts to the value; other names come back as they are. 0.2 gives
// speaker.fill, 0.5 gives speaker.wave.2.fill, and 2/3 or more keeps the three waves. The names
// returned must have rows of their own, as paint() looks up the result.
QString resolvedName(const QString& name, std::optional<double> v) {
  if (!v) return name;
  if (name == QLatin1String("speaker.wave.3.fill")) {
    if (*v < 1.0 / 3) return QStringLiteral("speaker.fill");
    if (*v < 2.0 / 3) return QStringLiteral("speaker.wave.2.fill");
  }
  return name;
}

// The glyph's pixel size for a point size: 16 gives 20.8, which iconFont() rounds to 21.
double side(double pointSize) { return pointSize * 1.3; }

// The old symbol shrinks to 0.6 as it fades out while the new one grows from 0.6 to full size as
// it fades in. At `u` 0.25 the old is drawn at scale 0.9 and opacity 0.75, the new at 0.7 and
// 0.25.
void paintReplacing(QPainter& painter, const QRectF& box, const QString& from, const QString& to, const Style& style,
                    double u) {
  u = std::clamp(u, 0.0, 1.0);
  auto scaled = [&](const QString& name, double scale, double opacity) {
    // An empty name stands for no symbol, which lets one appear or vanish alone; without this test
    // paint() would draw a question mark. At either end of the transition the invisible symbol is
    // skipped as well.
    if (name.isEmpty() || opacity <= 0) return;
    painter.save();
    // Multiplied rather than set, so that a fade already applied by the caller still counts.
    painter.setOpacity(painter.opacity() * opacity);
    // Moving the centre to the origin and back makes the symbol scale about its middle instead of
    // drifting from the painter's origin.
    painter.translate(box.center());
    painter.scale(scale, scale);
    painter.translate(-box.center());
    paint(painter, box, name, style);
    painter.restore();
  };
  scaled(from, 1 - 0.4 * u, 1 - u);
  scaled(to, 0.6 + 0.4 * u, u);
}

void paint(QPainter& painter, const QRectF& box, const QString& requested, const Style& style) {
  const QString name = resolvedName(requested, style.variableValue);
  const Row* row = table().value(name);
  const double px = side(style.pointSize);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  if (!row) {
    // Painting repeats in every frame, so each unknown name is logged once per process instead of
    // flooding the log.
    static QSet<QString> reported;
    if (!reported.contains(name)) {
      reported.insert(name);
      log().error(QStringLiteral("Unregistered symbol %1").arg(name));
    }
    // The question mark uses the text font at the plain point size, not the icon font at `px`, and
    // makes a missing row visible on screen.
    painter.setFont(Design::font(style.pointSize, Design::Weight::bold));
    painter.setPen(style.color);
    painter.drawText(box, Qt::AlignCenter, QStringLiteral("?"));
  } else if (row->codepoint == 0) {
    paintDrawn(painter, box, name, style, px);
  } else {
    // The row's own colour needs both the style's consent and a nonzero entry; otherwise the
    // style's colour applies, as for speaker.fill in a multicolour style.
    const QColor color = style.multicolor && row->multicolor ? QColor::fromRgba(row->multicolor) : style.color;
    drawGlyph(painter, box, row->codepoint, color, px);
  }
  painter.restore();
}

}  // namespace zazur::Symbols
