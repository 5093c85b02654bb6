#pragma once
// The application's own login item: whether the desktop starts it when the
// user logs in. On this desktop it is an XDG autostart entry; a simulated
// service keeps the state in memory for tests (and can require approval, as
// some systems do).

#include <QString>

#include <expected>
#include <optional>

namespace zazur::platform {

enum class LoginItemStatus {
  notRegistered = 0,
  enabled = 1,
  requiresApproval = 2,  // registered, waiting for the user's approval
  notFound = 3,          // the application to start cannot be found
};

class LoginItemService {
 public:
  virtual ~LoginItemService() = default;
  virtual LoginItemStatus status() const = 0;
  // The error carries a description for the log.
  virtual std::expected<void, QString> registerItem() = 0;
  virtual std::expected<void, QString> unregisterItem() = 0;
};

// The entry `entryPath` (by default $XDG_CONFIG_HOME/autostart/Zazur.desktop)
// that starts `executable`.
class XdgAutostartLoginItem final : public LoginItemService {
 public:
  XdgAutostartLoginItem(QString entryPath, QString executable);
  static QString defaultEntryPath();

  LoginItemStatus status() const override;
  std::expected<void, QString> registerItem() override;
  std::expected<void, QString> unregisterItem() override;

  // The desktop entry written for `executable` (exposed for tests).
  static QByteArray entry(const QString& executable);
  // The Exec value: the path quoted and escaped by the desktop-entry rules.
  static QString execValue(const QString& executable);

 private:
  QString entryPath_;
  QString executable_;
};

class SimulatedLoginItem final : public LoginItemService {
 public:
  LoginItemStatus status() const override { return status_; }
  std::expected<void, QString> registerItem() override;
  std::expected<void, QString> unregisterItem() override;

  // Drives: a registration then waits for approval; the next calls fail.
  void setRequiresApproval(bool on) { requiresApproval_ = on; }
  void setFailure(std::optional<QString> failure) { failure_ = std::move(failure); }
  void setStatus(LoginItemStatus status) { status_ = status; }
  int registerCalls() const { return registerCalls_; }
  int unregisterCalls() const { return unregisterCalls_; }

 private:
  LoginItemStatus status_ = LoginItemStatus::notRegistered;
  bool requiresApproval_ = false;
  std::optional<QString> failure_;
  int registerCalls_ = 0;
  int unregisterCalls_ = 0;
};

}  // namespace zazur::platform
