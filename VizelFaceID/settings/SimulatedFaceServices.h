#pragma once
// In-memory stand-ins for the credential session and the enrolled faces, for
// tests and the snapshot tool. Owner prompts can answer at once or wait until
// the test answers them.

#include "VizelFaceID/settings/FaceSettingsEnvironment.h"

#include <QObject>
#include <QUuid>

#include <deque>
#include <map>
#include <set>

namespace vizel {

class SimulatedFaceCredentials final : public FaceCredentials {
 public:
  bool storedPassword = true;
  bool unlocked = false;
  // Answers of the owner: with `answerAtOnce`, every prompt gets `approve`;
  // otherwise prompts wait in `pendingPrompts` until answer() is called.
  bool answerAtOnce = true;
  bool approve = true;
  std::optional<QString> unlockError;  // the failure text of an unlock
  std::map<QString, QString> deleteErrors;  // account -> error text
  std::vector<QString> reasons;             // every prompt's reason, in order
  std::vector<QString> deleted;             // every deleted account, in order

  bool hasStoredPassword() const override { return storedPassword; }
  bool isSessionUnlocked() const override { return unlocked; }
  void unlockSession(const QString& reason, std::function<void(std::optional<QString>)> done) override {
    if (unlocked) {
      done(std::nullopt);
      return;
    }
    prompt(reason, [this, done = std::move(done)](bool ok) {
      if (ok && !unlockError) {
        setUnlocked(true);
        done(std::nullopt);
      } else {
        done(unlockError.value_or(QStringLiteral("A autenticação foi cancelada ou falhou.")));
      }
    });
  }
  void lockSession() override { setUnlocked(false); }
  void authenticateOwner(const QString& reason, std::function<void(bool)> done) override {
    prompt(reason, std::move(done));
  }
  // Answers on a later turn of the event loop, as the keychain does.
  void deleteItem(const QString& account, std::function<void(std::optional<QString>)> done) override {
    std::optional<QString> error;
    if (auto it = deleteErrors.find(account); it != deleteErrors.end()) {
      error = it->second;
    } else {
      deleted.push_back(account);
      if (account == QStringLiteral("encryptedPassword")) storedPassword = false;
    }
    QMetaObject::invokeMethod(&context_, [done = std::move(done), error] { done(error); }, Qt::QueuedConnection);
  }
  zazur::Subscription observeSession(std::function<void()> changed) override {
    auto id = ++nextObserver_;
    observers_[id] = std::move(changed);
    return zazur::Subscription([this, id] { observers_.erase(id); });
  }

  void setUnlocked(bool on) {
    if (unlocked == on) return;
    unlocked = on;
    auto copy = observers_;
    for (auto& [id, fn] : copy) fn();
  }
  // Answers the oldest waiting prompt.
  bool answer(bool approved) {
    if (pendingPrompts.empty()) return false;
    auto done = std::move(pendingPrompts.front());
    pendingPrompts.pop_front();
    done(approved);
    return true;
  }
  std::deque<std::function<void(bool)>> pendingPrompts;

 private:
  void prompt(const QString& reason, std::function<void(bool)> done) {
    reasons.push_back(reason);
    if (answerAtOnce)
      done(approve);
    else
      pendingPrompts.push_back(std::move(done));
  }
  std::map<int, std::function<void()>> observers_;
  QObject context_;  // answers to a deleted stand-in are dropped
  int nextObserver_ = 0;
};

class SimulatedFaceRoster final : public FaceRoster {
 public:
  explicit SimulatedFaceRoster(const SimulatedFaceCredentials* session = nullptr) : session_(session) {}
  std::vector<FaceIdentity> faces;
  std::optional<QString> failure;
  std::optional<QString> saveError;    // setEnabled / remove fail with it
  std::optional<QString> deleteError;  // deleteAll fails with it
  int reloads = 0;

  bool isLocked() const override { return session_ && !session_->isSessionUnlocked(); }
  std::optional<QString> loadFailure() const override { return failure; }
  std::vector<FaceIdentity> identities() const override { return failure ? std::vector<FaceIdentity>{} : faces; }
  void reloadIfUnlocked() override { ++reloads; }
  std::optional<QString> setEnabled(bool enabled, const QUuid& id) override {
    if (saveError) return saveError;
    for (auto& f : faces)
      if (f.id == id) f.isEnabled = enabled;
    notify();
    return std::nullopt;
  }
  std::optional<QString> remove(const FaceIdentity& identity) override {
    if (saveError) return saveError;
    std::erase_if(faces, [&](const FaceIdentity& f) { return f.id == identity.id; });
    notify();
    return std::nullopt;
  }
  std::optional<QString> deleteAll() override {
    if (deleteError) return deleteError;
    faces.clear();
    failure.reset();
    notify();
    return std::nullopt;
  }
  zazur::Subscription observe(std::function<void()> changed) override {
    auto id = ++nextObserver_;
    observers_[id] = std::move(changed);
    return zazur::Subscription([this, id] { observers_.erase(id); });
  }
  void notify() {
    auto copy = observers_;
    for (auto& [id, fn] : copy) fn();
  }

  // A face with the given sample qualities.
  static FaceIdentity face(const QString& name, std::vector<std::optional<float>> qualities,
                           const QString& model = QStringLiteral("arcface-fr_feature-v1"), bool enabled = true) {
    FaceIdentity f;
    f.id = QUuid::createUuid();
    f.name = name;
    f.modelIdentifier = model;
    f.isEnabled = enabled;
    for (auto q : qualities) {
      FaceSample s;
      s.quality = q;
      f.samples.push_back(s);
    }
    return f;
  }

 private:
  const SimulatedFaceCredentials* session_;
  std::map<int, std::function<void()>> observers_;
  int nextObserver_ = 0;
};

}  // namespace vizel
