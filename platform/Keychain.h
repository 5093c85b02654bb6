#pragma once
// Generic-password items (service, account, data). The in-memory keychain
// serves tests; the persistent backend (the desktop's Secret Service) never
// keeps a secret in clear text on disk.

#include <QByteArray>
#include <QString>

#include <expected>
#include <map>
#include <mutex>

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
  virtual ~Keychain() = default;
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
};

class InMemoryKeychain final : public Keychain {
 public:
  std::expected<QByteArray, KeychainError> read(const QString& service, const QString& account) override;
  std::expected<void, KeychainError> add(const QString& service, const QString& account,
                                         const QByteArray& data) override;
  std::expected<void, KeychainError> update(const QString& service, const QString& account,
                                            const QByteArray& data) override;
  std::expected<void, KeychainError> remove(const QString& service, const QString& account) override;

  // Tests: make every call fail with this error until cleared.
  void setFailure(std::optional<KeychainError> failure) { failure_ = failure; }
  // Tests: say that items outlive the process, as a desktop keyring's do.
  void setPersistent(bool persistent) { persistent_ = persistent; }
  bool isPersistent() const override { return persistent_; }
  std::size_t count() const { return items_.size(); }

 private:
  std::mutex mutex_;
  std::map<std::pair<QString, QString>, QByteArray> items_;
  std::optional<KeychainError> failure_;
  bool persistent_ = false;
};

}  // namespace zazur::platform
