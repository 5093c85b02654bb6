/*
 * Keeps typed settings as a map and, for the file-backed kind, as a JSON text on disk. Setters
 * normalise a value and put it in the map; a change marks the domain dirty, the map is encoded as
 * one complete text, and a background writer puts that text in the file. Loading runs the other
 * way and keeps the values it can decode even when others are damaged, after setting the original
 * aside. The typed getters read through object() and convert between types as they go, so a stored
 * string can answer for a number. Call flush() when the text must have been through the writer
 * before going on.
 */
#include "platform/UserDefaults.h"

#include "core/shell/Json.h"
#include "core/shell/Log.h"

#include "core/shell/RegularFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QJsonArray>
#include <QJsonObject>

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace zazur::platform {

namespace {
const Logger& log() {
  static const Logger l("Defaults");
  return l;
}

// Narrows the number types to the two that the file format can tell apart. An int 5 becomes a
// qlonglong 5, the same type decodeValue returns, so a value has one type before and after a
// reload. Elements inside a list or map are left as they are here and are normalised when encoded.
QVariant normalized(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
      return QVariant::fromValue<qlonglong>(v.toLongLong());
    case QMetaType::Float:
      return QVariant::fromValue<double>(v.toDouble());
    case QMetaType::QStringList:
      return QVariant(v.toList());
    default:
      return v;
  }
}

// Wraps each value in an object with one member whose key names the type, so true becomes {"bool":
// true}. Plain JSON could not tell bytes from a string or an integer from a double.
QJsonValue encodeValue(const QVariant& v) {
  QJsonObject o;
  switch (v.typeId()) {
    case QMetaType::Bool:
      o[QStringLiteral("bool")] = v.toBool();
      break;
    case QMetaType::LongLong:
      // Written as text because many JSON readers hold numbers as doubles, which cannot represent
      // every integer above 2^53, such as 9007199254740993.
      o[QStringLiteral("integer")] = QString::number(v.toLongLong());
      break;
    case QMetaType::Double: {
      const double d = v.toDouble();
      // JSON has no number for infinity or NaN, so these travel as words that decodeValue
      // recognises.
      if (std::isfinite(d))
        o[QStringLiteral("double")] = d;
      else
        o[QStringLiteral("double")] = std::isnan(d) ? QStringLiteral("nan") : (d > 0 ? QStringLiteral("inf") : QStringLiteral("-inf"));
      break;
    }
    case QMetaType::QString:
      o[QStringLiteral("string")] = v.toString();
      break;
    case QMetaType::QByteArray:
      o[QStringLiteral("data")] = QString::fromLatin1(v.toByteArray().toBase64());
      break;
    case QMetaType::QVariantList: {
      QJsonArray a;
      for (const auto& item : v.toList()) a.append(encodeValue(normalized(item)));
      o[QStringLiteral("array")] = a;
      break;
    }
    case QMetaType::QVariantMap: {
      QJsonObject m;
      const auto map = v.toMap();
      for (auto it = map.begin(); it != map.end(); ++it) m[it.key()] = encodeValue(normalized(it.value()));
      o[QStringLiteral("dictionary")] = m;
      break;
    }
    default:
      // A type without a tag of its own is stored as its text and therefore comes back as a string
      // after a reload; a QUrl is one example.
      o[QStringLiteral("string")] = v.toString();
  }
  return o;
}

// Reverses encodeValue. The object must have exactly one member, and its value must fit the tag:
// {"integer": "42"} gives 42, while {"integer": 42} is refused.
std::optional<QVariant> decodeValue(const QJsonValue& value) {
  if (!value.isObject()) return std::nullopt;
  const QJsonObject o = value.toObject();
  if (o.size() != 1) return std::nullopt;
  const QString type = o.begin().key();
  const QJsonValue v = o.begin().value();
  if (type == QLatin1String("bool") && v.isBool()) return QVariant(v.toBool());
  if (type == QLatin1String("integer") && v.isString()) {
    bool ok = false;
    const qlonglong n = v.toString().toLongLong(&ok);
    if (ok) return QVariant::fromValue<qlonglong>(n);
    return std::nullopt;
  }
  if (type == QLatin1String("double")) {
    if (v.isDouble()) return QVariant(v.toDouble());
    if (v.toString() == QLatin1String("nan")) return QVariant(std::nan(""));
    if (v.toString() == QLatin1String("inf")) return QVariant(INFINITY);
    if (v.toString() == QLatin1String("-inf")) return QVariant(-INFINITY);
    return std::nullopt;
  }
  if (type == QLatin1String("string") && v.isString()) return QVariant(v.toString());
  if (type == QLatin1String("data") && v.isString()) return QVariant(QByteArray::fromBase64(v.toString().toLatin1()));
  if (type == QLatin1String("array") && v.isArray()) {
    QVariantList list;
    for (const auto& item : v.toArray()) {
      auto d = decodeValue(item);
      // One unreadable element refuses the whole list, since dropping it would shift the positions
      // of those after it.
      if (!d) return std::nullopt;
      list << *d;
    }
    return QVariant(list);
  }
  if (type == QLatin1String("dictionary") && v.isObject()) {
    QVariantMap map;
    const auto m = v.toObject();
    for (auto it = m.begin(); it != m.end(); ++it) {
      auto d = decodeValue(it.value());
      if (!d) return std::nullopt;
      map.insert(it.key(), *d);
    }
    return QVariant(map);
  }
  return std::nullopt;
}
}  // namespace

bool UserDefaults::isBool(const QVariant& v) { return v.typeId() == QMetaType::Bool; }
// Booleans are not counted as numbers, which is why doubleForKey asks for them separately.
bool UserDefaults::isNumber(const QVariant& v) {
  return v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Int;
}
bool UserDefaults::isString(const QVariant& v) { return v.typeId() == QMetaType::QString; }

// A number is true unless it is zero, so 0.5 is true. A string is true for "yes", "true" or a
// non-zero whole number, ignoring case and outer spaces: " YES " and "2" are true, "1.5" and "on"
// are false. A missing key gives false.
bool UserDefaults::boolForKey(const QString& key) const {
  const QVariant v = object(key);
  if (isBool(v)) return v.toBool();
  if (isNumber(v)) return v.toDouble() != 0.0;
  if (isString(v)) {
    const QString s = v.toString().trimmed().toLower();
    if (s == QLatin1String("yes") || s == QLatin1String("true")) return true;
    bool ok = false;
    const qlonglong n = s.toLongLong(&ok);
    return ok && n != 0;
  }
  return false;
}

double UserDefaults::doubleForKey(const QString& key) const {
  const QVariant v = object(key);
  if (isNumber(v) || isBool(v)) return v.toDouble();
  if (isString(v)) {
    bool ok = false;
    const double d = v.toString().trimmed().toDouble(&ok);
    return ok ? d : 0.0;
  }
  return 0.0;
}

// Goes through doubleForKey, so the string "12.9" gives 12 and -2.7 gives -2; the fraction is cut
// off. Infinity and NaN give 0.
qint64 UserDefaults::integerForKey(const QString& key) const {
  const double d = doubleForKey(key);
  if (!std::isfinite(d)) return 0;
  // Converting a double outside the range of qint64 is undefined in C++, so the value is clamped a
  // little before the limit of about 9.223e18.
  if (d >= 9.2e18) return INT64_MAX;
  if (d <= -9.2e18) return INT64_MIN;
  return qint64(d);
}

std::optional<QString> UserDefaults::stringForKey(const QString& key) const {
  const QVariant v = object(key);
  if (isString(v)) return v.toString();
  if (v.typeId() == QMetaType::LongLong) return QString::number(v.toLongLong());
  // 17 significant digits are enough to read the same double back, at the price of texts such as
  // 0.10000000000000001 for 0.1.
  if (v.typeId() == QMetaType::Double) return QString::number(v.toDouble(), 'g', 17);
  return std::nullopt;
}

std::optional<QByteArray> UserDefaults::dataForKey(const QString& key) const {
  const QVariant v = object(key);
  if (v.typeId() == QMetaType::QByteArray) return v.toByteArray();
  return std::nullopt;
}

// All or nothing: a single element that is not a string gives no result, while an empty list gives
// an empty one.
std::optional<QStringList> UserDefaults::stringArrayForKey(const QString& key) const {
  const QVariant v = object(key);
  if (v.typeId() != QMetaType::QVariantList && v.typeId() != QMetaType::QStringList) return std::nullopt;
  QStringList out;
  for (const auto& item : v.toList()) {
    if (!isString(item)) return std::nullopt;
    out << item.toString();
  }
  return out;
}

void InMemoryUserDefaults::set(const QString& key, const QVariant& value) {
  if (!value.isValid())
    values_.remove(key);
  else
    values_.insert(key, normalized(value));
}

// One thread per domain that writes the latest text handed to it; texts
// handed over while a write runs replace each other, so only the newest one
// is written next.
class FileUserDefaults::Writer {
 public:
  Writer(QString path, std::shared_ptr<std::atomic<int>> count, FileWriter write)
      : path_(std::move(path)), count_(std::move(count)), write_(std::move(write)) {}
  // Stopping does not discard work: run() still writes a pending text before it returns, and the
  // join waits for that.
  ~Writer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  void submit(QByteArray bytes) {
    {
      std::lock_guard lock(mutex_);
      pending_ = std::move(bytes);
      // The thread starts with the first text, so a domain that never changes has none. It blocks
      // on the mutex until this scope ends.
      if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    wake_.notify_all();
  }
  void waitUntilWritten() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return !pending_ && !writing_; });
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return pending_ || stopping_; });
      // Woken without a text means stopping. A pending text is taken first even when stopping_ is
      // set.
      if (!pending_) return;
      const QByteArray bytes = std::move(*pending_);
      pending_.reset();
      // Set under the same lock that empties pending_, so waitUntilWritten() cannot mistake a text
      // in hand for an idle writer.
      writing_ = true;
      // The write runs unlocked, so submit() does not wait for the disk.
      lock.unlock();
      if (auto err = write_ ? write_(path_, bytes) : writeFileAtomically(path_, bytes))
        log().error(QStringLiteral("Cannot write the defaults file: %1").arg(*err));
      ++*count_;
      lock.lock();
      writing_ = false;
      // With a newer text already pending the writer is not idle, and the loop goes round again
      // first.
      if (!pending_) idle_.notify_all();
    }
  }
  const QString path_;
  const std::shared_ptr<std::atomic<int>> count_;
  const FileWriter write_;
  // Guards pending_, writing_, stopping_ and the start of thread_.
  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::optional<QByteArray> pending_;
  bool writing_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

FileUserDefaults::FileUserDefaults(QString path, FileWriter write)
    : path_(std::move(path)), writer_(std::make_unique<Writer>(path_, writeCount_, std::move(write))) {
  auto bytes = readRegularFile(path_, maxFileBytes);
  if (!bytes) {
    // No file is the normal first start: the domain is empty and does not count as a failed load.
    if (bytes.error() == RegularFileError::missing) return;
    loadFailed_ = true;
    keepDamagedOriginal(describe(bytes.error()));
    return;
  }
  QStringList damaged;
  auto decoded = decodeReadable(*bytes, &damaged);
  if (!decoded) {
    loadFailed_ = true;
    keepDamagedOriginal(QStringLiteral("not a JSON object"));
    return;
  }
  values_ = std::move(*decoded);
  // The raw text is kept so that save() can skip a write that would change nothing.
  onDisk_ = std::move(*bytes);
  // The readable values are already in use. The file itself stays as it is until a change is
  // saved, which then leaves the damaged keys out; the copy is what preserves them.
  if (!damaged.isEmpty()) {
    loadFailed_ = true;
    damaged.sort();
    keepDamagedOriginal(QStringLiteral("unreadable values for %1").arg(damaged.join(QStringLiteral(", "))));
  }
}

FileUserDefaults::~FileUserDefaults() {
  *alive_ = false;
  // Writes changes whose queued save has not run yet, while the values and the writer still exist.
  flush();
}

void FileUserDefaults::keepDamagedOriginal(const QString& reason) {
  // A name of its own for every damaged start, so no earlier copy is lost.
  const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  // Looks for the first free name and tries it once. A second damaged start within the same second
  // gets the suffix "-1".
  for (int n = 0; n < 1000 && damagedCopy_.isEmpty(); ++n) {
    const QString candidate = n == 0 ? QStringLiteral("%1.damaged-%2").arg(path_, stamp)
                                     : QStringLiteral("%1.damaged-%2-%3").arg(path_, stamp).arg(n);
    // exists() follows links and reports a dangling one as absent, so links are checked for as
    // well.
    if (QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink()) continue;
    // A plain copy for a regular file; anything else is only moved aside.
    const bool kept = QFileInfo(path_).isFile() && !QFileInfo(path_).isSymLink() ? QFile::copy(path_, candidate)
                                                                                   : QFile::rename(path_, candidate);
    if (kept) damagedCopy_ = candidate;
    break;
  }
  if (damagedCopy_.isEmpty())
    log().error(QStringLiteral("The defaults file is damaged (%1) and could not be copied aside; its readable "
                               "values are kept")
                    .arg(reason));
  else
    log().error(QStringLiteral("The defaults file is damaged (%1); the original is kept as %2; its readable values "
                               "are kept")
                    .arg(reason, damagedCopy_));
}

void FileUserDefaults::set(const QString& key, const QVariant& value) {
  if (!value.isValid()) {
    remove(key);
    return;
  }
  const QVariant v = normalized(value);
  const auto it = values_.constFind(key);
  // The types are compared too, because QVariant finds integer 1 and double 1.0 equal; without
  // this a change of type alone would be lost.
  if (it != values_.constEnd() && it->typeId() == v.typeId() && *it == v) return;
  values_.insert(key, v);
  changed();
}

void FileUserDefaults::remove(const QString& key) {
  if (values_.remove(key) > 0) changed();
}

// On the application's thread, changes made before the event loop runs again share one save: three
// set() calls encode the map once. Without an application, or on another thread, the save happens
// at once.
void FileUserDefaults::changed() {
  dirty_ = true;
  auto* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() != app->thread()) {
    save();
    return;
  }
  if (saveScheduled_) return;
  saveScheduled_ = true;
  QMetaObject::invokeMethod(
      app,
      [this, alive = std::weak_ptr<bool>(alive_)] {
        // The queued call can outlive this object, so this must be tested before any member is
        // touched.
        if (alive.expired()) return;
        saveScheduled_ = false;
        // Handed to the writer: the disk's sync is not waited for here.
        if (dirty_) save();
      },
      Qt::QueuedConnection);
}

// Waits for texts submitted earlier as well, even when nothing is dirty now.
void FileUserDefaults::flush() {
  if (dirty_) save();
  writer_->waitUntilWritten();
}

void FileUserDefaults::save() {
  dirty_ = false;
  QByteArray bytes = encode(values_);
  // Setting a value and then restoring it gives the same text, and nothing is written.
  if (onDisk_ == bytes) return;
  onDisk_ = bytes;
  writer_->submit(std::move(bytes));
}

QByteArray FileUserDefaults::encode(const QVariantMap& values) {
  QJsonObject root;
  for (auto it = values.begin(); it != values.end(); ++it) root[it.key()] = encodeValue(normalized(it.value()));
  return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// The strict form: one damaged value refuses everything, where decodeReadable() would return the
// rest.
std::optional<QVariantMap> FileUserDefaults::decode(const QByteArray& bytes) {
  QStringList damaged;
  auto values = decodeReadable(bytes, &damaged);
  if (!values || !damaged.isEmpty()) return std::nullopt;
  return values;
}

// Gives no result only if the text as a whole does not parse as an object. For {"a": {"bool":
// true}, "b": 5} it returns a as true and lists b as damaged.
std::optional<QVariantMap> FileUserDefaults::decodeReadable(const QByteArray& bytes, QStringList* damagedKeys) {
  auto root = json::parseObject(bytes);
  if (!root) return std::nullopt;
  QVariantMap out;
  for (auto it = root->begin(); it != root->end(); ++it) {
    if (auto v = decodeValue(it.value()))
      out.insert(it.key(), *v);
    else if (damagedKeys)
      damagedKeys->append(it.key());
  }
  return out;
}

}  // namespace zazur::platform
