#pragma once
// The user-defaults domain. Values keep their stored types (bool, integer,
// double, string, data, array, dictionary), because readers' rules depend on
// the type that was stored. The typed reads below follow the platform's
// conversions (boolForKey, doubleForKey, stringForKey…).

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>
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
// (mode 0600, folder 0700) after changes: the changes of one turn of the
// event loop are written together on the next one (at once without an event
// loop), and whatever is still unwritten is written by the destructor.
// Writing (and the disk's sync) happens on a thread of its own, so the GUI
// thread never waits on the disk; setting a value it already holds, or
// changes that leave the file's text as it is, write nothing.
class FileUserDefaults final : public UserDefaults {
 public:
  // Writes one text to the file, atomically; an error message on failure.
  using FileWriter = std::function<std::optional<QString>(const QString& path, const QByteArray& bytes)>;
  // `write` replaces the atomic write (tests hold it to see who waits).
  explicit FileUserDefaults(QString path, FileWriter write = {});
  ~FileUserDefaults() override;
  FileUserDefaults(const FileUserDefaults&) = delete;
  FileUserDefaults& operator=(const FileUserDefaults&) = delete;
  QVariant object(const QString& key) const override { return values_.value(key); }
  void set(const QString& key, const QVariant& value) override;
  void remove(const QString& key) override;
  QStringList keys() const override { return values_.keys(); }
  const QString& path() const { return path_; }
  // True when the file existed but could not be read whole: the values that
  // could be read are kept, and the damaged original is kept aside under a
  // name of its own (see damagedCopy()) before anything is written.
  bool loadFailed() const { return loadFailed_; }
  // Where the damaged original went; empty when nothing was damaged or the
  // copy could not be made.
  const QString& damagedCopy() const { return damagedCopy_; }
  // Writes pending changes now and waits until they are on disk. The GUI
  // thread's own writes after a turn of the event loop never wait.
  void flush();
  // How many times the file has been written (tests).
  int writeCount() const { return writeCount_->load(); }

  // The largest file read; a larger one counts as damaged.
  static constexpr qint64 maxFileBytes = qint64(256) << 20;

  // The file format, exposed for tests.
  static QByteArray encode(const QVariantMap& values);
  // Strict: none when any value is not in the format.
  static std::optional<QVariantMap> decode(const QByteArray& bytes);
  // Lenient: every value that is in the format; the keys of the others in
  // `damagedKeys`. None when the text is not a JSON object.
  static std::optional<QVariantMap> decodeReadable(const QByteArray& bytes, QStringList* damagedKeys);

 private:
  class Writer;
  void changed();
  void save();
  void keepDamagedOriginal(const QString& reason);
  QString path_;
  QVariantMap values_;
  bool loadFailed_ = false;
  bool dirty_ = false;
  bool saveScheduled_ = false;
  // The file's text as last read or handed to the writer.
  std::optional<QByteArray> onDisk_;
  std::shared_ptr<std::atomic<int>> writeCount_ = std::make_shared<std::atomic<int>>(0);
  QString damagedCopy_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::unique_ptr<Writer> writer_;
};

}  // namespace zazur::platform
