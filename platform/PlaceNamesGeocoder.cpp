/*
 * Names a position after the closest place in a table that is loaded once on a pool thread. The
 * first request starts the load and later ones queue behind it; when the table is in, the worker
 * resolves the whole queue and posts the answers to the main thread. Requests made after that are
 * looked up on the caller's thread but still answered through a post. A mutex guards the queue,
 * the flags and the table, while weak pointers let pending work notice that the geocoder is gone.
 */
#include "platform/PlaceNamesGeocoder.h"

#include "core/shell/Log.h"
#include "core/shell/MainThread.h"

#include <QCryptographicHash>
#include <QFile>
#include <QStandardPaths>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zazur::platform {

namespace {

const Logger& logger() {
  static const Logger log("Geocoder");
  return log;
}

constexpr int latitudeCells = 180, longitudeCells = 360;
constexpr double earthRadiusKm = 6371.0;

// Latitude 90 would floor to row 180, one past the end, so the clamp puts it in row 179.
int latitudeCell(double latitude) { return std::clamp(int(std::floor(latitude + 90)), 0, latitudeCells - 1); }
// Longitude is circular: 180 gives 360 and wraps to column 0, and -181 gives -1 and wraps to 359.
// The second modulo is needed because C++ keeps the sign of a negative remainder.
int longitudeCell(double longitude) {
  const int c = int(std::floor(longitude + 180));
  return ((c % longitudeCells) + longitudeCells) % longitudeCells;
}
std::size_t cellOf(double latitude, double longitude) {
  return std::size_t(latitudeCell(latitude)) * longitudeCells + std::size_t(longitudeCell(longitude));
}

double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

// Haversine great-circle distance. Rounding can push the root slightly above 1 for opposite
// points, where asin would give NaN, hence the min.
double distanceKm(double lat1, double lon1, double lat2, double lon2) {
  const double dLat = radians(lat2 - lat1), dLon = radians(lon2 - lon1);
  const double a = std::sin(dLat / 2) * std::sin(dLat / 2) +
                   std::cos(radians(lat1)) * std::cos(radians(lat2)) * std::sin(dLon / 2) * std::sin(dLon / 2);
  return 2 * earthRadiusKm * std::asin(std::min(1.0, std::sqrt(a)));
}

// The tab-separated fields of one line, without copying.
std::vector<QByteArrayView> fields(QByteArrayView line) {
  std::vector<QByteArrayView> out;
  qsizetype start = 0;
  // Runs one step past the last character so that the final field is emitted too. Empty fields are
  // kept, which keeps the column numbers fixed. The views point into the caller's buffer and must
  // not outlive it.
  for (qsizetype i = 0; i <= line.size(); ++i)
    if (i == line.size() || line[i] == '\t') {
      out.push_back(line.sliced(start, i - start));
      start = i + 1;
    }
  return out;
}

}  // namespace

// ---- The table -------------------------------------------------------------------

PlaceNamesGeocoder::Table PlaceNamesGeocoder::Table::parse(const QByteArray& text) {
  struct Row {
    std::size_t cell;
    Place place;
  };
  std::vector<Row> rows;
  Table table;
  qsizetype start = 0;
  while (start < text.size()) {
    qsizetype end = text.indexOf('\n', start);
    if (end < 0) end = text.size();
    const QByteArrayView line(text.constData() + start, end - start);
    start = end + 1;
    // id, name, ASCII name, other names, latitude, longitude, …
    const auto f = fields(line);
    if (f.size() < 6 || f[1].isEmpty()) continue;
    bool latOk = false, lonOk = false;
    const double latitude = f[4].toDouble(&latOk), longitude = f[5].toDouble(&lonOk);
    if (!latOk || !lonOk || std::abs(latitude) > 90 || std::abs(longitude) > 180) continue;
    const QByteArray name = f[1].toByteArray();
    const Place place{float(latitude), float(longitude), std::uint32_t(table.names_.size()),
                      std::uint32_t(name.size())};
    table.names_.append(name);
    rows.push_back({cellOf(latitude, longitude), place});
  }
  // Places must lie grouped by cell for the offsets below to describe them; the stable sort also
  // keeps file order within a cell.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.cell < b.cell; });
  table.cells_.assign(std::size_t(latitudeCells) * longitudeCells + 1, 0);
  table.places_.reserve(rows.size());
  std::size_t row = 0;
  // Each cell gets the index of its first place, and an empty cell repeats the next one's start.
  // With two places in cell 0, none in cell 1 and one in cell 2, the offsets begin 0, 2, 2, 3, so
  // a cell's places always run from its own offset to the following one.
  for (std::size_t cell = 0; cell < std::size_t(latitudeCells) * longitudeCells; ++cell) {
    table.cells_[cell] = std::uint32_t(table.places_.size());
    while (row < rows.size() && rows[row].cell == cell) table.places_.push_back(rows[row++].place);
  }
  table.cells_.back() = std::uint32_t(table.places_.size());
  return table;
}

std::optional<PlaceNamesGeocoder::Table> PlaceNamesGeocoder::Table::read(const QString& path,
                                                                         const QByteArray& pinnedSha256) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray text = file.readAll();
  if (file.error() != QFileDevice::NoError) return std::nullopt;
  // toHex() yields lower-case digits, so the pinned value must be lower case to match.
  if (!pinnedSha256.isEmpty() && QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex() != pinnedSha256)
    return std::nullopt;
  return parse(text);
}

std::optional<QString> PlaceNamesGeocoder::Table::nameNear(const Coordinate& p, double reachKm) const {
  // Converting a NaN or infinite value to int for a cell number would be undefined, so such
  // positions get no name.
  if (places_.empty() || !std::isfinite(p.latitude) || !std::isfinite(p.longitude)) return std::nullopt;
  // The cells the reach can touch: a degree of latitude is about 111 km, one
  // of longitude shrinks towards the poles.
  const double degrees = reachKm / 111.0;
  const int lat0 = latitudeCell(p.latitude - degrees), lat1 = latitudeCell(p.latitude + degrees);
  // Measured at the edge of the reach nearest the pole, where a degree of longitude is shortest.
  // For 30 km at latitude 60, degrees is 0.27, the cosine of 60.27 is about 0.496, and 0.27 /
  // 0.496 = 0.54 rounds up to 1, plus 1 for a span of 2 columns on each side.
  const double narrowest = std::max(0.01, std::cos(radians(std::min(89.0, std::abs(p.latitude) + degrees))));
  const int lonSpan = int(std::ceil(degrees / narrowest)) + 1;
  std::vector<int> lonCells;
  // Near the poles the span can go right round the globe; listing each column once avoids scanning
  // wrapped cells twice.
  if (2 * lonSpan + 1 >= longitudeCells) {
    for (int lon = 0; lon < longitudeCells; ++lon) lonCells.push_back(lon);
  } else {
    for (int dl = -lonSpan; dl <= lonSpan; ++dl) lonCells.push_back(longitudeCell(p.longitude + dl));
  }
  const Place* best = nullptr;
  // Starting at the reach makes it the cut-off: a place exactly that far still counts, and between
  // equal distances the one scanned last wins.
  double bestKm = reachKm;
  for (int lat = lat0; lat <= lat1; ++lat)
    for (int lon : lonCells) {
      const std::size_t cell = std::size_t(lat) * longitudeCells + std::size_t(lon);
      for (std::uint32_t i = cells_[cell]; i < cells_[cell + 1]; ++i) {
        const Place& place = places_[i];
        const double km = distanceKm(p.latitude, p.longitude, place.latitude, place.longitude);
        if (km <= bestKm) {
          bestKm = km;
          best = &place;
        }
      }
    }
  if (!best) return std::nullopt;
  return QString::fromUtf8(names_.constData() + best->nameOffset, qsizetype(best->nameLength));
}

// ---- The geocoder ------------------------------------------------------------------

QString PlaceNamesGeocoder::installedPath() {
  const QString name = QStringLiteral("cities1000.txt");
  const QString env = qEnvironmentVariable("ZAZUR_PLACE_NAMES_DIR");
  if (!env.isEmpty()) return env + QLatin1Char('/') + name;
  for (const QString& base : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
    const QString path = base + QStringLiteral("/Zazur/PlaceNames/") + name;
    if (QFile::exists(path)) return path;
  }
  // With no table in any data folder this still returns a path, so the failed read has a location
  // to report.
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Zazur/PlaceNames/") +
         name;
}

// Keep in step with scripts/fetch-place-names.
QByteArray PlaceNamesGeocoder::pinnedSha256() {
  return QByteArrayLiteral("aa32970b7e603710c3d39dca475c172f4a4210e32ee0c54ae6e6f410b7a31cdd");
}

struct PlaceNamesGeocoder::Shared {
  QString path;
  QByteArray sha256;
  double reachKm = defaultReachKm;
  std::mutex mutex;
  bool loading = false, loaded = false;
  std::optional<Table> table;
  struct Request {
    Coordinate position;
    std::function<void(const std::optional<QString>&)> done;
  };
  std::vector<Request> waiting;
};

PlaceNamesGeocoder::PlaceNamesGeocoder(QString path, QByteArray sha256, double reachKm)
    : shared_(std::make_shared<Shared>()) {
  shared_->path = std::move(path);
  shared_->sha256 = std::move(sha256);
  shared_->reachKm = reachKm;
}

// Answers still on their way are dropped with the shared state.
PlaceNamesGeocoder::~PlaceNamesGeocoder() = default;

void PlaceNamesGeocoder::reverseGeocode(const Coordinate& position,
                                        std::function<void(const std::optional<QString>&)> done) {
  std::weak_ptr<Shared> weak = shared_;
  std::unique_lock lock(shared_->mutex);
  // Must be tested before `loading`, which stays true after the load has finished.
  if (shared_->loaded) {
    const auto name = shared_->table ? shared_->table->nameNear(position, shared_->reachKm) : std::nullopt;
    lock.unlock();
    postToMain([weak, name, done = std::move(done)] {
      if (!weak.expired()) done(name);
    });
    return;
  }
  shared_->waiting.push_back({position, std::move(done)});
  if (shared_->loading) return;
  shared_->loading = true;
  const QString path = shared_->path;
  const QByteArray sha256 = shared_->sha256;
  lock.unlock();
  QThreadPool::globalInstance()->start([weak, path, sha256] {
    auto table = Table::read(path, sha256);
    // The shared state is locked only after the slow read, so destroying the geocoder meanwhile
    // doesn't wait for the file; the result is then dropped.
    auto shared = weak.lock();
    if (!shared) return;
    if (!table)
      logger().error(QStringLiteral("No place names: %1 is missing or does not match its checksum "
                                    "(run scripts/fetch-place-names)")
                         .arg(path));
    std::vector<Shared::Request> waiting;
    std::vector<std::optional<QString>> names;
    {
      std::lock_guard lock(shared->mutex);
      shared->table = std::move(table);
      // Set after a failed read as well: the load isn't retried, and every later request gets no
      // name.
      shared->loaded = true;
      // Emptied under the same lock that sets `loaded`, so no request can join the queue after it
      // was taken and wait forever.
      waiting.swap(shared->waiting);
      for (const auto& r : waiting)
        names.push_back(shared->table ? shared->table->nameNear(r.position, shared->reachKm) : std::nullopt);
    }
    postToMain([weak, waiting = std::move(waiting), names = std::move(names)] {
      if (weak.expired()) return;
      for (std::size_t i = 0; i < waiting.size(); ++i) waiting[i].done(names[i]);
    });
  });
}

}  // namespace zazur::platform
