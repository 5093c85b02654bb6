#pragma once
// Other applications on this machine: which ones run, where an application
// with a bundle identifier is installed, its name and icon, and bringing one
// to the front. Nothing here goes through a shell, and only a well-formed
// application identifier is ever launched.

#include <QImage>
#include <QString>

#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace zazur::platform {

struct RunningApplication {
  QString bundleIdentifier;
  QString localizedName;  // may be empty
  QString bundlePath;     // may be empty
  qint64 pid = 0;
  bool operator==(const RunningApplication&) const = default;
};

class Applications {
 public:
  virtual ~Applications() = default;
  // Running applications with exactly this bundle identifier, oldest first.
  virtual std::vector<RunningApplication> running(const QString& bundleIdentifier) const = 0;
  virtual std::optional<RunningApplication> running(qint64 pid) const = 0;
  // Where the application with this bundle identifier is installed.
  virtual std::optional<QString> applicationPath(const QString& bundleIdentifier) const = 0;
  // The display name of an application file, without its extension.
  virtual QString displayName(const QString& path) const = 0;
  // The icon of the application file; a null image when there is none.
  virtual QImage icon(const QString& path) const = 0;
  // Activates the first running copy; false when none runs (nothing starts).
  virtual bool activate(const QString& bundleIdentifier) = 0;
  // Opens the application with this identifier and activates it: a running
  // one comes to the front, one that is not running is launched. Refuses an
  // identifier that is not well-formed.
  virtual bool open(const QString& bundleIdentifier) = 0;

  // Reverse-DNS style: letters, digits, '.', '-' and '_', starting with a
  // letter or digit, no empty component, at most 255 characters.
  static bool isValidIdentifier(const QString& identifier);
};

// Installed and running applications kept in memory; the simulated players
// and tests add to it.
class SimulatedApplications final : public Applications {
 public:
  struct Installed {
    QString bundleIdentifier;
    QString name;
    QString path;
    QImage icon;
  };

  void install(Installed app);
  // Starts a copy of an installed application (or of an unknown one, named
  // after its identifier); returns its process identifier.
  qint64 launch(const QString& bundleIdentifier);
  void quit(const QString& bundleIdentifier);
  bool isRunning(const QString& bundleIdentifier) const { return !running(bundleIdentifier).empty(); }
  std::optional<QString> frontmost() const;
  std::vector<QString> openRequests() const;

  std::vector<RunningApplication> running(const QString& bundleIdentifier) const override;
  std::optional<RunningApplication> running(qint64 pid) const override;
  std::optional<QString> applicationPath(const QString& bundleIdentifier) const override;
  QString displayName(const QString& path) const override;
  QImage icon(const QString& path) const override;
  bool activate(const QString& bundleIdentifier) override;
  bool open(const QString& bundleIdentifier) override;

 private:
  mutable std::mutex mutex_;
  std::map<QString, Installed> installed_;
  std::vector<RunningApplication> running_;
  std::optional<QString> frontmost_;
  std::vector<QString> openRequests_;
  qint64 nextPid_ = 4000;
};

}  // namespace zazur::platform
