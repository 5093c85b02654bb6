/*
 * Turns the blocking keychain calls into asynchronous ones and supplies an in-memory backend. An
 * asynchronous call becomes a Request, which enqueue() hands to the virtual submit(); the default
 * submit() queues it on a lazily created worker, where perform() runs the matching synchronous
 * override, and the answer is then posted to the GUI thread. Reads and writes share one result
 * type on this path, so writes are converted on the way in and back on the way out. Because queued
 * jobs call virtual methods, a backend has to drain the worker from its own destructor, before its
 * overrides and data are gone.
 */
#include "platform/Keychain.h"

#include "core/shell/MainThread.h"
#include "core/shell/SerialQueue.h"

namespace zazur::platform {

struct Keychain::Worker {
  SerialQueue queue{QStringLiteral("app.zazur.keychain")};
};

Keychain::Keychain() = default;
Keychain::~Keychain() = default;

void Keychain::finishPending() {
  // The worker is taken out under the lock but destroyed after it, so waiting for the queue never
  // holds workerMutex_. With no worker yet, or on a second call, the pointer is null and reset()
  // does nothing.
  std::unique_ptr<Worker> worker;
  {
    std::lock_guard lock(workerMutex_);
    worker.swap(worker_);
  }
  worker.reset();  // runs what is queued, then joins
}

Keychain::ReadResult Keychain::perform(const Request& r) {
  // Gives a write the shape of a read: success becomes an empty array, an error passes through
  // unchanged. asWrite() undoes this before the caller's callback.
  auto written = [](const WriteResult& w) -> ReadResult {
    if (!w) return std::unexpected(w.error());
    return QByteArray();
  };
  switch (r.kind) {
    case Request::Kind::read:
      return read(r.service, r.account);
    case Request::Kind::add:
      return written(add(r.service, r.account, r.data));
    case Request::Kind::update:
      return written(update(r.service, r.account, r.data));
    case Request::Kind::store:
      return written(store(r.service, r.account, r.data));
    case Request::Kind::remove:
      return written(remove(r.service, r.account));
  }
  // Reached only when kind holds a value outside the enum; each named kind returns above.
  return std::unexpected(KeychainError::make(KeychainError::Code::other));
}

void Keychain::submit(Request request, Finished finished) {
  Worker* worker;
  {
    std::lock_guard lock(workerMutex_);
    // Created on first use, so a keychain used only through its synchronous calls never makes a
    // worker.
    if (!worker_) worker_ = std::make_unique<Worker>();
    worker = worker_.get();
  }
  // The worker is a member: it finishes its queue before the keychain goes.
  worker->queue.async([this, request = std::move(request), finished = std::move(finished)] {
    finished(perform(request));
  });
}

void Keychain::enqueue(Request request, QObject* context, std::function<void(ReadResult)> deliver) {
  QPointer<QObject> guard(context);
  // A null guard alone can't tell "no context given" from "context destroyed". Without a context
  // the answer is still delivered; with a destroyed one it is dropped.
  const bool hasContext = context != nullptr;
  submit(std::move(request), [guard, hasContext, deliver = std::move(deliver)](ReadResult result) {
    // Only the answer is skipped here: the request itself has already run, so a store with an
    // empty callback still stores.
    if (!deliver || (hasContext && !guard)) return;
    // Always on a later turn of the GUI thread, also when the answer came at
    // once: callers never see their callback inside their own call.
    postToMain(guard.data(), [guard, hasContext, deliver, result = std::move(result)] {
      // Checked again because the context may be destroyed between the posting and this turn of
      // the event loop.
      if (hasContext && !guard) return;
      deliver(result);
    });
  });
}

namespace {
std::function<void(Keychain::ReadResult)> asWrite(Keychain::WriteDone done) {
  // An empty callback must stay empty: wrapped in a lambda it would look callable to enqueue(),
  // and calling it would throw std::bad_function_call.
  if (!done) return nullptr;
  return [done = std::move(done)](Keychain::ReadResult r) {
    if (r) done({});
    else done(std::unexpected(r.error()));
  };
}
}  // namespace

void Keychain::readAsync(const QString& service, const QString& account, QObject* context, ReadDone done) {
  std::function<void(ReadResult)> deliver;
  // Wrapped only when set, so that enqueue() can still recognise an empty callback.
  if (done) deliver = [done = std::move(done)](ReadResult r) { done(r); };
  enqueue({Request::Kind::read, service, account, {}}, context, std::move(deliver));
}

void Keychain::addAsync(const QString& service, const QString& account, const QByteArray& data, QObject* context,
                        WriteDone done) {
  enqueue({Request::Kind::add, service, account, data}, context, asWrite(std::move(done)));
}

void Keychain::updateAsync(const QString& service, const QString& account, const QByteArray& data,
                           QObject* context, WriteDone done) {
  enqueue({Request::Kind::update, service, account, data}, context, asWrite(std::move(done)));
}

void Keychain::storeAsync(const QString& service, const QString& account, const QByteArray& data, QObject* context,
                          WriteDone done) {
  enqueue({Request::Kind::store, service, account, data}, context, asWrite(std::move(done)));
}

void Keychain::removeAsync(const QString& service, const QString& account, QObject* context, WriteDone done) {
  enqueue({Request::Kind::remove, service, account, {}}, context, asWrite(std::move(done)));
}

QString KeychainError::description() const {
  switch (code) {
    case Code::notFound:
      return QStringLiteral("O item não foi encontrado no chaveiro.");
    case Code::duplicateItem:
      return QStringLiteral("O item já existe no chaveiro.");
    case Code::interactionNotAllowed:
      return QStringLiteral("O chaveiro não permite acesso agora.");
    case Code::unavailable:
      return QStringLiteral("O chaveiro não está disponível.");
    case Code::other:
      break;
  }
  // Only `other` gets here and shows its number: make(Code::other) reads "Erro do chaveiro (-1).".
  return QStringLiteral("Erro do chaveiro (%1).").arg(status);
}

// Pairs each code with one fixed status. Equality compares both fields, so errors made here from
// the same code compare equal.
KeychainError KeychainError::make(Code code) {
  switch (code) {
    case Code::notFound:
      return {code, errSecItemNotFound};
    case Code::duplicateItem:
      return {code, errSecDuplicateItem};
    case Code::interactionNotAllowed:
      return {code, errSecInteractionNotAllowed};
    case Code::unavailable:
      return {code, -25291};
    case Code::other:
      break;
  }
  return {code, -1};
}

std::expected<void, KeychainError> Keychain::store(const QString& service, const QString& account,
                                                   const QByteArray& data) {
  auto added = add(service, account, data);
  // Only duplicateItem leads on to update(); success and every other error are returned as they
  // are. Storing the same key twice thus adds the first time and, the second time, gets
  // duplicateItem and overwrites. Asynchronously both steps are one job on the worker, so no other
  // queued request runs between them.
  if (added || added.error().code != KeychainError::Code::duplicateItem) return added;
  return update(service, account, data);
}

// Drained here, while items_, mutex_ and the overrides that queued jobs use still exist; in the
// base destructor those calls would come too late.
InMemoryKeychain::~InMemoryKeychain() { finishPending(); }

void InMemoryKeychain::setHeld(bool held) {
  std::vector<std::pair<Request, Finished>> released;
  {
    std::lock_guard lock(mutex_);
    held_ = held;
    // Swapping empties heldRequests_ in the same locked step that clears held_, so no request can
    // be released twice.
    if (!held) released.swap(heldRequests_);
  }
  // Goes to the base submit() directly, past the held_ check, and in the order of arrival. mutex_
  // is free by now, since the worker's jobs need it as soon as they start.
  for (auto& [request, finished] : released) Keychain::submit(std::move(request), std::move(finished));
}

std::size_t InMemoryKeychain::heldCount() const {
  std::lock_guard lock(mutex_);
  return heldRequests_.size();
}

void InMemoryKeychain::submit(Request request, Finished finished) {
  {
    std::lock_guard lock(mutex_);
    // Holds back asynchronous requests only: a direct read() or add() is still answered, and jobs
    // already on the worker go on.
    if (held_) {
      heldRequests_.emplace_back(std::move(request), std::move(finished));
      return;
    }
  }
  Keychain::submit(std::move(request), std::move(finished));
}

std::expected<QByteArray, KeychainError> InMemoryKeychain::read(const QString& service, const QString& account) {
  std::lock_guard lock(mutex_);
  // A set failure wins over the lookup, so even a missing item reports that error instead of
  // notFound. The writes below check it first too and leave items_ untouched.
  if (failure_) return std::unexpected(*failure_);
  auto it = items_.find({service, account});
  if (it == items_.end()) return std::unexpected(KeychainError::make(KeychainError::Code::notFound));
  return it->second;
}

std::expected<void, KeychainError> InMemoryKeychain::add(const QString& service, const QString& account,
                                                         const QByteArray& data) {
  std::lock_guard lock(mutex_);
  if (failure_) return std::unexpected(*failure_);
  // Never overwrites; store() relies on this exact code to switch to update().
  if (items_.count({service, account})) return std::unexpected(KeychainError::make(KeychainError::Code::duplicateItem));
  items_[{service, account}] = data;
  return {};
}

std::expected<void, KeychainError> InMemoryKeychain::update(const QString& service, const QString& account,
                                                            const QByteArray& data) {
  std::lock_guard lock(mutex_);
  if (failure_) return std::unexpected(*failure_);
  auto it = items_.find({service, account});
  // Never creates an item, the counterpart of add().
  if (it == items_.end()) return std::unexpected(KeychainError::make(KeychainError::Code::notFound));
  it->second = data;
  return {};
}

std::expected<void, KeychainError> InMemoryKeychain::remove(const QString& service, const QString& account) {
  std::lock_guard lock(mutex_);
  if (failure_) return std::unexpected(*failure_);
  // erase() returns how many entries went, 0 or 1 for a map, which saves a separate lookup.
  if (items_.erase({service, account}) == 0)
    return std::unexpected(KeychainError::make(KeychainError::Code::notFound));
  return {};
}

}  // namespace zazur::platform
