/*
 * Maps the case an event holds to its OverlayKind by visiting the variant with one lambda per
 * case.
 */
#include "core/overlay/OverlayEvent.h"

namespace zazur {

namespace {
// Inherits the call operators of several lambdas. The using-declaration merges them into one
// overload set; without it a call would be ambiguous between the bases.
template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;
}  // namespace

OverlayKind OverlayEvent::kind() const {
  using E = OverlayEvent;
  // There is no catch-all lambda, so a case added to Payload without a line here fails to compile
  // instead of getting a wrong kind.
  return std::visit(Overloaded{
                        [](const E::Volume&) { return OverlayKind::volume; },
                        [](const E::Brightness&) { return OverlayKind::brightness; },
                        [](const E::Battery&) { return OverlayKind::battery; },
                        [](const E::Focus&) { return OverlayKind::focus; },
                        [](const E::AirPods&) { return OverlayKind::airPods; },
                        [](const E::CatchReceived&) { return OverlayKind::catchTransfer; },
                        [](const E::CatchSent&) { return OverlayKind::catchTransfer; },
                        [](const E::AudioOutput&) { return OverlayKind::audioOutput; },
                        [](const E::LowPower&) { return OverlayKind::lowPower; },
                        [](const E::UpdateAvailable&) { return OverlayKind::update; },
                        [](const E::ListeningMode&) { return OverlayKind::listeningMode; },
                        [](const E::Peripheral&) { return OverlayKind::peripheral; },
                        [](const E::Unlocked&) { return OverlayKind::unlock; },
                    },
                    payload);
}

}  // namespace zazur
