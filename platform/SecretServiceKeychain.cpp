// libsecret (glib) first: its headers use names that Qt defines as macros.
#include <libsecret/secret.h>

#include "platform/SecretServiceKeychain.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace zazur::platform {

namespace {

const SecretSchema* schema() {
  static const SecretSchema s = {"app.zazur.Keychain",
                                 SECRET_SCHEMA_NONE,
                                 {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

// Takes ownership of `error` and frees it, so callers must not touch it afterwards. A null error
// is accepted and gives `unavailable`, which covers a store that fails without saying why.
KeychainError fromGError(GError* error) {
  KeychainError e = KeychainError::make(KeychainError::Code::unavailable);
  // The user dismissed the keyring's password prompt.
  if (error && error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED)
    e = KeychainError::make(KeychainError::Code::interactionNotAllowed);
  if (error) g_error_free(error);
  return e;
}

// Builds the item's display title; lookups match the attributes, not this text. Service "mail" and
// account "ana" give "Zazur: mail (ana)".
QByteArray labelFor(const QString& service, const QString& account) {
  return (QStringLiteral("Zazur: ") + service + QStringLiteral(" (") + account + QLatin1Char(')')).toUtf8();
}

}  // namespace

// The GLib thread: its own main context runs libsecret's asynchronous calls,
// one request at a time, in the order they were submitted.
struct SecretServiceKeychain::Loop {
  // One running request. startNext allocates it, the libsecret callbacks receive it as their user
  // data, and finish deletes it, so a path through the callbacks must end in finish exactly once.
  struct Job {
    Loop* loop;
    Request request;
    Finished finished;
    QByteArray service, account;
  };

  GMainContext* context = g_main_context_new();
  GMainLoop* mainLoop = g_main_loop_new(context, FALSE);
  // Shared by all calls of this loop. It is cancelled once, in the destructor, and not reset, so a
  // call started after that fails as cancelled too.
  GCancellable* cancellable = g_cancellable_new();
  std::thread thread;
  std::mutex mutex;
  std::condition_variable ended;
  bool hasEnded = false;
  std::deque<std::pair<Request, Finished>> queue;
  // On the loop thread only.
  bool busy = false;
  bool stopping = false;

  Loop() {
    thread = std::thread([this] {
      pthread_setname_np(pthread_self(), "zazur-keyring");
      // libsecret delivers a call's result to the default context of the thread that started it.
      // Without this push the callbacks would go to the global context, which this thread does not
      // run.
      g_main_context_push_thread_default(context);
      g_main_loop_run(mainLoop);
      g_main_context_pop_thread_default(context);
      std::lock_guard lock(mutex);
      hasEnded = true;
      ended.notify_all();
    });
  }

  ~Loop() {
    // What still waits (a password prompt nobody answers) is cancelled, which
    // dismisses the prompt; the loop ends once the running call has reported,
    // or shortly after regardless (a cancelled prompt may never report).
    g_cancellable_cancel(cancellable);
    // Set on the loop thread, which alone reads and writes `stopping` and `busy`, so neither needs
    // the mutex. With a call running, the quit is left to finish.
    invoke([](Loop& l) {
      l.stopping = true;
      if (!l.busy) g_main_loop_quit(l.mainLoop);
    });
    {
      // The lock must be gone before the join: the thread takes the same mutex to set `hasEnded`,
      // and would otherwise block for good.
      std::unique_lock lock(mutex);
      if (!ended.wait_for(lock, std::chrono::milliseconds(500), [this] { return hasEnded; }))
        g_main_loop_quit(mainLoop);
    }
    thread.join();
    // A call that never reported keeps its own references to the context.
    g_main_loop_unref(mainLoop);
    g_main_context_unref(context);
    g_object_unref(cancellable);
  }

  // Runs `fn` on the loop thread.
  void invoke(void (*fn)(Loop&)) {
    struct Call {
      Loop* loop;
      void (*fn)(Loop&);
    };
    // From another thread this queues a one-shot source; on the loop thread itself GLib calls the
    // function at once, before invoke returns. The last argument frees the Call, even when the
    // source is destroyed without having run.
    g_main_context_invoke_full(
        context, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* call = static_cast<Call*>(data);
          call->fn(*call->loop);
          return G_SOURCE_REMOVE;
        },
        new Call{this, fn}, [](gpointer data) { delete static_cast<Call*>(data); });
  }

  void submit(Request request, Finished finished) {
    {
      // Released before invoke, since on the loop thread startNext runs inside that call and locks
      // the same mutex.
      std::lock_guard lock(mutex);
      queue.emplace_back(std::move(request), std::move(finished));
    }
    invoke([](Loop& l) { l.startNext(); });
  }

  void startNext() {
    // While a call runs, the request stays queued and finish calls here again. Once stopping,
    // queued requests are left and go away with the queue, without their callbacks being run.
    if (busy || stopping) return;
    std::optional<std::pair<Request, Finished>> next;
    {
      std::lock_guard lock(mutex);
      if (queue.empty()) return;
      next = std::move(queue.front());
      queue.pop_front();
    }
    busy = true;
    auto* job = new Job{this, std::move(next->first), std::move(next->second), {}, {}};
    job->service = job->request.service.toUtf8();
    job->account = job->request.account.toUtf8();
    switch (job->request.kind) {
      // add and update look the item up first because a store replaces an item with the same
      // attributes: add needs it absent, update needs it present.
      case Request::Kind::read:
      case Request::Kind::add:
      case Request::Kind::update:
        lookup(job);
        return;
      case Request::Kind::store:
        store(job);
        return;
      case Request::Kind::remove:
        secret_password_clear(schema(), cancellable, &Loop::cleared, job, "service", job->service.constData(),
                              "account", job->account.constData(), nullptr);
        return;
    }
  }

  void lookup(Job* job) {
    secret_password_lookup(schema(), cancellable, &Loop::looked, job, "service", job->service.constData(), "account",
                           job->account.constData(), nullptr);
  }

  void store(Job* job) {
    const QByteArray label = labelFor(job->request.service, job->request.account);
    // libsecret takes the secret as zero-terminated text, so data holding a zero byte would be cut
    // short. In Base64 the bytes 00 FF become "AP8=", which survives.
    QByteArray encoded = job->request.data.toBase64();
    // libsecret copies the secret before this returns.
    secret_password_store(schema(), SECRET_COLLECTION_DEFAULT, label.constData(), encoded.constData(), cancellable,
                          &Loop::stored, job, "service", job->service.constData(), "account",
                          job->account.constData(), nullptr);
    encoded.fill('\0');
  }

  static void looked(GObject*, GAsyncResult* result, gpointer data) {
    auto* job = static_cast<Job*>(data);
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_finish(result, &error);
    if (error) {
      if (secret) secret_password_free(secret);
      finish(job, std::unexpected(fromGError(error)));
      return;
    }
    // Kept apart from `value`: an item stored with empty data is found and yet decodes to an empty
    // array.
    const bool found = secret != nullptr;
    QByteArray value;
    if (secret) {
      value = QByteArray::fromBase64(QByteArray(secret));
      secret_password_free(secret);
    }
    if (!found && job->request.kind != Request::Kind::update) {
      // A keyring whose password prompt was dismissed hides its items as if
      // there were none: ask whether a locked one is there.
      secret_password_search(schema(), SECRET_SEARCH_NONE, job->loop->cancellable, &Loop::searched, job, "service",
                             job->service.constData(), "account", job->account.constData(), nullptr);
      return;
    }
    // Here the item was found or the request is an update: a read or add that found nothing has
    // gone on to searched. So read returns stored data, and add has met a duplicate.
    switch (job->request.kind) {
      case Request::Kind::read:
        finish(job, value);
        return;
      case Request::Kind::add:
        finish(job, std::unexpected(KeychainError::make(KeychainError::Code::duplicateItem)));
        return;
      case Request::Kind::update:
        if (found) job->loop->store(job);
        else finish(job, std::unexpected(KeychainError::make(KeychainError::Code::notFound)));
        return;
      // store and remove do not come through lookup; the branch still finishes the job, as
      // otherwise `busy` would stay set and the queue would stall.
      default:
        finish(job, std::unexpected(KeychainError::make(KeychainError::Code::other)));
        return;
    }
  }

  static void searched(GObject*, GAsyncResult* result, gpointer data) {
    auto* job = static_cast<Job*>(data);
    GError* error = nullptr;
    GList* items = secret_password_search_finish(result, &error);
    // The lookup just before returned nothing, so a match here is taken as an item in a locked
    // keyring. Searching without flags neither unlocks it nor loads its secret.
    const bool locked = items != nullptr;
    g_list_free_full(items, g_object_unref);
    if (error) {
      finish(job, std::unexpected(fromGError(error)));
    } else if (locked) {
      finish(job, std::unexpected(KeychainError::make(KeychainError::Code::interactionNotAllowed)));
    } else if (job->request.kind == Request::Kind::add) {
      job->loop->store(job);
    } else {
      finish(job, std::unexpected(KeychainError::make(KeychainError::Code::notFound)));
    }
  }

  static void stored(GObject*, GAsyncResult* result, gpointer data) {
    auto* job = static_cast<Job*>(data);
    GError* error = nullptr;
    const gboolean ok = secret_password_store_finish(result, &error);
    if (!ok || error) finish(job, std::unexpected(fromGError(error)));
    else finish(job, QByteArray());
  }

  static void cleared(GObject*, GAsyncResult* result, gpointer data) {
    auto* job = static_cast<Job*>(data);
    GError* error = nullptr;
    const gboolean removed = secret_password_clear_finish(result, &error);
    if (error) finish(job, std::unexpected(fromGError(error)));
    else if (!removed) finish(job, std::unexpected(KeychainError::make(KeychainError::Code::notFound)));
    else finish(job, QByteArray());
  }

  static void finish(Job* job, ReadResult result) {
    Loop* loop = job->loop;
    Finished finished = std::move(job->finished);
    job->request.data.fill('\0');
    delete job;
    // A cancelled call at the end reports to nobody.
    if (!loop->stopping && finished) finished(std::move(result));
    // Cleared after the callback: a request submitted from inside it finds `busy` set and merely
    // queues, and the startNext below picks it up in order.
    loop->busy = false;
    if (loop->stopping) g_main_loop_quit(loop->mainLoop);
    else loop->startNext();
  }
};

std::unique_ptr<SecretServiceKeychain> SecretServiceKeychain::connect() {
  // Only ask libsecret when a Secret Service is on the session bus (running
  // or activatable); otherwise its calls could wait for a bus that is absent.
  // The keyring itself is first reached by the first call, off this thread.
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()) return nullptr;
  const QString name = QStringLiteral("org.freedesktop.secrets");
  // These ask the bus daemon and wait for its reply. A failed reply yields false or an empty list,
  // so it counts as no service.
  const bool registered = bus.interface()->isServiceRegistered(name).value();
  const bool activatable = bus.interface()->activatableServiceNames().value().contains(name);
  if (!registered && !activatable) return nullptr;
  return std::unique_ptr<SecretServiceKeychain>(new SecretServiceKeychain);
}

SecretServiceKeychain::SecretServiceKeychain() : loop_(std::make_unique<Loop>()) {}

// Defined here because Loop is an incomplete type in the header. Destroying it cancels the running
// call and joins the thread.
SecretServiceKeychain::~SecretServiceKeychain() { loop_.reset(); }

void SecretServiceKeychain::submit(Request request, Finished finished) {
  loop_->submit(std::move(request), std::move(finished));
}

// Runs on the caller's thread and blocks until the service answers, bypassing the loop: it is not
// ordered against submitted requests, and the loop's cancellable does not reach it.
std::expected<QByteArray, KeychainError> SecretServiceKeychain::read(const QString& service,
                                                                     const QString& account) {
  GError* error = nullptr;
  const QByteArray s = service.toUtf8(), a = account.toUtf8();
  gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "service", s.constData(), "account",
                                              a.constData(), nullptr);
  if (error) return std::unexpected(fromGError(error));
  if (!secret) return std::unexpected(KeychainError::make(KeychainError::Code::notFound));
  QByteArray data = QByteArray::fromBase64(QByteArray(secret));
  secret_password_free(secret);
  return data;
}

// Creates the item or replaces one with the same attributes, without looking first; add and update
// make that check.
std::expected<void, KeychainError> SecretServiceKeychain::write(const QString& service, const QString& account,
                                                                const QByteArray& data) {
  GError* error = nullptr;
  const QByteArray s = service.toUtf8(), a = account.toUtf8();
  const QByteArray label = labelFor(service, account);
  QByteArray encoded = data.toBase64();
  const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(),
                                                 encoded.constData(), nullptr, &error, "service", s.constData(),
                                                 "account", a.constData(), nullptr);
  encoded.fill('\0');
  if (!ok || error) return std::unexpected(fromGError(error));
  return {};
}

std::expected<void, KeychainError> SecretServiceKeychain::add(const QString& service, const QString& account,
                                                              const QByteArray& data) {
  auto existing = read(service, account);
  if (existing) return std::unexpected(KeychainError::make(KeychainError::Code::duplicateItem));
  // Only a definite notFound lets the write go ahead. With any other error the item may exist, and
  // writing could replace it.
  if (existing.error().code != KeychainError::Code::notFound) return std::unexpected(existing.error());
  return write(service, account, data);
}

std::expected<void, KeychainError> SecretServiceKeychain::update(const QString& service, const QString& account,
                                                                 const QByteArray& data) {
  auto existing = read(service, account);
  if (!existing) return std::unexpected(existing.error());
  return write(service, account, data);
}

std::expected<void, KeychainError> SecretServiceKeychain::remove(const QString& service, const QString& account) {
  GError* error = nullptr;
  const QByteArray s = service.toUtf8(), a = account.toUtf8();
  const gboolean removed = secret_password_clear_sync(schema(), nullptr, &error, "service", s.constData(), "account",
                                                      a.constData(), nullptr);
  if (error) return std::unexpected(fromGError(error));
  if (!removed) return std::unexpected(KeychainError::make(KeychainError::Code::notFound));
  return {};
}

std::shared_ptr<Keychain> makeApplicationKeychain() {
  // A null result from connect selects the in-memory keychain, so callers get a usable pointer
  // either way.
  if (auto secret = SecretServiceKeychain::connect()) return std::shared_ptr<Keychain>(std::move(secret));
  return std::make_shared<InMemoryKeychain>();
}

}  // namespace zazur::platform
