#pragma once
// The user-defaults domain. Values keep their stored types (bool, integer,
// double, string, data, array, dictionary), because readers' rules depend on
// the type that was stored. The typed reads below follow the platform's
// conversions (boolForKey, doubleForKey, stringForKey…).

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace zazur::platform {

class UserDefaults {
 public:
  virtual ~UserDefaults() = default;

  // The stored object; an invalid QVariant when absent. Types: bool, qlonglong,
  // double, QString, QByteArray, QVariantList, QVariantMap.
  virtual QVariant object(const QString& key) const = 0;
  virtual void set(const QString& key, const QVariant& value) = 0;
  virtual void remove(const QString& key) = 0;
  virtual QStringList keys() const = 0;

  bool contains(const QString& key) const { return object(key).isValid(); }

  // Platform conversions. bool: a bool, a number (non-zero), or a string
  // "YES"/"true"/"yes"/"1"… ; absent false.
  bool boolForKey(const QString& key) const;
  // A number, or a string holding one; else 0.
  double doubleForKey(const QString& key) const;
  qint64 integerForKey(const QString& key) const;
  // A string, or a number as its decimal text; else nullopt.
  std::optional<QString> stringForKey(const QString& key) const;
  std::optional<QByteArray> dataForKey(const QString& key) const;
  // An array whose members are all strings; else nullopt.
  std::optional<QStringList> stringArrayForKey(const QString& key) const;

  // Type tests on the stored object.
  static bool isBool(const QVariant& v);
  static bool isNumber(const QVariant& v);  // integer or double (not bool)
  static bool isString(const QVariant& v);
};

// A domain kept in memory only (tests).
class InMemoryUserDefaults final : public UserDefaults {
 public:
  QVariant object(const QString& key) const override { return values_.value(key); }
  void set(const QString& key, const QVariant& value) override;
  void remove(const QString& key) override { values_.remove(key); }
  QStringList keys() const override { return values_.keys(); }

 private:
  QVariantMap values_;
};

// A domain persisted to a JSON file with typed values, rewritten atomically
// (mode 0600, folder 0700) after every change.
class FileUserDefaults final : public UserDefaults {
 public:
  explicit FileUserDefaults(QString path);
  QVariant object(const QString& key) const override { return values_.value(key); }
  void set(const QString& key, const QVariant& value) override;
  void remove(const QString& key) override;
  QStringList keys() const override { return values_.keys(); }
  const QString& path() const { return path_; }
  // True when the file existed but could not be read; it is then left as it
  // was until the first write (kept aside as UserDefaults.json.corrupt).
  bool loadFailed() const { return loadFailed_; }

  // The file format, exposed for tests.
  static QByteArray encode(const QVariantMap& values);
  static std::optional<QVariantMap> decode(const QByteArray& bytes);

 private:
  void save();
  QString path_;
  QVariantMap values_;
  bool loadFailed_ = false;
};

}  // namespace zazur::platform
