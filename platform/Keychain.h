#pragma once
// Generic-password items (service, account, data). The in-memory keychain
// serves tests; the persistent backend (the desktop's Secret Service) never
// keeps a secret in clear text on disk.
//
// Two forms of every call. The synchronous one returns the answer and may
// wait as long as the keyring does (a locked keyring asks the user for its
// password first): never call it on the GUI thread. The asynchronous one
// returns at once and hands the answer to `done` on the GUI thread, on a later
// turn of its event loop, and not at all once `context` is destroyed; calls on
// one keychain are answered in the order they were made, so a store made
// after a read is seen by later reads.

#include <QByteArray>
#include <QPointer>
#include <QString>

#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QObject;

namespace zazur::platform {

struct KeychainError {
  enum class Code { notFound, duplicateItem, interactionNotAllowed, unavailable, other };
  Code code = Code::other;
  int status = 0;  // the backend's status number, for log lines
  // The platform status numbers the Parts' log lines print.
  static constexpr int errSecItemNotFound = -25300;
  static constexpr int errSecDuplicateItem = -25299;
  static constexpr int errSecInteractionNotAllowed = -25308;

  QString description() const;
  static KeychainError make(Code code);
  bool operator==(const KeychainError&) const = default;
};

class Keychain {
 public:
  using ReadResult = std::expected<QByteArray, KeychainError>;
  using WriteResult = std::expected<void, KeychainError>;
  using ReadDone = std::function<void(const ReadResult&)>;
  using WriteDone = std::function<void(const WriteResult&)>;

  Keychain();
  virtual ~Keychain();
  Keychain(const Keychain&) = delete;
  Keychain& operator=(const Keychain&) = delete;

  // Asynchronous forms (see above); `done` may be empty.
  void readAsync(const QString& service, const QString& account, QObject* context, ReadDone done);
  void addAsync(const QString& service, const QString& account, const QByteArray& data, QObject* context,
                WriteDone done);
  void updateAsync(const QString& service, const QString& account, const QByteArray& data, QObject* context,
                   WriteDone done);
  // Add, or update when the item exists.
  void storeAsync(const QString& service, const QString& account, const QByteArray& data, QObject* context,
                  WriteDone done);
  void removeAsync(const QString& service, const QString& account, QObject* context, WriteDone done);

  // Synchronous forms.
  virtual std::expected<QByteArray, KeychainError> read(const QString& service, const QString& account) = 0;
  virtual std::expected<void, KeychainError> add(const QString& service, const QString& account,
                                                 const QByteArray& data) = 0;
  virtual std::expected<void, KeychainError> update(const QString& service, const QString& account,
                                                    const QByteArray& data) = 0;
  virtual std::expected<void, KeychainError> remove(const QString& service, const QString& account) = 0;

  // Add, or update when the item exists.
  std::expected<void, KeychainError> store(const QString& service, const QString& account, const QByteArray& data);
  // Whether the backend keeps items beyond this process.
  virtual bool isPersistent() const { return false; }

  // One asynchronous call as a backend sees it.
  struct Request {
    enum class Kind { read, add, update, store, remove };
    Kind kind = Kind::read;
    QString service;
    QString account;
    QByteArray data;
  };
  // Called once per request, on any thread; writes carry an empty array.
  using Finished = std::function<void(ReadResult)>;

 protected:
  // Runs the request off the calling thread. By default the synchronous form
  // runs on the keychain's own worker thread, one request after another.
  virtual void submit(Request request, Finished finished);
  // The synchronous form of a request.
  ReadResult perform(const Request& request);
  // Finishes the default worker's queue; every backend that keeps the default
  // submit() calls it in its destructor, while its synchronous form still works.
  void finishPending();

 private:
  void enqueue(Request request, QObject* context, std::function<void(ReadResult)> deliver);
  struct Worker;
  std::unique_ptr<Worker> worker_;
  std::mutex workerMutex_;
};

class InMemoryKeychain final : public Keychain {
 public:
  InMemoryKeychain() = default;
  ~InMemoryKeychain() override;
  std::expected<QByteArray, KeychainError> read(const QString& service, const QString& account) override;
  std::expected<void, KeychainError> add(const QString& service, const QString& account,
                                         const QByteArray& data) override;
  std::expected<void, KeychainError> update(const QString& service, const QString& account,
                                            const QByteArray& data) override;
  std::expected<void, KeychainError> remove(const QString& service, const QString& account) override;

  // Tests: make every call fail with this error until cleared.
  void setFailure(std::optional<KeychainError> failure) {
    std::lock_guard lock(mutex_);
    failure_ = failure;
  }
  // Tests: hold asynchronous calls, as a locked keyring does while it asks
  // for its password, until released (then they run in order).
  void setHeld(bool held);
  std::size_t heldCount() const;
  // Tests: say that items outlive the process, as a desktop keyring's do.
  void setPersistent(bool persistent) { persistent_ = persistent; }
  bool isPersistent() const override { return persistent_; }
  std::size_t count() const { return items_.size(); }

 private:
  void submit(Request request, Finished finished) override;

  mutable std::mutex mutex_;
  std::map<std::pair<QString, QString>, QByteArray> items_;
  bool held_ = false;
  std::vector<std::pair<Request, Finished>> heldRequests_;
  std::optional<KeychainError> failure_;
  bool persistent_ = false;
};

}  // namespace zazur::platform
