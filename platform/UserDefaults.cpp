#include "platform/UserDefaults.h"

#include "core/shell/Json.h"
#include "core/shell/Log.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

#include <cmath>

namespace zazur::platform {

namespace {
const Logger& log() {
  static const Logger l("Defaults");
  return l;
}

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

QJsonValue encodeValue(const QVariant& v) {
  QJsonObject o;
  switch (v.typeId()) {
    case QMetaType::Bool:
      o[QStringLiteral("bool")] = v.toBool();
      break;
    case QMetaType::LongLong:
      o[QStringLiteral("integer")] = QString::number(v.toLongLong());
      break;
    case QMetaType::Double: {
      const double d = v.toDouble();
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
      o[QStringLiteral("string")] = v.toString();
  }
  return o;
}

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
bool UserDefaults::isNumber(const QVariant& v) {
  return v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Int;
}
bool UserDefaults::isString(const QVariant& v) { return v.typeId() == QMetaType::QString; }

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

qint64 UserDefaults::integerForKey(const QString& key) const {
  const double d = doubleForKey(key);
  if (!std::isfinite(d)) return 0;
  if (d >= 9.2e18) return INT64_MAX;
  if (d <= -9.2e18) return INT64_MIN;
  return qint64(d);
}

std::optional<QString> UserDefaults::stringForKey(const QString& key) const {
  const QVariant v = object(key);
  if (isString(v)) return v.toString();
  if (v.typeId() == QMetaType::LongLong) return QString::number(v.toLongLong());
  if (v.typeId() == QMetaType::Double) return QString::number(v.toDouble(), 'g', 17);
  return std::nullopt;
}

std::optional<QByteArray> UserDefaults::dataForKey(const QString& key) const {
  const QVariant v = object(key);
  if (v.typeId() == QMetaType::QByteArray) return v.toByteArray();
  return std::nullopt;
}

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

FileUserDefaults::FileUserDefaults(QString path) : path_(std::move(path)) {
  QFile file(path_);
  if (!file.exists()) return;
  if (!file.open(QIODevice::ReadOnly)) {
    loadFailed_ = true;
    log().error(QStringLiteral("Cannot read the defaults file: %1").arg(file.errorString()));
    return;
  }
  const QByteArray bytes = file.readAll();
  auto decoded = decode(bytes);
  if (!decoded) {
    loadFailed_ = true;
    // Keep the unreadable file aside instead of overwriting it on the next write.
    QFile::remove(path_ + QStringLiteral(".corrupt"));
    QFile::copy(path_, path_ + QStringLiteral(".corrupt"));
    log().error(QStringLiteral("The defaults file is not readable; starting from an empty domain"));
    return;
  }
  values_ = *decoded;
}

void FileUserDefaults::set(const QString& key, const QVariant& value) {
  if (!value.isValid())
    values_.remove(key);
  else
    values_.insert(key, normalized(value));
  save();
}

void FileUserDefaults::remove(const QString& key) {
  if (values_.remove(key) > 0) save();
}

void FileUserDefaults::save() {
  if (auto err = writeFileAtomically(path_, encode(values_)))
    log().error(QStringLiteral("Cannot write the defaults file: %1").arg(*err));
}

QByteArray FileUserDefaults::encode(const QVariantMap& values) {
  QJsonObject root;
  for (auto it = values.begin(); it != values.end(); ++it) root[it.key()] = encodeValue(normalized(it.value()));
  return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

std::optional<QVariantMap> FileUserDefaults::decode(const QByteArray& bytes) {
  auto root = json::parseObject(bytes);
  if (!root) return std::nullopt;
  QVariantMap out;
  for (auto it = root->begin(); it != root->end(); ++it) {
    auto v = decodeValue(it.value());
    if (!v) return std::nullopt;
    out.insert(it.key(), *v);
  }
  return out;
}

}  // namespace zazur::platform
