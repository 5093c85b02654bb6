/*
 * Advertises and browses network services by asynchronous D-Bus calls to the Avahi daemon. One
 * shared Agent holds the state, and replies and signals reach it through weak pointers and look
 * their entry up again, since it may have gone meanwhile. An advertisement goes through publish,
 * addService and a commit, with rename leading back to addService when the name is taken. A
 * browser's items pass through a bounded resolve queue, and deliver then hands over the complete
 * result list. When the daemon leaves, browsers end but advertisements stay stored, to be
 * published afresh on its return.
 */
#include "platform/phonelink/AvahiServiceDirectory.h"

#include "core/shell/Log.h"
#include "core/shell/MainThread.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QTimer>

#include <deque>

#include <map>
#include <tuple>

namespace zazur::platform {

namespace detail {
// Receives D-Bus signals for one owner and hands them to a function; deleting
// it ends the connection.
class AvahiSignalSink : public QObject {
  Q_OBJECT
 public:
  std::function<void(const QDBusMessage&)> handler;
 public Q_SLOTS:
  // A slot found by its name, because QDBusConnection::connect takes a SLOT string and not a
  // lambda; this is why the class needs Q_OBJECT and the moc include at the end.
  void deliver(const QDBusMessage& message) {
    if (handler) handler(message);
  }
};
}  // namespace detail

namespace {

const QString kService = QStringLiteral("org.freedesktop.Avahi");
const QString kServer = QStringLiteral("org.freedesktop.Avahi.Server");
const QString kEntryGroup = QStringLiteral("org.freedesktop.Avahi.EntryGroup");
const QString kServiceBrowser = QStringLiteral("org.freedesktop.Avahi.ServiceBrowser");
constexpr int kUnspecified = -1;  // any interface, any protocol
constexpr int kProtoInet6 = 1;
// Entry group states.
constexpr int kGroupCollision = 3;
constexpr int kGroupFailure = 4;
// Twelve alternatives are asked for; the thirteenth collision gives up. The count starts over when
// the daemon returns.
constexpr int kMaxRenames = 12;
// Resolving: at most this many at once for the whole directory (the daemon
// also caps the objects of one client), each bounded in time and tried again
// a few times, so that a peer announcing hundreds of services neither hides
// the others nor costs one failed try forever.
constexpr int kMaxResolving = 32;
// Includes the first try, so a failing item is retried three times, after 1, 3 and 9 seconds.
constexpr int kResolveAttempts = 4;
constexpr int kResolveTimeoutMs = 10'000;
constexpr int kFirstRetryMs = 1'000;

const Logger& log() {
  static const Logger l("ServiceDirectory");
  return l;
}

// Builds an array of byte arrays, one "key=value" entry for each pair. The element type is given
// to beginArray so that an empty map still has the right D-Bus signature.
QVariant textRecordArgument(const QMap<QString, QString>& txt) {
  QDBusArgument arg;
  arg.beginArray(qMetaTypeId<QByteArray>());
  for (auto it = txt.constBegin(); it != txt.constEnd(); ++it) arg << (it.key() + QLatin1Char('=') + it.value()).toUtf8();
  arg.endArray();
  return QVariant::fromValue(arg);
}

QMap<QString, QString> textRecordFrom(const QVariant& value) {
  // QtDBus leaves the nested array undecoded inside a QDBusArgument; a value of another kind
  // yields an empty record.
  if (!value.canConvert<QDBusArgument>()) return {};
  const QDBusArgument arg = value.value<QDBusArgument>();
  QList<QByteArray> entries;
  arg.beginArray();
  while (!arg.atEnd()) {
    QByteArray entry;
    arg >> entry;
    entries << entry;
  }
  arg.endArray();
  return textRecordFromEntries(entries);
}

}  // namespace

struct AvahiServiceDirectory::Agent : std::enable_shared_from_this<Agent> {
  // An empty group means that the daemon holds no group for this entry that we know of: it has not
  // answered yet, or it has left the bus. Calls on the group must check for that first.
  struct Advertisement {
    ServiceRecord record;
    QString name;   // the record's name, or the alternative after a collision
    QString group;  // the entry group's path, once made
    std::unique_ptr<detail::AvahiSignalSink> sink;
    int renames = 0;
  };
  // One resolved appearance of a service (one interface and protocol).
  struct Found {
    QMap<QString, QString> txt;
    QString address;
    quint16 port = 0;
    // deliver() picks the lowest rank among the appearances that share a name.
    int rank = 0;  // lower is better: LAN IPv4, LAN IPv6, loopback
  };
  using ItemKey = std::tuple<int, int, QString, QString, QString>;  // interface, protocol, name, type, domain
  // Shared between the browsers map, the subscription and, weakly, the pending replies. Once ended
  // it is not started again; browsing anew makes a new Browser.
  struct Browser {
    QString type;
    std::function<void(const Results&)> onResults;
    std::function<void(const QString&)> onFailure;
    QString path;
    std::unique_ptr<detail::AvahiSignalSink> sink;
    std::vector<QDBusMessage> early;  // signals that came before the browser's path
    // An item without a value is known but not resolved; it is kept here so that a removal can
    // cancel its resolving, and deliver() leaves it out.
    std::map<ItemKey, std::optional<Found>> items;
    bool ended = false;
  };

  explicit Agent(QDBusConnection b) : bus(std::move(b)) {}

  QDBusConnection bus;
  std::unique_ptr<QDBusServiceWatcher> watcher;
  // One counter for advertisements, browsers and recovery watchers. It starts at 1 because
  // advertise() uses 0 for "not published yet".
  std::uint64_t nextID = 1;
  std::map<std::uint64_t, Advertisement> ads;
  std::map<std::uint64_t, std::shared_ptr<Browser>> browsers;
  std::map<std::uint64_t, std::shared_ptr<std::function<void()>>> recoveryWatchers;

  // Must run before any call(), which uses the watcher as parent of its pending replies. It is not
  // part of the constructor because weak_from_this() gives an empty pointer until the shared
  // pointer owns the object.
  void watchDaemon() {
    watcher = std::make_unique<QDBusServiceWatcher>(
        kService, bus, QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration);
    std::weak_ptr<Agent> weak = weak_from_this();
    QObject::connect(watcher.get(), &QDBusServiceWatcher::serviceUnregistered, watcher.get(), [weak] {
      if (auto self = weak.lock()) self->daemonGone();
    });
    QObject::connect(watcher.get(), &QDBusServiceWatcher::serviceRegistered, watcher.get(), [weak] {
      if (auto self = weak.lock()) self->daemonBack();
    });
  }

  // The attempt counts from 0. The browser is held weakly, so a queued job does not keep an
  // abandoned browser alive.
  struct PendingResolve {
    std::weak_ptr<Browser> browser;
    ItemKey key;
    int attempt = 0;
  };
  std::deque<PendingResolve> resolveQueue;
  // ResolveService calls now in flight: raised in pumpResolves, lowered once for each reply,
  // errors and timeouts included.
  int resolving = 0;

  // Calls a method of the daemon; `done` runs on the main thread with the reply.
  void call(const QString& path, const QString& interface, const QString& method, const QVariantList& args,
            std::function<void(const QDBusMessage&)> done, int timeoutMs = -1) {
    QDBusMessage message = QDBusMessage::createMethodCall(kService, path, interface, method);
    message.setArguments(args);
    // As a child of the daemon watcher, a pending reply is deleted together with the Agent and its
    // callback then does not run. The request itself has already been sent, which the Free calls
    // of the destructor rely on.
    auto* pending = new QDBusPendingCallWatcher(bus.asyncCall(message, timeoutMs), watcher.get());
    QObject::connect(pending, &QDBusPendingCallWatcher::finished, pending,
                     [done = std::move(done)](QDBusPendingCallWatcher* w) {
                       w->deleteLater();
                       if (done) done(w->reply());
                     });
  }

  // --- advertising ---------------------------------------------------------

  void publish(std::uint64_t id) {
    auto it = ads.find(id);
    if (it == ads.end()) return;
    std::weak_ptr<Agent> weak = weak_from_this();
    call(QStringLiteral("/"), kServer, QStringLiteral("EntryGroupNew"), {}, [weak, id](const QDBusMessage& reply) {
      auto self = weak.lock();
      if (!self) return;
      if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        log().error(QStringLiteral("Service not advertised: %1").arg(reply.errorMessage()));
        return;
      }
      const QString path = reply.arguments().at(0).value<QDBusObjectPath>().path();
      auto it = self->ads.find(id);
      if (it == self->ads.end()) {  // withdrawn in the meantime
        // withdraw() had no path to free at that time, so the group that has just been made is
        // released here; otherwise the daemon would keep it as long as the bus connection lives.
        self->call(path, kEntryGroup, QStringLiteral("Free"), {}, nullptr);
        return;
      }
      it->second.group = path;
      it->second.sink = std::make_unique<detail::AvahiSignalSink>();
      it->second.sink->handler = [weak, id](const QDBusMessage& m) {
        if (auto self = weak.lock()) self->groupStateChanged(id, m);
      };
      // Connected before the service is added, so that a collision reported right after the commit
      // is not missed.
      self->bus.connect(kService, path, kEntryGroup, QStringLiteral("StateChanged"), it->second.sink.get(),
                        SLOT(deliver(QDBusMessage)));
      self->addService(id);
    });
  }

  // Runs for a fresh group and again after a rename has reset it, each time with the current name
  // and not the record's own.
  void addService(std::uint64_t id) {
    auto it = ads.find(id);
    if (it == ads.end() || it->second.group.isEmpty()) return;
    const Advertisement& ad = it->second;
    const QString group = ad.group;
    const QVariantList args{kUnspecified,
                            kUnspecified,
                            0u,
                            ad.name,
                            ad.record.type,
                            QString(),  // the default domain
                            QString(),  // this machine's host name: its LAN addresses
                            QVariant::fromValue<quint16>(ad.record.port),
                            textRecordArgument(ad.record.txt)};
    std::weak_ptr<Agent> weak = weak_from_this();
    call(group, kEntryGroup, QStringLiteral("AddService"), args, [weak, id, group](const QDBusMessage& reply) {
      auto self = weak.lock();
      if (!self) return;
      auto it = self->ads.find(id);
      // The reply may belong to a group of a daemon that has left since. daemonGone() cleared that
      // path and daemonBack() may have led to a new one, which this reply must neither rename nor
      // commit.
      if (it == self->ads.end() || it->second.group != group) return;
      if (reply.type() != QDBusMessage::ReplyMessage) {
        // Another program on this machine has the name.
        if (reply.errorName() == QLatin1String("org.freedesktop.Avahi.CollisionError")) {
          self->rename(id);
          return;
        }
        log().error(QStringLiteral("Service not advertised: %1").arg(reply.errorMessage()));
        return;
      }
      // The daemon announces the group only after the commit. A clash with another machine shows
      // up later as a state change, not in this reply.
      self->call(group, kEntryGroup, QStringLiteral("Commit"), {}, [](const QDBusMessage& r) {
        if (r.type() != QDBusMessage::ReplyMessage)
          log().error(QStringLiteral("Service not advertised: %1").arg(r.errorMessage()));
      });
    });
  }

  void groupStateChanged(std::uint64_t id, const QDBusMessage& message) {
    auto it = ads.find(id);
    // Signals from a group that is no longer this entry's are dropped.
    if (it == ads.end() || message.path() != it->second.group || message.arguments().isEmpty()) return;
    const int state = message.arguments().at(0).toInt();
    if (state == kGroupFailure) {
      const QString why = message.arguments().value(1).toString();
      log().error(QStringLiteral("Service not advertised: %1").arg(why));
      return;
    }
    // The remaining states need no action: a local clash is seen in the AddService reply, a
    // network one here.
    if (state != kGroupCollision) return;
    rename(id);
  }

  // The name is taken (on the network or on this machine): take the daemon's
  // next alternative and add the service again.
  void rename(std::uint64_t id) {
    auto it = ads.find(id);
    if (it == ads.end() || it->second.group.isEmpty()) return;
    if (++it->second.renames > kMaxRenames) {
      log().error(QStringLiteral("Service not advertised: no free name"));
      return;
    }
    const QString group = it->second.group;
    std::weak_ptr<Agent> weak = weak_from_this();
    // The alternative is derived from the name in use, so a second collision moves on to a further
    // name and does not get the first alternative again.
    call(QStringLiteral("/"), kServer, QStringLiteral("GetAlternativeServiceName"), {it->second.name},
         [weak, id, group](const QDBusMessage& reply) {
           auto self = weak.lock();
           if (!self || reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return;
           auto it = self->ads.find(id);
           if (it == self->ads.end() || it->second.group != group) return;
           it->second.name = reply.arguments().at(0).toString();
           log().notice(QStringLiteral("Service name taken; advertised as %1")
                            .arg(Logger::priv(it->second.name)));
           // The reset empties the group but keeps its path and signal connection. addService
           // waits for the reply, because the old entry has to be out of the group first.
           self->call(group, kEntryGroup, QStringLiteral("Reset"), {}, [weak, id](const QDBusMessage&) {
             if (auto self = weak.lock()) self->addService(id);
           });
         });
  }

  void withdraw(std::uint64_t id) {
    auto it = ads.find(id);
    if (it == ads.end()) return;
    // With no path yet, erasing the entry is enough: the reply in publish() finds the id missing
    // and frees the new group.
    if (!it->second.group.isEmpty()) call(it->second.group, kEntryGroup, QStringLiteral("Free"), {}, nullptr);
    ads.erase(it);
  }

  // --- browsing ------------------------------------------------------------

  void startBrowser(std::uint64_t id) {
    auto found = browsers.find(id);
    if (found == browsers.end()) return;
    std::shared_ptr<Browser> b = found->second;
    std::weak_ptr<Agent> weak = weak_from_this();
    std::weak_ptr<Browser> weakBrowser = b;
    b->sink = std::make_unique<detail::AvahiSignalSink>();
    b->sink->handler = [weak, weakBrowser](const QDBusMessage& m) {
      auto self = weak.lock();
      auto browser = weakBrowser.lock();
      if (!self || !browser || browser->ended) return;
      if (browser->path.isEmpty()) {
        // Which browser sent the signal cannot be told until ServiceBrowserNew answers. The reply
        // replays those with the matching path and drops the rest, which may belong to other
        // browsers on this connection.
        browser->early.push_back(m);
        return;
      }
      if (m.path() == browser->path) self->browserSignal(browser, m);
    };
    // Connected for every browser path before the browser exists, so that no
    // item the daemon reports right away is missed; the path filters.
    for (const char* member : {"ItemNew", "ItemRemove", "Failure"})
      bus.connect(kService, QString(), kServiceBrowser, QString::fromLatin1(member), b->sink.get(),
                  SLOT(deliver(QDBusMessage)));
    const QVariantList args{kUnspecified, kUnspecified, b->type, QString(), 0u};
    call(QStringLiteral("/"), kServer, QStringLiteral("ServiceBrowserNew"), args,
         [weak, weakBrowser](const QDBusMessage& reply) {
           auto self = weak.lock();
           auto browser = weakBrowser.lock();
           const bool ok = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty();
           const QString path = ok ? reply.arguments().at(0).value<QDBusObjectPath>().path() : QString();
           if (!self || !browser || browser->ended) {
             // The browser ended while its path was still unknown, so endBrowser() could not free
             // the daemon's object.
             if (self && ok) self->call(path, kServiceBrowser, QStringLiteral("Free"), {}, nullptr);
             return;
           }
           if (!ok) {
             self->failBrowser(browser, reply.errorMessage().isEmpty() ? QStringLiteral("Avahi is not available")
                                                                        : reply.errorMessage());
             return;
           }
           // Set before the replay, so that signals from now on go straight to browserSignal.
           browser->path = path;
           auto early = std::move(browser->early);
           browser->early.clear();
           for (const QDBusMessage& m : early)
             if (m.path() == path && !browser->ended) self->browserSignal(browser, m);
           // Reports once even when nothing was found. The list is normally empty here, as the
           // items replayed above are still waiting for their resolve replies, and it tells the
           // subscriber that browsing has begun.
           if (!browser->ended) self->deliver(*browser);
         });
  }

  void browserSignal(const std::shared_ptr<Browser>& b, const QDBusMessage& m) {
    const QList<QVariant> a = m.arguments();
    if (m.member() == QLatin1String("Failure")) {
      failBrowser(b, a.value(0).toString());
      return;
    }
    // ItemNew and ItemRemove both begin with interface, protocol, name, type and domain, so the
    // key built from a removal matches the one stored on arrival.
    if (a.size() < 5) return;
    const ItemKey key{a.at(0).toInt(), a.at(1).toInt(), a.at(2).toString(), a.at(3).toString(), a.at(4).toString()};
    if (m.member() == QLatin1String("ItemRemove")) {
      // A resolve still queued or in flight for this key finds it gone and is dropped.
      if (b->items.erase(key)) deliver(*b);
      return;
    }
    if (m.member() != QLatin1String("ItemNew") || b->items.count(key)) return;
    // Entered before resolve(), since pumpResolves skips jobs whose key is not in the items.
    b->items.emplace(key, std::nullopt);
    resolve(b, key);
  }

  void resolve(const std::shared_ptr<Browser>& b, const ItemKey& key) {
    resolveQueue.push_back({b, key, 0});
    pumpResolves();
  }

  // Starts queued jobs until the limit is reached. It has to run after each addition to the queue
  // and after each reply, or waiting jobs would stall; stale jobs are discarded without using a
  // slot.
  void pumpResolves() {
    while (resolving < kMaxResolving && !resolveQueue.empty()) {
      PendingResolve next = resolveQueue.front();
      resolveQueue.pop_front();
      auto browser = next.browser.lock();
      if (!browser || browser->ended) continue;
      auto it = browser->items.find(next.key);
      if (it == browser->items.end() || it->second) continue;  // gone, or resolved already
      ++resolving;
      startResolve(browser, next);
    }
  }

  void startResolve(const std::shared_ptr<Browser>& b, const PendingResolve& job) {
    const auto& [interface, protocol, name, type, domain] = job.key;
    // The second protocol asks for an address of the same family as the appearance, so an item
    // seen over IPv4 resolves to an IPv4 address and one seen over IPv6 to an IPv6 one.
    const QVariantList args{interface, protocol, name, type, domain, protocol, 0u};
    std::weak_ptr<Agent> weak = weak_from_this();
    std::weak_ptr<Browser> weakBrowser = b;
    call(
        QStringLiteral("/"), kServer, QStringLiteral("ResolveService"), args,
        [weak, weakBrowser, job](const QDBusMessage& reply) {
          auto self = weak.lock();
          if (!self) return;
          // The slot is given back first, whatever the outcome, so that the pumpResolves below can
          // use it for the next job.
          --self->resolving;
          self->resolved(weakBrowser.lock(), job, reply);
          self->pumpResolves();
        },
        kResolveTimeoutMs);
  }

  void resolved(const std::shared_ptr<Browser>& browser, const PendingResolve& job, const QDBusMessage& reply) {
    if (!browser || browser->ended) return;
    const ItemKey& key = job.key;
    auto it = browser->items.find(key);
    if (it == browser->items.end()) return;  // gone meanwhile
    const QList<QVariant> r = reply.arguments();
    // Arguments 6 to 9 are read below: address family, address, port and text record. A shorter
    // reply counts as a failure.
    if (reply.type() != QDBusMessage::ReplyMessage || r.size() < 10) {
      // Not resolvable (yet): it stays out of the results; tried again later
      // (the daemon may have been busy or the peer slow to answer).
      log().debug(QStringLiteral("Not resolved: %1").arg(reply.errorMessage()));
      // After the last attempt the item stays stored without a value, so it is not reported unless
      // the daemon removes and announces it again.
      if (job.attempt + 1 >= kResolveAttempts) return;
      PendingResolve again = job;
      ++again.attempt;
      int delay = kFirstRetryMs;
      // Attempt 0 waits 1000 ms, attempt 1 waits 3000 and attempt 2 waits 9000. The job holds no
      // slot meanwhile, so slow peers do not block others.
      for (int i = 0; i < job.attempt; ++i) delay *= 3;
      std::weak_ptr<Agent> weak = weak_from_this();
      // The watcher as context cancels the timer when the Agent is destroyed.
      QTimer::singleShot(delay, watcher.get(), [weak, again] {
        if (auto self = weak.lock()) {
          self->resolveQueue.push_back(again);
          self->pumpResolves();
        }
      });
      return;
    }
    Found f;
    f.address = r.at(7).toString();
    f.port = quint16(r.at(8).toUInt());
    f.txt = textRecordFrom(r.at(9));
    const QHostAddress address(f.address);
    // A link-local IPv6 address can only be reached with its interface named, so one seen on eth0
    // gets "%eth0" appended.
    if (address.protocol() == QAbstractSocket::IPv6Protocol && address.isLinkLocal())
      f.address += QLatin1Char('%') + QNetworkInterface::interfaceNameFromIndex(std::get<0>(key));
    // Loopback is tested first, so the IPv6 loopback address ranks 2 and not 1.
    f.rank = address.isLoopback() ? 2 : (r.at(6).toInt() == kProtoInet6 ? 1 : 0);
    it->second = f;
    deliver(*browser);
  }

  // Builds the full list anew each time, one result for each name, sorted by name; subscribers
  // replace what they had and do not merge.
  void deliver(Browser& b) {
    std::map<QString, std::pair<ServiceRecord, int>> byName;
    for (const auto& [key, found] : b.items) {
      if (!found) continue;
      const QString& name = std::get<2>(key);
      auto it = byName.find(name);
      // On equal rank the first one stays, which is the one with the lowest interface index, as
      // the items are sorted by key. An IPv6 entry of rank 1 gives way to a later IPv4 entry of
      // rank 0.
      if (it != byName.end() && it->second.second <= found->rank) continue;
      byName[name] = {ServiceRecord{name, std::get<3>(key), found->txt, found->address, found->port}, found->rank};
    }
    Results results;
    for (auto& [name, entry] : byName) results << entry.first;
    if (b.onResults) b.onResults(results);
  }

  void failBrowser(const std::shared_ptr<Browser>& b, const QString& error) {
    if (b->ended) return;
    // Ended before the callback runs, so a failure is reported at most once and the callback may
    // start a new browser.
    endBrowser(*b);
    if (b->onFailure) b->onFailure(error);
  }

  // Reached from a failure, a dropped subscription or the directory's destructor, in whatever
  // order; the flag lets only the first call send Free.
  void endBrowser(Browser& b) {
    if (b.ended) return;
    b.ended = true;
    b.sink.reset();
    if (!b.path.isEmpty()) call(b.path, kServiceBrowser, QStringLiteral("Free"), {}, nullptr);
  }

  // --- the daemon coming and going -----------------------------------------

  void daemonGone() {
    log().notice(QStringLiteral("Avahi left the bus"));
    for (auto& [id, ad] : ads) {
      // Without a path, late replies of the old daemon no longer match, and a withdrawal sends no
      // Free for an object that is gone. The entry itself stays for daemonBack().
      ad.group.clear();
      ad.sink.reset();
    }
    // Iterates over a copy, because a failure callback may drop its subscription and so erase from
    // the map.
    auto all = browsers;
    for (auto& [id, b] : all) {
      b->path.clear();  // its objects died with the daemon
      failBrowser(b, QStringLiteral("Avahi stopped"));
    }
  }

  void daemonBack() {
    log().notice(QStringLiteral("Avahi is back; advertising again"));
    for (auto& [id, ad] : ads) {
      ad.renames = 0;
      // The clash may be over, so the wanted name is tried first again and not the last
      // alternative.
      ad.name = ad.record.name;
      publish(id);
    }
    // The pointers are copied because a callback may add or drop watchers. A subscription dropped
    // during the loop empties its function, which the test before the call then skips.
    std::vector<std::shared_ptr<std::function<void()>>> watchers;
    for (auto& [id, w] : recoveryWatchers) watchers.push_back(w);
    for (auto& w : watchers)
      if (*w) (*w)();
  }
};

AvahiServiceDirectory::AvahiServiceDirectory(QDBusConnection bus) : agent_(std::make_shared<Agent>(std::move(bus))) {
  agent_->watchDaemon();
}

AvahiServiceDirectory::~AvahiServiceDirectory() {
  // The bus connection may be shared with the rest of the process and outlive this object, so the
  // daemon would go on advertising if the groups were not freed here.
  for (auto& [id, ad] : agent_->ads)
    if (!ad.group.isEmpty()) agent_->call(ad.group, kEntryGroup, QStringLiteral("Free"), {}, nullptr);
  for (auto& [id, b] : agent_->browsers) agent_->endBrowser(*b);
}

bool AvahiServiceDirectory::isAvailable(const QDBusConnection& bus) {
  if (!bus.isConnected() || !bus.interface()) return false;
  // Waits for the bus to answer, unlike the Agent's calls.
  const QDBusReply<bool> reply = bus.interface()->isServiceRegistered(kService);
  return reply.isValid() && reply.value();
}

Subscription AvahiServiceDirectory::advertise(ServiceRecord record) {
  std::weak_ptr<Agent> weak = agent_;
  // The id is taken at once so that a withdrawal posted right after finds it.
  auto id = std::make_shared<std::uint64_t>(0);
  auto record_ = std::make_shared<ServiceRecord>(std::move(record));
  // The number is assigned only when this task runs. Until then the shared id is 0; afterwards it
  // is the live id, and UINT64_MAX marks a withdrawal. Both tasks read and write it on the main
  // thread only, so it needs no lock.
  postToMain([weak, id, record_] {
    auto agent = weak.lock();
    if (!agent || *id == UINT64_MAX) return;
    *id = agent->nextID++;
    Agent::Advertisement ad;
    ad.record = *record_;
    ad.name = record_->name;
    agent->ads.emplace(*id, std::move(ad));
    agent->publish(*id);
  });
  return Subscription([weak, id] {
    postToMain([weak, id] {
      auto agent = weak.lock();
      const std::uint64_t current = *id;
      *id = UINT64_MAX;  // a publish still queued does nothing
      // With 0 nothing was published yet, and with UINT64_MAX it was withdrawn before; neither has
      // an entry to remove.
      if (agent && current != 0 && current != UINT64_MAX) agent->withdraw(current);
    });
  });
}

Subscription AvahiServiceDirectory::browse(const QString& type, std::function<void(const Results&)> onResults,
                                           std::function<void(const QString&)> onFailure) {
  auto browser = std::make_shared<Agent::Browser>();
  browser->type = type;
  browser->onResults = std::move(onResults);
  browser->onFailure = std::move(onFailure);
  // Unlike advertise(), this touches the Agent directly and posts nothing, so it must be called on
  // the main thread, as must the release of the subscription.
  const std::uint64_t id = agent_->nextID++;
  agent_->browsers.emplace(id, browser);
  agent_->startBrowser(id);
  std::weak_ptr<Agent> weak = agent_;
  return Subscription([weak, id, browser] {
    // Cleared first, so that nothing is reported after the release even if a reply is still on its
    // way.
    browser->onResults = nullptr;
    browser->onFailure = nullptr;
    if (auto agent = weak.lock()) {
      agent->endBrowser(*browser);
      agent->browsers.erase(id);
    }
  });
}

Subscription AvahiServiceDirectory::watchRecovery(std::function<void()> onRecovered) {
  // Shared, so that the release can empty the function while daemonBack() still holds a pointer to
  // it.
  auto watcher = std::make_shared<std::function<void()>>(std::move(onRecovered));
  const std::uint64_t id = agent_->nextID++;
  agent_->recoveryWatchers.emplace(id, watcher);
  std::weak_ptr<Agent> weak = agent_;
  return Subscription([weak, id, watcher] {
    *watcher = nullptr;
    if (auto agent = weak.lock()) agent->recoveryWatchers.erase(id);
  });
}

std::shared_ptr<ServiceDirectory> makeLocalNetworkServiceDirectory() {
  const QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) {
    log().notice(QStringLiteral("No system bus: the phone link is not advertised on the network"));
    return InProcessServiceDirectory::shared();
  }
  // A daemon that starts later still gets the advertisements.
  if (!AvahiServiceDirectory::isAvailable(bus))
    log().notice(QStringLiteral("Avahi is not running: the phone link is advertised once it starts"));
  // Whether the daemon runs now only decides the log line above; the same directory is returned
  // either way.
  return std::make_shared<AvahiServiceDirectory>(bus);
}

QString localNetworkAddress() {
  for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
    const auto flags = iface.flags();
    if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning) ||
        (flags & QNetworkInterface::IsLoopBack) || !(flags & QNetworkInterface::CanMulticast))
      continue;
    for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
      const QHostAddress a = entry.ip();
      // IPv6 addresses are passed over, and an interface without a usable IPv4 address lets the
      // search go on to the next one.
      if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback()) return a.toString();
    }
  }
  return QStringLiteral("127.0.0.1");
}

QMap<QString, QString> textRecordFromEntries(const QList<QByteArray>& entries) {
  QMap<QString, QString> txt;
  for (const QByteArray& entry : entries) {
    // Splits at the first equals sign only: "a=b=c" gives key "a" with value "b=c", "flag" gives
    // an empty value, and "=x" is dropped for its empty key.
    const qsizetype eq = entry.indexOf('=');
    const QString key = QString::fromUtf8(eq < 0 ? entry : entry.left(eq));
    // The first entry of a key counts, as in DNS-SD.
    if (!key.isEmpty() && !txt.contains(key)) txt.insert(key, eq < 0 ? QString() : QString::fromUtf8(entry.mid(eq + 1)));
  }
  return txt;
}

}  // namespace zazur::platform

#include "AvahiServiceDirectory.moc"
