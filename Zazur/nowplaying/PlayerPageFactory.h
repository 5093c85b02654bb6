#pragma once
// The notch pages this feature hosts: the player page with its output menu,
// the backdrop behind the expanded player, and the accessory card.

#include "Zazur/notch/NotchViewState.h"

#include <memory>

namespace zazur {

class NotchViewModel;

namespace platform {
class CoreAudio;
class NotchWindowing;
}  // namespace platform

// Sets the player, player-backdrop and accessory-card makers of `pages`.
// Each view follows the view model while it lives.
void addPlayerPages(NotchPageFactory& pages, NotchViewModel& viewModel, std::shared_ptr<platform::CoreAudio> audio,
                    platform::NotchWindowing* windowing);

}  // namespace zazur
