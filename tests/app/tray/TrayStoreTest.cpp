/*
 * Tests the tray's folder, its index file and the copies that fill it, on a real temporary folder.
 * An add is answered first and its copies finish later, so most tests wait for both the answer and
 * a pending count of zero before they look. The tests compare three views that should agree: the
 * store's items, the files on disk and the bytes of index.json. Some prepare the folder before a
 * store is built, because the index is read at construction.
 */
#include "Zazur/tray/TrayStore.h"

#include "tests/support/LogCapture.h"
#include "tests/support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace zazur;
using zazur::test::waitUntil;

namespace {

class TrayStoreTest : public ::testing::Test {
 protected:
  QString trayDir() const { return root.path() + QStringLiteral("/Zazur/Tray"); }
  // Creates a file to drop, below drops and so outside the tray. Missing parent folders are made,
  // which lets two sources share a file name.
  QString source(const QString& relative, const QByteArray& content = "x") {
    const QString path = root.path() + QStringLiteral("/drops/") + relative;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    return path;
  }
  static QList<QUrl> urls(const QStringList& paths) {
    QList<QUrl> out;
    for (const QString& p : paths) out << QUrl::fromLocalFile(p);
    return out;
  }
  // A tray folder that already holds `count` items of `bytes` each.
  void seed(int count, std::int64_t bytes = 1) {
    // The files written here are empty while their entries claim the given size. The limits can
    // therefore be approached through the index without filling the disk. A second call truncates
    // and replaces the index, but an already built store does not see that.
    QDir().mkpath(trayDir());
    std::vector<TrayItem> items;
    for (int i = 0; i < count; ++i) {
      const QString name = QStringLiteral("seed %1").arg(i);
      QFile f(trayDir() + QLatin1Char('/') + name);
      EXPECT_TRUE(f.open(QIODevice::WriteOnly));
      items.push_back({QUuid::createUuid(), name, name, bytes, QDateTime::currentDateTimeUtc(), TrayItemKind::other});
    }
    writeIndex(Tray::encodeIndex(items));
  }
  void writeIndex(const QByteArray& bytes) {
    QDir().mkpath(trayDir());
    QFile f(trayDir() + QStringLiteral("/index.json"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
  }
  QByteArray indexBytes() const {
    // A missing index gives an empty array, which differs from the "[]" of an index without items.
    QFile f(trayDir() + QStringLiteral("/index.json"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  // Adds and waits for the answer and for every copy.
  std::optional<TrayDrop> dropAndSettle(TrayStore& store, const QList<QUrl>& files) {
    // Both conditions are needed: the answer can come while copies are still running, and the
    // count alone says nothing about the answer.
    std::optional<TrayDrop> answer;
    store.add(files, [&](TrayDrop drop) { answer = drop; });
    EXPECT_TRUE(waitUntil([&] { return answer.has_value() && store.pendingCount() == 0; }));
    return answer;
  }
  // False stands for any answer other than added, so a test that needs the reason uses
  // dropAndSettle().
  bool addAndSettle(TrayStore& store, const QList<QUrl>& files) { return dropAndSettle(store, files) == TrayDrop::added; }
  static QStringList stored(const TrayStore& store) {
    QStringList out;
    for (const auto& i : store.items()) out << i.storedName;
    return out;
  }

  QTemporaryDir root;
};

}  // namespace

TEST_F(TrayStoreTest, CopiesUnderUniqueNamesAndKeepsTheIndexInStep) {
  QDir().mkpath(trayDir());
  // The stray file occupies its name although the index does not know it. Names are compared
  // without case, so Report.PDF has to become "Report 2.PDF".
  QFile(source("x")).copy(trayDir() + QStringLiteral("/report.pdf"));  // a file without an entry
  TrayStore store(trayDir());
  // Two sources share the name a.png, and another carries the name of the tray's own index. The
  // index name is reserved, so that copy is stored as "index 2.json" while the original name is
  // still displayed.
  const QString a1 = source("one/a.png"), a2 = source("two/a.png"), report = source("Report.PDF"),
                indexNamed = source("index.json");
  source("Photos/1.jpg", QByteArray(10000, 'p'));
  source("Photos/inner/2.mov", QByteArray(5000, 'm'));
  const QString photos = root.path() + QStringLiteral("/drops/Photos");

  EXPECT_TRUE(addAndSettle(store, urls({a1, a2, report, indexNamed, photos})));
  QStringList names = stored(store);
  // Sorted, so that the check does not depend on the order in which the copies were entered.
  names.sort(Qt::CaseInsensitive);
  EXPECT_EQ(names, (QStringList{"a 2.png", "a.png", "index 2.json", "Photos", "Report 2.PDF"}));
  for (const auto& i : store.items()) {
    EXPECT_TRUE(QFileInfo::exists(store.fileOf(i))) << i.storedName.toStdString();
    if (i.storedName == "a 2.png") {
      EXPECT_EQ(i.displayName, "a.png");
    }
    if (i.storedName == "index 2.json") {
      EXPECT_EQ(i.displayName, "index.json");
    }
    if (i.storedName == "a.png") {
      EXPECT_EQ(i.kind, TrayItemKind::image);
    }
    if (i.storedName == "Photos") {
      EXPECT_EQ(i.kind, TrayItemKind::folder);
      EXPECT_EQ(i.byteCount, TrayStore::byteCount(photos));
      // The two files inside hold 10000 + 5000 bytes, one of them in a subfolder, so the count has
      // to go below the top level.
      EXPECT_GE(i.byteCount, 15000);
      EXPECT_TRUE(QFileInfo::exists(store.fileOf(i) + "/inner/2.mov"));
    }
  }
  EXPECT_TRUE(QFileInfo::exists(trayDir() + "/report.pdf"));  // never adopted or removed
  const auto index = Tray::decodeIndex(indexBytes());
  ASSERT_TRUE(index);
  EXPECT_EQ(index->size(), store.items().size());
  // Folder and index are open to their owner alone.
  EXPECT_EQ(test::fileMode(trayDir()), 0700);
  EXPECT_EQ(test::fileMode(trayDir() + "/index.json"), 0600);

  // A second store reads the same items back (times in whole seconds).
  TrayStore again(trayDir());
  ASSERT_EQ(again.items().size(), store.items().size());
  EXPECT_EQ(again.items()[0].id, store.items()[0].id);
  EXPECT_EQ(again.indexStatus(), TrayStore::IndexStatus::ok);
}

TEST_F(TrayStoreTest, RefusesABatchThatWouldPassTheLimits) {
  seed(48);
  TrayStore store(trayDir());
  ASSERT_EQ(store.items().size(), 48u);
  const QByteArray before = indexBytes();
  // 48 + 3 would be 51, above the limit of 50, so the whole batch is refused instead of taking the
  // two that would fit. No file is copied and the index keeps its exact bytes. Two files make 50,
  // which is still allowed.
  EXPECT_FALSE(addAndSettle(store, urls({source("1"), source("2"), source("3")})));
  EXPECT_EQ(store.items().size(), 48u);
  EXPECT_FALSE(QFileInfo::exists(trayDir() + "/1"));
  EXPECT_EQ(indexBytes(), before);
  EXPECT_TRUE(addAndSettle(store, urls({source("1"), source("2")})));
  EXPECT_EQ(store.items().size(), 50u);

  // Only web links: nothing to take.
  EXPECT_FALSE(addAndSettle(store, {QUrl("https://example.com/a.png")}));
}

TEST_F(TrayStoreTest, BytesLimitCountsExactly) {
  const QString file = source("f.bin", QByteArray(100, 'b'));
  // The size is asked from the store's own measure and not assumed to be 100, because the sums
  // below have to match to the byte.
  const std::int64_t size = TrayStore::byteCount(file);
  ASSERT_GT(size, 0);
  // With this seed the total would be the maximum plus 1 and is refused. The second seed leaves
  // exactly enough room. The index is read when a store is built, so the first store is confined
  // to a block and a new one is made after reseeding.
  seed(1, Tray::maximumBytes - size + 1);
  {
    TrayStore store(trayDir());
    EXPECT_FALSE(addAndSettle(store, urls({file})));
  }
  seed(1, Tray::maximumBytes - size);
  TrayStore store(trayDir());
  EXPECT_TRUE(addAndSettle(store, urls({file})));
}

TEST_F(TrayStoreTest, CopiesStillRunningCountAgainstTheLimits) {
  seed(48);
  TrayStore store(trayDir());
  std::vector<bool> answers;
  // The second add comes before the first has settled. If the pair is counted first, 48 + 2 = 50
  // and the single file is refused. If the single file is counted first, 49 + 2 = 51 and the pair
  // is refused. Either way there is one refusal, and 50 or 49 items remain.
  store.add(urls({source("p1"), source("p2")}), [&](TrayDrop drop) { answers.push_back(drop == TrayDrop::added); });
  store.add(urls({source("p3")}), [&](TrayDrop drop) { answers.push_back(drop == TrayDrop::added); });
  ASSERT_TRUE(waitUntil([&] { return answers.size() == 2 && store.pendingCount() == 0; }));
  EXPECT_EQ(std::count(answers.begin(), answers.end(), false), 1);
  EXPECT_LE(store.items().size(), 50u);
}

TEST_F(TrayStoreTest, ClearWhileACopyRunsShowsNothingAndDeletesTheCopy) {
  TrayStore store(trayDir());
  ASSERT_TRUE(addAndSettle(store, urls({source("old.txt")})));
  bool answered = false;
  // The answer arrives before the copy is entered, so clearing from inside the callback hits a
  // copy that is accepted but not yet an item.
  store.add(urls({source("late.txt")}), [&](TrayDrop drop) {
    EXPECT_EQ(drop, TrayDrop::added);
    answered = true;
    store.clear();  // the copy cannot have finished on the main thread yet
  });
  // Waiting for the answer alone would check too early, before a late copy had its chance to
  // reappear.
  ASSERT_TRUE(waitUntil([&] { return answered && store.pendingCount() == 0; }));
  EXPECT_TRUE(store.items().empty());
  EXPECT_EQ(indexBytes(), "[]");
  EXPECT_FALSE(QFileInfo::exists(trayDir() + "/old.txt"));
  EXPECT_FALSE(QFileInfo::exists(trayDir() + "/late.txt"));
}

TEST_F(TrayStoreTest, AFailedCopyIsLoggedAndLeavesTheRestOfTheBatch) {
  test::LogCapture logs;
  TrayStore store(trayDir());
  const QString gone = root.path() + "/drops/gone.txt";
  // A source that does not exist still gets the answer added, because its failure shows up only
  // when the copy is made. The other file is stored as usual.
  EXPECT_TRUE(addAndSettle(store, urls({gone, source("ok.txt")})));
  EXPECT_EQ(stored(store), QStringList{"ok.txt"});
  EXPECT_TRUE(logs.messages("Tray").join('\n').contains("File could not be copied to the tray"));
}

// A copy of a FIFO would wait for a writer forever (and hold a worker): a
// FIFO or a device dropped is refused with its own notice, the regular files
// of the batch are taken, and a FIFO inside a dropped folder is left out.
TEST_F(TrayStoreTest, FifosAndDevicesAreRefusedAndNeverWaitedOn) {
  const QString fifo = root.path() + "/drops/pipe";
  const QString inFolder = root.path() + "/drops/folder/pipe";
  // Creates the drops folder and the folder inside it, which mkfifo does not do by itself.
  source("folder/keep.txt");
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  ASSERT_EQ(::mkfifo(QFile::encodeName(inFolder).constData(), 0600), 0);
  // Whatever waits on a FIFO is let go at the end (a writer comes and goes).
  const auto release = qScopeGuard([&] {
    for (const QString& f : {fifo, inFolder})
      if (const int fd = ::open(QFile::encodeName(f).constData(), O_WRONLY | O_NONBLOCK); fd >= 0) ::close(fd);
  });
  TrayStore store(trayDir());
  // The answer names the refused FIFO although ok.txt from the same drop is taken, as the stored
  // names below show.
  EXPECT_EQ(dropAndSettle(store, urls({fifo, source("ok.txt")})), TrayDrop::notAFile);
  EXPECT_EQ(dropAndSettle(store, urls({QStringLiteral("/dev/null")})), TrayDrop::notAFile);
  EXPECT_EQ(dropAndSettle(store, urls({root.path() + "/drops/folder"})), TrayDrop::added);
  EXPECT_EQ(stored(store), (QStringList{"ok.txt", "folder"}));
  EXPECT_TRUE(QFileInfo(trayDir() + "/folder/keep.txt").isFile());
  EXPECT_FALSE(QFileInfo::exists(trayDir() + "/folder/pipe"));
}

TEST_F(TrayStoreTest, UnreadableIndexStartsEmptyAndIsKeptAside) {
  const QString held = source("held.png");
  QDir().mkpath(trayDir());
  QFile::copy(held, trayDir() + "/held.png");
  // This is valid JSON, but the id is no UUID and the other fields are missing, so the index as a
  // whole cannot be decoded.
  writeIndex("[{\"id\":\"broken\"}]");
  test::LogCapture logs;
  TrayStore store(trayDir());
  EXPECT_TRUE(store.items().empty());
  EXPECT_EQ(store.indexStatus(), TrayStore::IndexStatus::unreadable);
  EXPECT_FALSE(store.indexProblem().isEmpty());
  EXPECT_TRUE(logs.messages("Tray").join('\n').contains("Tray index could not be read"));
  EXPECT_EQ(indexBytes(), "[{\"id\":\"broken\"}]");  // not written back at start

  // The first change writes a new index. The old one has to be moved aside before that, or its
  // bytes would be lost.
  ASSERT_TRUE(addAndSettle(store, urls({source("new.txt")})));
  EXPECT_EQ(store.indexStatus(), TrayStore::IndexStatus::ok);
  const auto index = Tray::decodeIndex(indexBytes());
  ASSERT_TRUE(index);
  ASSERT_EQ(index->size(), 1u);
  EXPECT_EQ(index->front().storedName, "new.txt");
  QFile kept(trayDir() + "/index.unreadable.json");
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), "[{\"id\":\"broken\"}]");
  // The picture has no readable entry, so it is not an item, but it is not deleted either.
  EXPECT_TRUE(QFileInfo::exists(trayDir() + "/held.png"));
}

TEST_F(TrayStoreTest, EntriesWithoutTheirFileAreHiddenUntilTheNextChange) {
  seed(2);
  QFile::remove(trayDir() + "/seed 0");
  const QByteArray before = indexBytes();
  TrayStore store(trayDir());
  // The entry for the missing file is left out of the items, while the index on disk stays as it
  // was.
  EXPECT_EQ(stored(store), QStringList{"seed 1"});
  EXPECT_EQ(indexBytes(), before);

  test::LogCapture logs;
  // Removed behind the store's back, so remove() finds no file. The entry still goes and the
  // failure is logged. The empty index also shows that the hidden entry for "seed 0" went with
  // this write.
  QFile::remove(trayDir() + "/seed 1");
  store.remove(store.items().front());
  EXPECT_TRUE(store.items().empty());
  EXPECT_EQ(indexBytes(), "[]");
  EXPECT_TRUE(logs.messages("Tray").join('\n').contains("Tray file could not be removed"));
}

// A symbolic link in the folder is not an item, even with an index entry.
TEST_F(TrayStoreTest, SymbolicLinksAreNotItems) {
  seed(1);
  const QString outside = source("secret.txt");
  std::vector<TrayItem> items{{QUuid::createUuid(), "seed 0", "seed 0", 1, QDateTime::currentDateTimeUtc(),
                               TrayItemKind::other},
                              {QUuid::createUuid(), "link", "link", 1, QDateTime::currentDateTimeUtc(),
                               TrayItemKind::other}};
  // Replaces the index from seed(1), whose file for "seed 0" is still needed. Both entries are
  // well formed and the link's target exists, so being a link is the one thing that can exclude
  // it.
  writeIndex(Tray::encodeIndex(items));
  ASSERT_TRUE(QFile::link(outside, trayDir() + "/link"));
  TrayStore store(trayDir());
  EXPECT_EQ(stored(store), QStringList{"seed 0"});
}

TEST_F(TrayStoreTest, ConversionAddsACopyRefusesWhenFullAndLogsFailures) {
  QTemporaryDir scratch;
  std::vector<QString> folders;
  bool failNext = false;
  TrayStore::Options options;
  // Stands in for the real converter: it copies the source under the converted name into a
  // numbered folder, or reports a failure on request. It calls done before returning, so the
  // answers below can be checked without waiting.
  options.converter = [&](const QString& src, ConvertibleFormat format, QObject*,
                          std::function<void(FileConverter::Result)> done) {
    if (failNext) {
      done(std::unexpected(FileConverter::Failure{FileConverter::Failure::Kind::unsupported, {}}));
      return;
    }
    const QString folder = scratch.path() + QStringLiteral("/%1").arg(folders.size());
    QDir().mkpath(folder);
    folders.push_back(folder);
    const QString out = folder + "/" + FileConverter::outputName(QFileInfo(src).fileName(), format);
    QFile::copy(src, out);
    done(out);
  };
  QDir().mkpath(trayDir());
  TrayStore store(trayDir(), options);
  ASSERT_TRUE(addAndSettle(store, urls({source("photo.png"), source("one/photo.png")})));
  // Found by its stored name, since both pictures are displayed as photo.png. The converter is
  // given the stored file, which is why the result is called "photo 2.jpg".
  const TrayItem second = *std::find_if(store.items().begin(), store.items().end(),
                                        [](const TrayItem& i) { return i.storedName == "photo 2.png"; });
  std::optional<bool> answer;
  store.convert(second, ConvertibleFormat::jpeg, [&](bool ok) { answer = ok; });
  EXPECT_EQ(answer, true);
  ASSERT_EQ(store.items().size(), 3u);
  EXPECT_EQ(store.items().back().displayName, "photo 2.jpg");
  EXPECT_EQ(store.items().back().kind, TrayItemKind::image);
  // The store has its own copy by now, so the converter's folder has been removed.
  EXPECT_FALSE(QFileInfo::exists(folders.back()));

  test::LogCapture logs;
  failNext = true;
  answer.reset();
  // The same request with the identifier and the format given as text. The answer is true even
  // though the conversion fails, so true does not promise a new item; the failure goes to the log.
  store.convert(QString(trayIdentifierText(second.id)), QStringLiteral("heic"), [&](bool ok) { answer = ok; });
  EXPECT_EQ(answer, true);
  EXPECT_EQ(store.items().size(), 3u);
  EXPECT_TRUE(logs.messages("Tray").join('\n').contains("Tray conversion failed"));

  // A full tray refuses the converted copy and leaves no temporary file.
  failNext = false;
  // Rewrites the index in the folder that the first store still uses. That store keeps its old
  // list, so from here on the new one is used.
  seed(50);
  TrayStore full(trayDir(), options);
  answer.reset();
  full.convert(full.items().front(), ConvertibleFormat::png, [&](bool ok) { answer = ok; });
  // The tray already holds its limit of 50, and a refused copy is answered with false, unlike the
  // failed conversion above.
  EXPECT_EQ(answer, false);
  EXPECT_EQ(full.items().size(), 50u);
  EXPECT_FALSE(QFileInfo::exists(folders.back()));
}
