// Place names from the installed table of populated places: real positions
// get the nearest town's name, the open sea none; the table is read off the
// GUI thread on the first request, and an altered table names nothing.

#include "platform/PlaceNamesGeocoder.h"

#include "support/TempHome.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zazur;
using namespace zazur::platform;

namespace {

const PlaceNamesGeocoder::Table& installedTable() {
  static const auto table =
      PlaceNamesGeocoder::Table::read(PlaceNamesGeocoder::installedPath(), PlaceNamesGeocoder::pinnedSha256());
  return *table;
}

bool tableInstalled() {
  return PlaceNamesGeocoder::Table::read(PlaceNamesGeocoder::installedPath(), PlaceNamesGeocoder::pinnedSha256())
      .has_value();
}

}  // namespace

TEST(PlaceNamesGeocoder, NamesTheNearestTownAndNothingAtSea) {
  ASSERT_TRUE(tableInstalled()) << "place names missing: run scripts/fetch-place-names";
  EXPECT_GT(installedTable().size(), 100000u);
  struct Case {
    const char* where;
    Coordinate position;
    std::optional<QString> name;
  };
  const Case cases[] = {
      {"São Paulo, Sé", {-23.5475, -46.6361}, QStringLiteral("São Paulo")},
      {"Lisbon, Baixa", {38.7110, -9.1370}, QStringLiteral("Lisbon")},
      {"Sagres, a small town", {37.0090, -8.9400}, QStringLiteral("Sagres")},
      {"mid-Atlantic", {0.0, -30.0}, std::nullopt},
      {"South Pole", {-90.0, 0.0}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto name = installedTable().nameNear(c.position, PlaceNamesGeocoder::defaultReachKm);
    EXPECT_EQ(name, c.name) << c.where;
  }
}

TEST(PlaceNamesGeocoder, AnswersLaterOnTheGuiThreadAndAnAlteredTableNamesNothing) {
  ASSERT_TRUE(tableInstalled()) << "place names missing: run scripts/fetch-place-names";
  PlaceNamesGeocoder geocoder;
  std::vector<std::optional<QString>> answers;
  geocoder.reverseGeocode({-23.55, -46.63}, [&](const auto& name) { answers.push_back(name); });
  geocoder.reverseGeocode({0, -30}, [&](const auto& name) { answers.push_back(name); });
  EXPECT_TRUE(answers.empty());  // never in the call
  ASSERT_TRUE(test::waitUntil([&] { return answers.size() == 2; }));
  EXPECT_EQ(answers[0], QStringLiteral("São Paulo"));
  EXPECT_EQ(answers[1], std::nullopt);
  geocoder.reverseGeocode({38.7167, -9.1333}, [&](const auto& name) { answers.push_back(name); });
  ASSERT_TRUE(test::waitUntil([&] { return answers.size() == 3; }));
  EXPECT_EQ(answers[2], QStringLiteral("Lisbon"));

  // A table that is not the pinned one (or not there) gives no names.
  QTemporaryDir dir;
  QFile altered(dir.filePath(QStringLiteral("cities1000.txt")));
  ASSERT_TRUE(altered.open(QIODevice::WriteOnly));
  altered.write("1\tAtlântida\tAtlantida\t\t0.0\t-30.0\tP\tPPL\tXX\n"
                "2\tTaveuni\tTaveuni\t\t-16.9\t179.95\tP\tPPL\tFJ\n"
                "3\tbroken line\n");
  altered.close();
  for (const QString& path : {altered.fileName(), dir.filePath(QStringLiteral("missing.txt"))}) {
    PlaceNamesGeocoder bad(path);
    bool answered = false;
    std::optional<QString> name = QStringLiteral("?");
    bad.reverseGeocode({0, -30}, [&](const auto& n) {
      answered = true;
      name = n;
    });
    ASSERT_TRUE(test::waitUntil([&] { return answered; }));
    EXPECT_EQ(name, std::nullopt) << path.toStdString();
  }
  // Unchecked, the same little table is read.
  const auto table = PlaceNamesGeocoder::Table::read(altered.fileName(), {});
  ASSERT_TRUE(table);
  EXPECT_EQ(table->size(), 2u);
  EXPECT_EQ(table->nameNear({0.1, -30.1}, 30), QStringLiteral("Atlântida"));
  EXPECT_EQ(table->nameNear({-16.9, -179.9}, 30), QStringLiteral("Taveuni"));  // across the antimeridian
}
