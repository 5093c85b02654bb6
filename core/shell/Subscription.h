#pragma once
// A subscription token: the subscription lives as long as the token (or the
// bag holding it). Cancelling is idempotent and safe during a delivery.

#include <functional>
#include <memory>
#include <vector>

namespace zazur {

class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> cancel)
      : cancel_(std::make_shared<std::function<void()>>(std::move(cancel))) {}
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  Subscription(Subscription&& other) noexcept = default;
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      cancel();
      cancel_ = std::move(other.cancel_);
    }
    return *this;
  }
  ~Subscription() { cancel(); }

  void cancel() {
    if (cancel_ && *cancel_) {
      auto fn = std::move(*cancel_);
      *cancel_ = nullptr;
      fn();
    }
    cancel_.reset();
  }
  bool isActive() const { return cancel_ && *cancel_; }

 private:
  std::shared_ptr<std::function<void()>> cancel_;
};

// The owner's set of subscriptions; all end when the bag ends or is cleared.
class SubscriptionBag {
 public:
  void add(Subscription s) { items_.push_back(std::move(s)); }
  SubscriptionBag& operator+=(Subscription s) {
    add(std::move(s));
    return *this;
  }
  void clear() { items_.clear(); }
  std::size_t size() const { return items_.size(); }

 private:
  std::vector<Subscription> items_;
};

}  // namespace zazur
