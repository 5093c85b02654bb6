#pragma once
// Reverse geocoding from the installed table of populated places (GeoNames'
// places of at least 1000 inhabitants, put in place by
// scripts/fetch-place-names): a position is named after the nearest place
// within `reach`, and gets no name farther out (at sea, in a desert). The
// table is read and indexed once, off the GUI thread, on the first request;
// nothing is fetched at run time. A missing or altered table names nothing.

#include "platform/Geocoder.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace zazur::platform {

class PlaceNamesGeocoder final : public Geocoder {
 public:
  // The places, indexed in cells of one degree.
  class Table {
   public:
    // Reads the table in GeoNames' tab-separated form; nothing on a read
    // error or a file whose SHA-256 differs from the pinned one (an empty
    // `pinnedSha256` checks nothing).
    static std::optional<Table> read(const QString& path, const QByteArray& pinnedSha256);
    static Table parse(const QByteArray& text);

    std::optional<QString> nameNear(const Coordinate& position, double reachKm) const;
    std::size_t size() const { return places_.size(); }

   private:
    struct Place {
      float latitude, longitude;
      std::uint32_t nameOffset, nameLength;
    };
    std::vector<Place> places_;        // by cell
    std::vector<std::uint32_t> cells_;  // the first place of each cell, and one past the last
    QByteArray names_;                 // UTF-8, one after the other
  };

  static constexpr double defaultReachKm = 30;

  // The installed table: $ZAZUR_PLACE_NAMES_DIR, else the data folders'
  // Zazur/PlaceNames.
  static QString installedPath();
  static QByteArray pinnedSha256();

  explicit PlaceNamesGeocoder(QString path = installedPath(), QByteArray sha256 = pinnedSha256(),
                              double reachKm = defaultReachKm);
  ~PlaceNamesGeocoder() override;

  void reverseGeocode(const Coordinate& position,
                      std::function<void(const std::optional<QString>& locality)> done) override;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace zazur::platform
