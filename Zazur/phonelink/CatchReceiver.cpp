/*
 * Runs a server for a paired phone while there is an event callback, receiving is enabled and a
 * pairing code exists. Changes to these three meet in update(), which keeps, replaces or drops the
 * server. The server calls its handlers on its own thread; those that need the receiver's state
 * cross to the main thread through onMainAndWait(), while the staging place is shared and used
 * directly. Each server has its own alive flag, which dropServer() clears to release waiting
 * threads. Received items end in store() or receiveText(), which announce them through the
 * callback.
 */
#include "Zazur/phonelink/CatchReceiver.h"

#include "core/phonelink/CatchFileMove.h"
#include "core/shell/MainThread.h"
#include "core/shell/Paths.h"

#include <QDir>
#include <QPointer>
#include <QStandardPaths>
#include <QFile>

#include <condition_variable>
#include <mutex>
#include <unistd.h>

namespace zazur {

namespace {

// Runs `work` on the main thread and waits for its answer on the calling
// (server) thread. The wait ends with `fallback` when the receiver is gone or
// gives this server up, so the server's thread never hangs on a main thread
// that no longer answers it.
template <class R>
R onMainAndWait(QPointer<CatchReceiver> receiver, std::shared_ptr<std::atomic<bool>> alive,
                std::function<R(CatchReceiver&)> work, R fallback) {
  // Owned jointly by the waiting thread and the posted task: the waiter may leave with the
  // fallback before the task runs, and the task then still has somewhere to write.
  struct Shared {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<R> result;
    bool done = false;
  };
  auto shared = std::make_shared<Shared>();
  postToMain([receiver, alive, work = std::move(work), shared, fallback] {
    std::optional<R> value;
    // The receiver is looked at here, on the main thread, and not on the server's thread. The work
    // runs before the lock is taken, so the waiter can keep checking the flag meanwhile.
    if (receiver && *alive)
      value = work(*receiver);
    else
      value = fallback;
    std::lock_guard lock(shared->mutex);
    shared->result = std::move(value);
    shared->done = true;
    shared->cv.notify_all();
  });
  std::unique_lock lock(shared->mutex);
  while (!shared->done) {
    if (!*alive) return fallback;
    // Clearing the alive flag does not notify this condition variable, so the wait wakes every 20
    // ms to look at the flag again.
    shared->cv.wait_for(lock, std::chrono::milliseconds(20));
  }
  return *shared->result;
}

// The cache folder's staging candidate: XDG_CACHE_HOME (or ~/.cache), under
// the home folder tests give.
QString cacheStagingFolder() {
  const QString home = Paths::homeFolder();
  QString cache = home + QStringLiteral("/.cache");
  // The user's cache setting counts only for the real home folder. With a home of /tmp/h the
  // result is /tmp/h/.cache/Zazur/CatchIncoming, whatever XDG_CACHE_HOME says.
  if (home == QDir::homePath()) {
    const QString xdg = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (!xdg.isEmpty()) cache = xdg;
  }
  return cache + QStringLiteral("/Zazur/CatchIncoming");
}

}  // namespace

CatchReceiver::CatchReceiver(CatchPairingCode& pairingCode, PlatformDeviceIdentity identity, Dependencies dependencies,
                             QObject* parent)
    : QObject(parent),
      pairingCode_(pairingCode),
      identity_(std::move(identity)),
      deps_(std::move(dependencies)),
      saveFolder_(Paths::homeFolder() + QStringLiteral("/Downloads")),
      staging_(std::make_shared<CatchStagingPlace>(cacheStagingFolder())) {
  staging_->setSaveFolder(saveFolder_);
  deps_.serverOptions.directory = deps_.directory;
  // Guarantees that store() and receiveText() have an object to call when none was supplied.
  if (!deps_.actions) deps_.actions = std::make_shared<platform::SimulatedReceivedItemActions>();
  // A stored list that does not decode is treated as an empty one.
  if (auto data = deps_.defaults->dataForKey(QString::fromLatin1(devicesKey)))
    devices = CatchDevices::decode(*data).value_or(QList<CatchDevice>{});
  // The first value is skipped, so the subscription itself does not start anything. update() reads
  // the code from the source instead of taking the value given, so it has to run after the source
  // holds the new one.
  subscriptions_ += pairingCode_.code.subscribe(
      skipFirst<std::optional<QString>>(onMain<std::optional<QString>>(this, [this](const std::optional<QString>&) {
        update();
      })));
}

CatchReceiver::~CatchReceiver() { dropServer(); }

void CatchReceiver::setEnabled(bool enabled) {
  enabled_ = enabled;
  update();
}

void CatchReceiver::start(Callback onEvent) {
  onEvent_ = std::move(onEvent);
  update();
}

void CatchReceiver::stop() {
  // Without a callback update() wants no server, so this also shuts down a running one.
  onEvent_ = nullptr;
  update();
}

void CatchReceiver::setSaveFolder(const QString& path) {
  saveFolder_ = path;
  // A running server is not restarted: its handlers ask the shared staging place for the folders
  // at each call.
  staging_->setSaveFolder(path);
}

void CatchReceiver::dropServer() {
  // Cleared before the server is cancelled, so that a server thread waiting in onMainAndWait() can
  // leave; the main thread is busy here and cannot run its task.
  if (serverAlive_) *serverAlive_ = false;
  if (server_) server_->cancel();
  server_.reset();
  serverAlive_.reset();
  serverCode_.reset();
  port_.reset();
}

void CatchReceiver::update() {
  std::optional<QString> wanted;
  if (onEvent_ && enabled_) wanted = pairingCode_.code.value();
  // serverCode_ is the code the present server was created with. Equal values, both empty
  // included, need no work, so update() may be called freely. Going from code A to code B passes
  // this line, drops A's server and creates one for B.
  if (wanted == serverCode_) return;
  if (server_ || serverCode_) {
    dropServer();
    isListening = false;
  }
  if (!wanted) return;
  // A fresh flag per server: the old server's handlers keep their own, which stays false when a
  // new server starts.
  auto alive = std::make_shared<std::atomic<bool>>(true);
  auto created = platform::CatchServer::create(*wanted, PlatformDevice::serviceName(identity_.name), CatchRole::mac,
                                               staging_->stagingFolder(), makeHandlers(alive), deps_.serverOptions);
  if (!created) {
    const QString text = created.error().code == platform::CatchServer::Failure::Code::invalidCode
                             ? QStringLiteral("invalidCode")
                             : created.error().description;
    log_.error(QStringLiteral("Server not created: %1").arg(text));
    // serverCode_ is still empty here, so the next update() tries again.
    return;
  }
  // The members are set before start(), because the callbacks below compare server_ with the
  // server they belong to.
  server_ = std::move(*created);
  serverAlive_ = alive;
  serverCode_ = wanted;
  platform::CatchServer* server = server_.get();
  QPointer<CatchReceiver> self = this;
  server_->onFailure = [self, server](const QString& message) {
    postToMain(self, [self, server, message] {
      // A late report from a server that has been replaced must not bring down its successor. The
      // raw pointer is only compared, never followed.
      if (self && self->server_.get() == server) self->serverFailed(message);
    });
  };
  server_->start([self, server](std::expected<quint16, platform::CatchServer::Failure> result) {
    postToMain(self, [self, server, result] {
      if (!self || self->server_.get() != server) return;
      if (result) {
        // The port and isListening are set once the start has succeeded; until then the server
        // exists but is not announced as listening.
        self->port_ = *result;
        self->isListening = true;
      } else {
        self->serverFailed(result.error().description);
      }
    });
  });
}

void CatchReceiver::serverFailed(const QString& message) {
  log_.error(QStringLiteral("Server failed: %1").arg(message));
  // This also empties serverCode_, so a later update() can start a server with the same code.
  // Nothing is retried from here.
  dropServer();
  isListening = false;
}

// These handlers outlive no assumption about the receiver: they hold a guarded pointer, the
// server's flag and a share of the staging place. The QPointer is passed along and tested on the
// main thread.
CatchServerHandlers CatchReceiver::makeHandlers(const std::shared_ptr<std::atomic<bool>>& alive) {
  QPointer<CatchReceiver> self = this;
  CatchServerHandlers h;
  h.admit = [self, alive](const QString& id, const QString& name) {
    // The fallback refuses the device when the receiver can no longer answer.
    return onMainAndWait<bool>(self, alive, [id, name](CatchReceiver& r) { return r.admit(id, name); }, false);
  };
  std::shared_ptr<CatchStagingPlace> staging = staging_;
  h.stagingFolder = [staging] { return staging->stagingFolder(); };
  // The item lands in its staging folder and then in the save folder: both
  // disks keep a margin free (one check when they are the same).
  h.hasRoomFor = [staging](const QString& folder, const CatchItemMeta& meta) {
    if (!CatchStaging::hasRoomFor(folder, meta.byteCount)) return false;
    const QString saveFolder = staging->saveFolder();
    return CatchStaging::onSameFileSystem(folder, saveFolder) || CatchStaging::hasRoomFor(saveFolder, meta.byteCount);
  };
  h.store = [self, alive, staging](const QString& path, const CatchItemMeta& meta) {
    using Result = std::expected<QString, QString>;
    // A staged file on another file system than the save folder (the folder
    // was changed meanwhile, or it cannot hold a staging folder) is copied
    // next to it here, on the server's thread, so that the main thread only
    // renames.
    auto beside = CatchStaging::bringBeside(path, staging->saveFolder());
    if (!beside) return Result(std::unexpected(beside.error()));
    Result result = onMainAndWait<Result>(self, alive, [staged = *beside, meta](CatchReceiver& r) {
      return r.store(staged, meta);
    }, Result(std::unexpected(QStringLiteral("The receiver is gone"))));
    // The session removes only the file it staged.
    if (!result && *beside != path) QFile::remove(*beside);
    return result;
  };
  h.text = [self, alive](const QString& text) {
    // The boolean is there only because onMainAndWait() has to return something; the wait keeps
    // the server's thread here until the text has been handled.
    onMainAndWait<bool>(self, alive, [text](CatchReceiver& r) {
      r.receiveText(text);
      return true;
    }, false);
  };
  h.macName = [self, alive] {
    return onMainAndWait<QString>(self, alive, [](CatchReceiver& r) { return r.identity_.name; },
                                  QStringLiteral("Mac"));
  };
  h.portal = [self](const CatchPortalEvent& event) {
    // Posted without waiting, unlike the handlers that need an answer, so the transfer is not held
    // up by what onPortal does.
    postToMain(self, [self, event] {
      if (self && self->onPortal) self->onPortal(event);
    });
  };
  h.portalStyle = [self, alive] {
    return onMainAndWait<std::optional<QString>>(self, alive, [](CatchReceiver& r) { return r.portalStyle_; },
                                                 std::nullopt);
  };
  return h;
}

bool CatchReceiver::admit(const QString& deviceID, const QString& deviceName) {
  // The device is recorded before the decision, so a blocked one is also kept up to date in the
  // list, where setBlocked() can find it.
  devices = CatchDevices::seen(devices.value(), deviceID, deviceName, deps_.clock->now());
  saveDevices();
  const bool allowed = CatchDevices::isAllowed(devices.value(), deviceID);
  log_.info(QStringLiteral("Hello from %1: %2").arg(Logger::priv(deviceName), allowed ? "admitted" : "blocked"));
  return allowed;
}

std::expected<QString, QString> CatchReceiver::store(const QString& stagedPath, const CatchItemMeta& meta) {
  QDir folder(saveFolder_);
  if (!QDir().mkpath(saveFolder_)) return std::unexpected(QStringLiteral("The save folder cannot be created"));
  // Hidden and system entries are listed too, since a dangling link or a dot file occupies a name
  // just as an ordinary file does.
  const QStringList entries = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  const QSet<QString> existing(entries.begin(), entries.end());
  // Names are cut to what the folder's file system holds (bytes of UTF-8).
  const long nameMax = ::pathconf(QFile::encodeName(saveFolder_).constData(), _PC_NAME_MAX);
  // pathconf gives -1 when it has no answer, and 255 is used then; a file system reporting 143
  // gets names cut to 143.
  const QString name =
      CatchFileNames::uniqueName(CatchFileNames::safeName(meta.name), existing, nameMax > 0 ? int(nameMax) : 255);
  const QString target = folder.filePath(name);
  // A failed move returns before the follow-up action and the event, so neither refers to a file
  // that was not saved.
  if (auto moved = moveWithoutReplacing(stagedPath, target); !moved) {
    log_.error(QStringLiteral("Not saved: %1").arg(moved.error()));
    return std::unexpected(moved.error());
  }
  switch (afterReceiving_) {
    case CatchAfterReceiving::revealInFinder:
      deps_.actions->revealFile(target);
      break;
    case CatchAfterReceiving::open:
      // A file that fails this check remains saved and is still announced below; it is just not
      // opened.
      if (isSafeToOpen(target))
        deps_.actions->openFile(target);
      else
        log_.notice(QStringLiteral("Not opened: %1 may run code").arg(Logger::priv(name)));
      break;
    case CatchAfterReceiving::nothing:
      break;
  }
  // Carries the name finally used, which may differ from the one sent.
  if (onEvent_) onEvent_(OverlayEvent::CatchReceived{name});
  return name;
}

// Finds a link only when the whole text is one: surrounding blanks are trimmed, but a sentence
// containing a link gives nothing because of its inner spaces. A bare domain fails for lack of a
// scheme, and mailto: for having another one.
std::optional<QUrl> CatchReceiver::linkIn(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  for (QChar c : trimmed)
    if (c.isSpace()) return std::nullopt;
  const QUrl url(trimmed, QUrl::StrictMode);
  if (!url.isValid()) return std::nullopt;
  const QString scheme = url.scheme().toLower();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return std::nullopt;
  // Turns away text such as "http:/notes", which has a scheme and a path but no host.
  if (url.host().isEmpty()) return std::nullopt;
  return url;
}

void CatchReceiver::receiveText(const QString& text) {
  // The clipboard receives the text untrimmed, whether or not it is also opened as a link.
  deps_.actions->setPasteboardText(text);
  if (openLinks_) {
    if (auto url = linkIn(text)) deps_.actions->openLink(*url);
  }
  if (onEvent_) onEvent_(OverlayEvent::CatchReceived{QStringLiteral("Texto copiado")});
}

void CatchReceiver::setBlocked(const QString& deviceID, bool blocked) {
  // Edits a copy and publishes the whole list, so subscribers are told of the change. An unknown
  // id changes nothing, and admit() applies the new setting the next time it is asked.
  auto list = devices.value();
  for (auto& d : list) {
    if (d.id != deviceID) continue;
    d.isBlocked = blocked;
    devices = list;
    saveDevices();
    return;
  }
}

void CatchReceiver::saveDevices() {
  // Writes the form the constructor decodes, under the same key; the two must change together.
  deps_.defaults->set(QString::fromLatin1(devicesKey), QVariant(CatchDevices::encode(devices.value())));
}

}  // namespace zazur
