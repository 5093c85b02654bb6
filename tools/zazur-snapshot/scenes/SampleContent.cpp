/*
 * Makes repeatable sample data for the scenes: a weather reading shaped by options, and a tray
 * folder with real files on disk. Both take the current time from the caller, so their dates
 * follow the scene's clock. The tray function creates each file first and writes the index at the
 * end, from the same list of items.
 */
#include "SampleContent.h"

#include "Zazur/tray/TrayStore.h"
#include "core/shell/Json.h"
#include "core/tray/Tray.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QUuid>

namespace zazur::snapshot {

WeatherSnapshot sampleWeather(const SceneOptions& o, const QDateTime& now) {
  WeatherSnapshot w;
  w.temperature = o.number(QStringLiteral("temp"), 23.4);
  w.high = 27;
  w.low = 16;
  w.condition = fromRaw<WeatherCondition>(o.string(QStringLiteral("condition"), QStringLiteral("partlyCloudy")))
                    .value_or(WeatherCondition::partlyCloudy);
  w.isDay = !o.flag(QStringLiteral("night"));
  // The text "none" leaves the location name unset.
  if (o.string(QStringLiteral("place"), QStringLiteral("São Paulo")) != QLatin1String("none"))
    w.locationName = o.string(QStringLiteral("place"), QStringLiteral("São Paulo"));
  if (!o.flag(QStringLiteral("noExtras"))) {
    w.uvIndex = 6;
    w.windSpeed = 14;
    w.windToday = {4, 5, 6, 5, 7, 9, 12, 14, 16, 15, 13, 11, 10, 9, 8, 8, 7, 6, 6, 5, 5, 4, 4, 3};
    w.windNowIndex = 9;
  }
  const int hours = int(o.number(QStringLiteral("hours"), 6));
  const WeatherCondition codes[] = {WeatherCondition::partlyCloudy, WeatherCondition::cloudy, WeatherCondition::rain,
                                    WeatherCondition::thunderstorm, WeatherCondition::rain, WeatherCondition::clear};
  const int rain[] = {10, 20, 60, 85, 40, 0};
  // Capped at six, the length of both tables; hours=9 still gives six entries. For i = 2 the entry
  // lies three hours ahead with 21 degrees, rain and 60.
  for (int i = 0; i < hours && i < 6; ++i)
    w.hourly.push_back({now.addSecs(3600 * (i + 1)), 23.0 - i, codes[i], i < 4, rain[i]});
  return w;
}

void fillSampleTray(const QString& tray, int count, const QDateTime& now) {
  QDir().mkpath(tray);
  const QStringList names = {"Praia.png", "Relatório trimestral de vendas 2025.pdf", "Fotos", "clip.mov",
                             "notas.txt", "capa.jpg"};
  std::vector<TrayItem> items;
  for (int i = 0; i < count; ++i) {
    const QString name = names[i % names.size()] ;
    // Names repeat after six items, so later ones get their index in front to keep files apart:
    // item 6 shows as "Praia.png" but is stored as "6 Praia.png".
    const QString stored = i < names.size() ? name : QStringLiteral("%1 %2").arg(i).arg(name);
    const QString path = tray + QLatin1Char('/') + stored;
    TrayItemKind kind = TrayStore::kind(path);
    // The kind was asked for before anything existed at the path, so the folder's kind is set by
    // hand.
    if (name == "Fotos") {
      QDir().mkpath(path);
      kind = TrayItemKind::folder;
    } else if (kind == TrayItemKind::image) {
      QImage img(96, 64, QImage::Format_RGB32);
      img.fill(i % 2 ? QColor(240, 160, 60) : QColor(60, 150, 220));
      img.save(path);
    } else {
      QFile f(path);
      (void)f.open(QIODevice::WriteOnly);
    }
    // The size is invented, 1000 for the first item and 2000 for the second, and does not match
    // the file. The ids are new on each run.
    items.push_back({QUuid::createUuid(), name, stored, 1000 * (i + 1), now.addSecs(i), kind});
  }
  (void)writeFileAtomically(tray + "/index.json", Tray::encodeIndex(items));
}

}  // namespace zazur::snapshot
