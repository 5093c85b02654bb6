/*
 * Follows enrolled faces from memory to the encrypted file and back, with the refusals that
 * protect that file, and checks their JSON form. The store works on a file object, which in turn
 * works with a manager whose cached key decides whether the content can be opened. A store loads
 * when it is built with a key present, or later when the key arrives. A store that could not load
 * answers writes with storeUnreadable, while one that loaded and then lost its key answers
 * sessionLocked. Several tests compare the raw bytes on disk, because a refused write must leave
 * them as they were.
 */
#include "VizelFaceID/credentials/FaceEnrollmentStore.h"
#include "VizelFaceID/recognition/FaceEmbedder.h"

#include "platform/Keychain.h"
#include "platform/OwnerAuthentication.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace vizel;

namespace {

// Stands in for a model by its identifier and dimension. The tests pass ready-made vectors to the
// store, so embedding() just succeeds with an empty one. Another identifier and dimension play the
// part of a change of model.
class Embedder final : public FaceEmbedder {
 public:
  explicit Embedder(QString id = QStringLiteral("arc-v1"), int dim = 3) : id_(std::move(id)), dim_(dim) {}
  QString name() const override { return id_; }
  QString modelIdentifier() const override { return id_; }
  int embeddingDimension() const override { return dim_; }
  bool requiresAlignment() const override { return true; }
  std::expected<std::vector<float>, EmbeddingError> embedding(const cv::Mat&) const override { return std::vector<float>{}; }

 private:
  QString id_;
  int dim_;
};

// Member order matters: the manager is built from home and clock, and the file from the manager,
// so each must be declared after what it uses. Tests declare their stores after the fixture, so
// the stores are destroyed first.
struct Fixture {
  zazur::test::TempHome home;
  zazur::ManualClock clock;
  SecureCredentialManager manager{std::make_shared<zazur::platform::InMemoryKeychain>(),
                                  std::make_shared<zazur::platform::ScriptedOwnerAuthentication>(),
                                  home.file(QStringLiteral("FaceID/face-identities.enc")), clock};
  SecureFaceStore file{manager, home.file(QStringLiteral("FaceID/face-identities.enc"))};
  Embedder arc;

  // The key is one character repeated 32 times, so different characters give different keys.
  // Pending Qt events are run before returning, to let queued reactions to the new key happen.
  void unlock(char key = 'k') {
    manager.setCachedKey(SessionKey::fromBytes(QByteArray(32, key)));
    QCoreApplication::processEvents();
  }
  // A file that cannot be opened reads as empty, so a missing file and an empty one look the same
  // here.
  QByteArray bytes() {
    QFile f(file.filePath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
};

}  // namespace

TEST(FaceEnrollmentStore, LockedThenLoadedWhenTheKeyArrives) {
  Fixture fx;
  FaceEnrollmentStore store(fx.file, fx.clock);
  EXPECT_TRUE(store.isLocked().value());
  EXPECT_TRUE(store.identities()->empty());
  // Writes while nothing was loaded are refused without touching the disk.
  EXPECT_EQ(store.addSample(QStringLiteral("Ana"), {1, 0, 0}, fx.arc, {}, {}).error().kind,
            FaceStoreError::Kind::storeUnreadable);

  fx.unlock();
  // The store learns of the key through a notification, not through a call, so the test waits for
  // the state to change.
  ASSERT_TRUE(zazur::test::waitUntil([&] { return !store.isLocked().value(); }));
  EXPECT_FALSE(store.loadFailure().value());  // a missing file is an empty list
  // The result has two layers: the outer one reports errors, and the inner bool says whether the
  // sample was accepted. Spaces and line breaks around the name are trimmed, as the second store
  // shows by reading back "Ana".
  ASSERT_TRUE(*store.addSample(QStringLiteral("  Ana \n"), {1, 0, 0}, fx.arc, QStringLiteral("center"), 0.8f));
  EXPECT_EQ(fx.bytes().size() > 28, true);
  // Modes are octal: only the owner may read or write the file, and only the owner may enter its
  // folder.
  EXPECT_EQ(zazur::test::fileMode(fx.file.filePath()), 0600);
  EXPECT_EQ(zazur::test::fileMode(fx.home.file(QStringLiteral("FaceID"))), 0700);

  // Dropping the key keeps the list in memory and marks the store locked.
  fx.manager.setCachedKey(std::nullopt);
  ASSERT_TRUE(zazur::test::waitUntil([&] { return store.isLocked().value(); }));
  EXPECT_EQ(store.identities()->size(), 1u);
  // The kind differs from the first refusal because the list was loaded this time; only the key to
  // write it is gone.
  EXPECT_EQ(store.addSample(QStringLiteral("Ana"), {0, 1, 0}, fx.arc, {}, {}).error().kind,
            FaceStoreError::Kind::sessionLocked);

  // A second store reads what the first wrote.
  fx.unlock();
  // The key is already cached, so the constructor loads at once and no waiting is needed.
  FaceEnrollmentStore reader(fx.file, fx.clock);
  ASSERT_EQ(reader.identities()->size(), 1u);
  EXPECT_EQ(reader.identities()->front().name, QStringLiteral("Ana"));
  EXPECT_EQ(reader.identities()->front().samples.front().pose, QStringLiteral("center"));
}

TEST(FaceEnrollmentStore, AnUnreadableFileIsNeverOverwritten) {
  Fixture fx;
  fx.unlock('a');
  {
    // The inner scope ends this store before the key changes, so it cannot react to the second key
    // and touch the file.
    FaceEnrollmentStore store(fx.file, fx.clock);
    ASSERT_TRUE(*store.addSample(QStringLiteral("Ana"), {1, 0, 0}, fx.arc, {}, {}));
  }
  const QByteArray sealed = fx.bytes();
  fx.manager.setCachedKey(std::nullopt);
  fx.unlock('b');  // another key
  FaceEnrollmentStore store(fx.file, fx.clock);
  // Having a key and having read the file are separate states: this store is unlocked, yet its
  // empty list means "not readable", not "nobody enrolled". Saving from that list would wipe out
  // the faces on disk.
  EXPECT_FALSE(store.isLocked().value());
  EXPECT_TRUE(store.identities()->empty());
  EXPECT_EQ(store.loadFailure().value(),
            QStringLiteral("Não foi possível descriptografar. A credencial guardada pode estar corrompida."));

  // This identity is not in the store's empty list, yet remove() must still answer with the
  // refusal rather than report that there was nothing to do.
  FaceIdentity ana{QUuid::createUuid(), QStringLiteral("Ana"), {}, QStringLiteral("arc-v1"), 3, {}, true};
  const auto refused = FaceStoreError::Kind::storeUnreadable;
  EXPECT_EQ(store.addSample(QStringLiteral("Ana"), {1, 0, 0}, fx.arc, {}, {}).error().kind, refused);
  EXPECT_EQ(store.commitEnrollment({}, QStringLiteral("Bia"), {FaceSample{{1, 0, 0}, {}, {}, {}}}, fx.arc).error().kind,
            refused);
  EXPECT_EQ(store.remove(ana).error().kind, refused);
  EXPECT_EQ(FaceStoreError{refused}.description(),
            QStringLiteral("Não foi possível ler os rostos cadastrados, então nada foi salvo. Salvar agora apagaria "
                           "esses rostos."));
  EXPECT_EQ(fx.bytes(), sealed);

  // Removing everything is the way out.
  ASSERT_TRUE(store.deleteAll());
  EXPECT_FALSE(QFile::exists(fx.file.filePath()));
  EXPECT_FALSE(store.loadFailure().value());
  // Deleting clears the load failure as well, so the same store accepts writes again without being
  // rebuilt.
  EXPECT_TRUE(*store.addSample(QStringLiteral("Bia"), {0, 1, 0}, fx.arc, {}, {}));
}

// The faces file is read only when it is a regular file of a sane size, and
// a save never follows a link in its place: each odd file shows a reason,
// refuses writes and is left as it is.
TEST(FaceEnrollmentStore, OnlyARegularBoundedFileIsReadAndNoLinkIsFollowed) {
  // `make` puts the odd file at `path`; `elsewhere` is an existing file for a link to point to.
  // `failure` is the start of the expected message.
  struct Case {
    const char* name;
    std::function<void(const QString& path, const QString& elsewhere)> make;
    QString failure;
  };
  // The fifo matters because a plain blocking open for reading would wait until somebody writes to
  // it, so a missing type check would hang the test rather than fail it.
  const std::vector<Case> cases{
      {"link", [](const QString& path, const QString& elsewhere) { ASSERT_TRUE(QFile::link(elsewhere, path)); },
       QStringLiteral("O arquivo dos rostos cadastrados é um link simbólico e não foi lido.")},
      {"fifo", [](const QString& path, const QString&) { ASSERT_EQ(::mkfifo(path.toLocal8Bit().constData(), 0600), 0); },
       QStringLiteral("Não foi possível ler o arquivo dos rostos cadastrados: ")},
      {"too large",
       [](const QString& path, const QString&) {
         QFile f(path);
         ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         // One byte over the limit is the smallest size that must be refused. Resizing sets the
         // length without writing the content out.
         ASSERT_TRUE(f.resize(SecureFaceStore::maxFileBytes + 1));
       },
       QStringLiteral("Não foi possível ler o arquivo dos rostos cadastrados: ")},
      {"older format",
       [](const QString& path, const QString&) {
         QFile f(path);
         ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         f.write(QByteArray(64, '\x17'));  // nonce ‖ ciphertext ‖ tag, no header
       },
       description(SecureCredentialError::olderFormat)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture fx;
    // Nothing has been saved yet, so the folder that will hold the odd file has to be made first.
    QDir().mkpath(QFileInfo(fx.file.filePath()).path());
    const QString elsewhere = fx.home.file(QStringLiteral("elsewhere.txt"));
    {
      QFile other(elsewhere);
      ASSERT_TRUE(other.open(QIODevice::WriteOnly));
      other.write("not yours");
    }
    QFile::setPermissions(elsewhere, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    c.make(fx.file.filePath(), elsewhere);
    fx.unlock();
    FaceEnrollmentStore store(fx.file, fx.clock);
    ASSERT_TRUE(store.loadFailure().value());
    // Only the beginning is compared, as some messages end in a colon followed by a detail.
    EXPECT_TRUE(store.loadFailure().value()->startsWith(c.failure)) << store.loadFailure().value()->toStdString();
    EXPECT_EQ(store.addSample(QStringLiteral("Ana"), {1, 0, 0}, fx.arc, {}, {}).error().kind,
              FaceStoreError::Kind::storeUnreadable);
  }

  // A save straight through the file: a link in its place is refused and
  // neither it nor its target changes.
  Fixture fx;
  fx.unlock();
  QDir().mkpath(QFileInfo(fx.file.filePath()).path());
  const QString target = fx.home.file(QStringLiteral("target.txt"));
  {
    QFile t(target);
    ASSERT_TRUE(t.open(QIODevice::WriteOnly));
    t.write("keep me");
  }
  // Taken before the save: one that followed the link could change the target's mode while leaving
  // its text alone, and the last check would catch that.
  const auto permissions = QFile::permissions(target);
  ASSERT_TRUE(QFile::link(target, fx.file.filePath()));
  // An empty list goes straight to the file object, without the store's own refusals in between,
  // so the error has to come from the save itself.
  const auto saved = fx.file.save({});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind, FaceStoreError::Kind::writing);
  // The link must still be a link: replacing it with a new regular file would spare the target but
  // still count as a change.
  EXPECT_TRUE(QFileInfo(fx.file.filePath()).isSymLink());
  QFile t(target);
  ASSERT_TRUE(t.open(QIODevice::ReadOnly));
  EXPECT_EQ(t.readAll(), QByteArray("keep me"));
  EXPECT_EQ(QFile::permissions(target), permissions);
}

TEST(FaceEnrollmentStore, AFailedReloadAfterASuccessfulOneAlsoRefusesWrites) {
  Fixture fx;
  fx.unlock();
  FaceEnrollmentStore store(fx.file, fx.clock);
  ASSERT_TRUE(*store.addSample(QStringLiteral("Ana"), {1, 0, 0}, fx.arc, {}, {}));
  QFile f(fx.file.filePath());
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(QByteArray(40, 'z'));  // damaged on disk
  f.close();
  // The earlier success must not count any more. The reload empties the list and sets a failure;
  // if writes were still allowed, the next sample would be saved as the whole list over the
  // damaged file.
  store.reloadIfUnlocked();
  EXPECT_TRUE(store.identities()->empty());
  ASSERT_TRUE(store.loadFailure().value());
  EXPECT_EQ(store.addSample(QStringLiteral("Ana"), {0, 1, 0}, fx.arc, {}, {}).error().kind,
            FaceStoreError::Kind::storeUnreadable);
  EXPECT_EQ(fx.bytes(), QByteArray(40, 'z'));
}

TEST(FaceEnrollmentStore, FailedSavesAndRemovalsAreReportedAndUndone) {
  Fixture fx;
  fx.unlock();
  FaceEnrollmentStore store(fx.file, fx.clock);
  ASSERT_TRUE(*store.addSample(QStringLiteral("Ana"), {1, 0, 0}, fx.arc, {}, {}));
  // A copy, so it stays valid whatever the store does to its list in the calls below.
  const FaceIdentity ana = store.identities()->front();
  fx.manager.setCachedKey(std::nullopt);  // saving now fails
  EXPECT_FALSE(store.remove(ana));
  // The removal is undone in memory when it cannot be saved, so the list keeps matching the file.
  // The flag below follows the same rule.
  EXPECT_EQ(store.identities()->size(), 1u);
  EXPECT_FALSE(store.setEnabled(false, ana.id));
  EXPECT_TRUE(store.identities()->front().isEnabled);

  // A faces file that cannot be removed (here: a folder in its place) is
  // reported and the state stays.
  fx.unlock();
  // The file has to go first, since a folder cannot be made under the same name. The "busy" folder
  // inside keeps the new one from being empty, so a plain remove cannot delete it.
  QFile::remove(fx.file.filePath());
  ASSERT_TRUE(QDir().mkpath(fx.file.filePath() + QStringLiteral("/busy")));
  const auto removed = store.deleteAll();
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().kind, FaceStoreError::Kind::removing);
  EXPECT_EQ(store.identities()->size(), 1u);
}

TEST(FaceEnrollmentStore, NamesSamplesAndEnrollments) {
  Fixture fx;
  fx.unlock();
  FaceEnrollmentStore store(fx.file, fx.clock);
  // A name that is blank after trimming is turned down through the inner false, not as an error.
  EXPECT_FALSE(*store.addSample(QStringLiteral("   "), {1, 0, 0}, fx.arc, {}, {}));
  ASSERT_TRUE(*store.addSample(QStringLiteral("Ana"), {1, 0, 0}, fx.arc, {}, {}));
  ASSERT_TRUE(*store.addSample(QStringLiteral(" Ana "), {0, 1, 0}, fx.arc, {}, {}));
  ASSERT_TRUE(*store.addSample(QStringLiteral("ana"), {0, 0, 1}, fx.arc, {}, {}));  // exact match only
  // " Ana " joined the first identity after trimming, while "ana" became a second one: samples are
  // matched by exact name.
  ASSERT_EQ(store.identities()->size(), 2u);
  EXPECT_EQ(store.identities()->front().samples.size(), 2u);
  const QUuid anaId = store.identities()->front().id;
  // This check is looser than the match in addSample: it ignores both case and accents, so "ÁNA"
  // collides with "Ana".
  EXPECT_TRUE(store.nameIsTaken(QStringLiteral("ÁNA")));
  EXPECT_FALSE(store.nameIsTaken(QStringLiteral("Bia")));

  // Another embedder replaces the samples.
  Embedder fallback(QStringLiteral("fp-v1"), 5);
  // Vectors from two models cannot be compared, so the two old samples are dropped and the
  // identity takes on the new dimension. 2 samples of 3 values become 1 sample of 5.
  ASSERT_TRUE(*store.addSample(QStringLiteral("Ana"), {1, 1, 1, 1, 1}, fallback, {}, {}));
  EXPECT_EQ(store.identities()->front().samples.size(), 1u);
  EXPECT_EQ(store.identities()->front().embeddingDimension, 5);

  // Replacing a missing identity appends a new one.
  auto added = store.commitEnrollment(QUuid::createUuid(), QStringLiteral("Caio"), {FaceSample{{1, 0, 0}, {}, {}, {}}}, fx.arc);
  ASSERT_TRUE(added && *added);
  EXPECT_EQ(store.identities()->size(), 3u);
  // A known id is replaced in place: the identity keeps its id and its position at the front, and
  // only its content changes.
  auto replaced = store.commitEnrollment(anaId, QStringLiteral("Ana Maria"), {FaceSample{{1, 0, 0}, {}, {}, {}}}, fx.arc);
  ASSERT_TRUE(replaced && *replaced);
  EXPECT_EQ((*replaced)->id, anaId);
  EXPECT_EQ(store.identities()->front().name, QStringLiteral("Ana Maria"));
  // The second argument leaves one identity out of the search, so a person being edited does not
  // clash with their own name.
  EXPECT_FALSE(store.nameIsTaken(QStringLiteral("ana maria"), anaId));
  // An enrollment without samples creates nothing: the call succeeds but holds no identity.
  EXPECT_FALSE(*store.commitEnrollment({}, QStringLiteral("X"), {}, fx.arc));

  // Setting the flag it already has writes nothing.
  const QByteArray before = fx.bytes();
  ASSERT_TRUE(store.setEnabled(true, anaId));
  EXPECT_EQ(fx.bytes(), before);
  ASSERT_TRUE(store.setEnabled(false, anaId));
  // Three identities are stored and one has just been switched off, which leaves two.
  EXPECT_EQ(store.activeIdentities().size(), 2u);
}

TEST(FaceIdentityCodec, ReadsDefaultsAndWritesTheLayout) {
  // isEnabled, pose and quality are absent and "extra" is unknown: reading must fill in or leave
  // open the first three and ignore the last.
  const QByteArray json = R"([{"id":"6f1c2a0e-8a8e-4b55-9d3a-0b2c5d6e7f80","name":"Ana","modelIdentifier":"m",
    "embeddingDimension":2,"createdAt":700000000.5,"extra":1,
    "samples":[{"embedding":[0.5,-0.25],"capturedAt":700000001}]}])";
  const auto decoded = FaceIdentityCodec::decode(json);
  ASSERT_TRUE(decoded) << decoded.error().toStdString();
  const FaceIdentity& i = decoded->front();
  EXPECT_TRUE(i.isEnabled);
  EXPECT_FALSE(i.samples.front().pose);
  EXPECT_FALSE(i.samples.front().quality);
  // Times are seconds since the start of 2001 in UTC, not since 1970. 700000000.5 is 8101 days, 20
  // h 26 min 40 s and a half, which falls on 8 March 2023.
  EXPECT_EQ(i.createdAt, QDateTime(QDate(2023, 3, 8), QTime(20, 26, 40, 500), Qt::UTC));

  const auto encoded = FaceIdentityCodec::encode(*decoded);
  ASSERT_TRUE(encoded);
  const QJsonObject o = QJsonDocument::fromJson(*encoded).array().first().toObject();
  // Ids are read in lower case but written in upper case without braces. The flag that was missing
  // is now written out, while a missing pose stays out instead of becoming null.
  EXPECT_EQ(o.value(QStringLiteral("id")).toString(), QStringLiteral("6F1C2A0E-8A8E-4B55-9D3A-0B2C5D6E7F80"));
  EXPECT_TRUE(o.value(QStringLiteral("isEnabled")).toBool());
  EXPECT_FALSE(o.value(QStringLiteral("samples")).toArray().first().toObject().contains(QStringLiteral("pose")));
  // The round trip can be compared exactly because 0.5 and −0.25 have exact binary forms and lose
  // nothing as floats.
  EXPECT_EQ(FaceIdentityCodec::decode(*encoded), decoded);

  // Three ways to be malformed: an entry with a bad id and missing fields, an object where the
  // list should be, and a dimension that is not a whole number.
  for (const char* bad : {R"([{"id":"x","name":"A"}])", R"({"a":1})", R"([{"id":"6f1c2a0e-8a8e-4b55-9d3a-0b2c5d6e7f80",
      "name":"A","modelIdentifier":"m","embeddingDimension":2.5,"createdAt":1,"samples":[]}])"})
    EXPECT_FALSE(FaceIdentityCodec::decode(bad)) << bad;
  // A number beyond the float range is refused on read, as it could never be
  // written again.
  for (const char* far : {R"("embedding":[1e47,0.5],"capturedAt":1)", R"("embedding":[0.5],"quality":-1e300,"capturedAt":1)"})
    EXPECT_FALSE(FaceIdentityCodec::decode(R"([{"id":"6f1c2a0e-8a8e-4b55-9d3a-0b2c5d6e7f80","name":"A","modelIdentifier":"m",
      "embeddingDimension":2,"createdAt":1,"samples":[{)" + QByteArray(far) + "}]}]"))
        << far;
  // JSON has no way to write infinity, so encoding must fail as a whole rather than store a value
  // that could not be read back.
  FaceIdentity inf = i;
  inf.samples.front().embedding[0] = std::numeric_limits<float>::infinity();
  EXPECT_FALSE(FaceIdentityCodec::encode({inf}));
}
