/*
 * Checks the symbol table from three sides: against the glyphs of the installed icon font, against
 * the names written in the source tree, and for names that depend on a value. The first test goes
 * from the registered names to the font, the second from the sources back to the registry. The
 * font test skips when the font is not installed, while the scan reads the source files from disk
 * at run time.
 */
#include "Zazur/notch/design/Symbols.h"

#include <QDirIterator>
#include <QFile>
#include <QFontDatabase>
#include <QRawFont>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace zazur;

namespace {
// The test data directory lies two levels below the root; cleanPath folds the "/../.." away.
QString projectRoot() { return QDir::cleanPath(QStringLiteral(ZAZUR_TEST_DATA_DIR "/../..")); }
}  // namespace

TEST(Symbols, EveryGlyphExistsInTheIconFont) {
  if (!Symbols::isIconFontAvailable()) GTEST_SKIP() << "Material icon font not installed";
  QFont font(Symbols::iconFamily());
  font.setPixelSize(24);
  const QRawFont raw = QRawFont::fromFont(font);
  ASSERT_TRUE(raw.isValid());
  // The codepoints agree with the font's own name table where it ships one.
  QHash<QString, uint> codepoints;
  // An empty path means the stylesheet is not installed. The table then stays empty and the test
  // checks only that the font supports each codepoint.
  const QString css = QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                             QStringLiteral("fonts-material-design-icons-iconfont/scss/_variables.scss"));
  if (QFile f(css); !css.isEmpty() && f.open(QIODevice::ReadOnly)) {
    // A row such as "abc": e001 gives the key abc and 0xe001, or 57345. The digits carry no
    // prefix, hence the explicit base 16.
    static const QRegularExpression row(QStringLiteral("\"([a-z0-9_]+)\": ([0-9a-f]+)"));
    auto it = row.globalMatch(QString::fromUtf8(f.readAll()));
    while (it.hasNext()) {
      const auto m = it.next();
      codepoints.insert(m.captured(1), m.captured(2).toUInt(nullptr, 16));
    }
  }
  for (const QString& name : Symbols::registeredNames()) {
    const auto g = Symbols::glyph(name);
    ASSERT_TRUE(g);
    if (g->codepoint == 0) continue;  // drawn
    EXPECT_TRUE(raw.supportsCharacter(uint(g->codepoint))) << name.toStdString();
    if (!codepoints.isEmpty()) {
      // value() gives 0 for a missing key, and 0 was skipped above, so a material name unknown to
      // the table fails here.
      EXPECT_EQ(codepoints.value(g->material), uint(g->codepoint)) << name.toStdString();
    }
  }
}

// Every symbol name written in the sources must be registered: literals on
// lines that speak of symbols, and literals shaped like symbol names
// ("….fill", "….circle", "….slash") anywhere.
TEST(Symbols, EveryNameUsedInTheCodeIsRegistered) {
  static const QRegularExpression literal(QStringLiteral("\"([^\"\\\\]*)\""));
  // "sun.max.fill" fits; "Sun", "a b" and the empty string do not.
  static const QRegularExpression shape(QStringLiteral("^[a-z][a-z0-9]*(\\.[a-z0-9]+)*$"));
  static const QRegularExpression symbolish(QStringLiteral("\\.(fill|circle|slash)$"));
  QStringList missing;
  int scanned = 0;
  for (const char* dir : {"core", "platform", "Zazur"}) {
    QDirIterator it(projectRoot() + QLatin1Char('/') + QLatin1String(dir), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      QFile f(it.next());
      if (!f.open(QIODevice::ReadOnly)) continue;
      ++scanned;
      int lineNo = 0;
      for (const QByteArray& raw : f.readAll().split('\n')) {
        ++lineNo;
        const QString line = QString::fromUtf8(raw);
        // Include paths and whole-line comments also hold quoted text. A comment behind code on
        // the same line is still scanned.
        if (line.trimmed().startsWith(QLatin1String("//")) || line.trimmed().startsWith(QLatin1Char('#'))) continue;
        const bool speaksOfSymbols = line.contains(QLatin1String("symbol"), Qt::CaseInsensitive);
        auto m = literal.globalMatch(line);
        while (m.hasNext()) {
          const QString s = m.next().captured(1);
          if (!shape.match(s).hasMatch()) continue;
          if (s == QLatin1String("symbol") || s == QLatin1String("symbols")) continue;
          // "mic.fill" is checked on any scanned line, "mic" only where the line mentions symbols.
          if (!speaksOfSymbols && !symbolish.match(s).hasMatch()) continue;
          if (!Symbols::isRegistered(s))
            missing << QStringLiteral("%1:%2 \"%3\"").arg(f.fileName().section(QLatin1Char('/'), -3)).arg(lineNo).arg(s);
        }
      }
    }
  }
  // With a wrong root no file would be found and the list of missing names would be empty, so the
  // count guards against passing on nothing.
  EXPECT_GT(scanned, 10);
  EXPECT_TRUE(missing.isEmpty()) << "Register these symbol names in Zazur/notch/design/Symbols.cpp:\n"
                                 << missing.join(QLatin1Char('\n')).toStdString();
}

TEST(Symbols, VariableValueChoosesTheSpeakerWaves) {
  // One value for each step: 0.1 drops the waves, 0.5 gives two, 0.9 keeps three. A name without
  // waves, like the sun below, ignores the value.
  EXPECT_EQ(Symbols::resolvedName(QStringLiteral("speaker.wave.3.fill"), 0.1), QStringLiteral("speaker.fill"));
  EXPECT_EQ(Symbols::resolvedName(QStringLiteral("speaker.wave.3.fill"), 0.5), QStringLiteral("speaker.wave.2.fill"));
  EXPECT_EQ(Symbols::resolvedName(QStringLiteral("speaker.wave.3.fill"), 0.9), QStringLiteral("speaker.wave.3.fill"));
  EXPECT_EQ(Symbols::resolvedName(QStringLiteral("sun.max.fill"), 0.1), QStringLiteral("sun.max.fill"));
}
