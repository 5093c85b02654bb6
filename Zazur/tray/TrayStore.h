#pragma once
// The file tray: owns the tray folder, keeps the items shown on the notch's
// tray page, copies dropped files and folders into the folder under unique
// names, keeps "index.json" in step with the list, adds converted copies and
// removes items. Main thread only; measuring, copying and converting run on
// worker threads and come back to the main thread.

#include "Zazur/notch/NotchFeeds.h"
#include "Zazur/tray/FileConverter.h"
#include "core/shell/Clock.h"
#include "core/shell/Log.h"
#include "core/shell/Published.h"
#include "core/tray/ConvertibleFormat.h"
#include "core/tray/Tray.h"
#include "core/tray/TrayItem.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <vector>

namespace zazur {

class TrayStore : public QObject, public NotchTray {
  Q_OBJECT
 public:
  // Whether the index file could be read at start. An unreadable index is
  // kept aside (as "index.unreadable.json" or a free variant of it) before
  // the first save replaces it.
  enum class IndexStatus { ok, unreadable };
  // The largest index read; a larger one counts as unreadable.
  static constexpr qint64 maxIndexBytes = qint64(16) << 20;

  struct Options {
    Clock* clock = nullptr;  // the system clock when absent
    // The converter; FileConverter::convertAsync when absent.
    std::function<void(const QString& source, ConvertibleFormat, QObject* context,
                       std::function<void(FileConverter::Result)> done)>
        converter;
  };

  // "Tray" in the Application Support folder "Zazur".
  static QString defaultDirectory();

  explicit TrayStore(QString directory, QObject* parent = nullptr);
  TrayStore(QString directory, Options options, QObject* parent = nullptr);
  ~TrayStore() override;

  Published<std::vector<TrayItem>> items;
  Published<IndexStatus> indexStatus{IndexStatus::ok};
  // What was wrong with the index (empty while it reads fine).
  const QString& indexProblem() const { return indexProblem_; }

  const QString& directory() const { return directory_; }
  QString fileOf(const TrayItem& item) const;
  std::optional<TrayItem> item(const QUuid& id) const;

  // Adds dropped files and folders: `added` once the whole batch is taken
  // and its copies started; `full` when no file URL was given or the batch
  // would exceed the limits (nothing is taken); `notAFile` when a FIFO, a
  // device or a socket was among them (refused; the rest is taken if it fits).
  void add(const QList<QUrl>& urls, std::function<void(TrayDrop)> done) override;
  // Converts an item's file and adds the copy: false only when the copy
  // does not fit; a failed conversion is logged and answers true.
  void convert(const TrayItem& item, ConvertibleFormat format, std::function<void(bool)> done);
  void remove(const TrayItem& item);
  void clear();

  // NotchTray.
  bool isEmpty() const override { return items().empty(); }
  void convert(const QString& itemID, const QString& format, std::function<void(bool converted)> done) override;

  // Copies still running (tests).
  int pendingCount() const { return int(pending_.size()); }

  // Measure and classify a file or folder; any thread.
  static std::int64_t byteCount(const QString& path);
  static TrayItemKind kind(const QString& path);
  // A regular file or a folder (through a link too); any thread.
  static bool isFileOrFolder(const QString& path);

 private:
  struct Error {
    QString domain;
    long code = 0;
    QString description;
  };
  struct Measured {
    QString source;
    std::int64_t size = 0;
    TrayItemKind kind = TrayItemKind::other;
    bool isFileOrFolder = true;
  };

  std::vector<TrayItem> loadIndex();
  void saveIndex();
  // The names in the folder; with `itemsOnly`, those that can be items.
  QSet<QString> folderNames(bool* ok = nullptr, bool itemsOnly = false) const;
  QSet<QString> takenNames() const;
  void addMeasured(std::vector<Measured> measured, std::function<void(TrayDrop)> done);
  void finishCopy(const TrayItem& item, std::optional<Error> failure);
  bool addConvertedFile(const QString& path);
  std::optional<Error> deleteFile(const TrayItem& item);
  void setAside(const QString& indexPath);
  void log(const QString& message, const Error& error) const;

  std::vector<TrayItem> pending_;
  QSet<QUuid> discarded_;
  QString directory_;
  Options options_;
  Clock& clock_;
  QString indexProblem_;
  Logger logger_{"Tray"};
};

}  // namespace zazur
