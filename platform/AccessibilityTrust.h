#pragma once
// Accessibility trust of this process: whether it may watch and post input
// events. Asking with the prompt lets the system show its own dialog when the
// process is not in the list yet; the answer arrives later through the trust
// state itself.

namespace zazur::platform {

class AccessibilityTrust {
 public:
  virtual ~AccessibilityTrust() = default;
  virtual bool isProcessTrusted() const = 0;
  // Asks with the system's prompt; returns the trust at the time of asking.
  virtual bool isProcessTrustedWithPrompt() = 0;
};

// Trust kept in memory. A prompt counts as the user's answer: with
// `grantsOnPrompt` the process is trusted from then on.
class SimulatedAccessibilityTrust final : public AccessibilityTrust {
 public:
  bool isProcessTrusted() const override { return trusted; }
  bool isProcessTrustedWithPrompt() override {
    ++prompts;
    const bool before = trusted;
    if (grantsOnPrompt) trusted = true;
    return before;
  }

  bool trusted = false;
  bool grantsOnPrompt = false;
  int prompts = 0;
};

}  // namespace zazur::platform
