/*
 * Fills the page factory with makers that build their widgets only when called. The makers hold a
 * plain pointer to the view model, so it must outlive their use, while the player maker shares
 * ownership of the audio object. The backdrop is kept current through the changed signal; the
 * accessory card is handed its content at creation.
 */
#include "Zazur/nowplaying/PlayerPageFactory.h"

#include "Zazur/notch/NotchViewModel.h"
#include "Zazur/nowplaying/OutputDeviceMenuButton.h"
#include "Zazur/nowplaying/PlayerPageView.h"
#include "Zazur/shell/SettingsStore.h"
#include "Zazur/system/AccessoryCardView.h"
#include "platform/NotchWindowing.h"

namespace zazur {

void addPlayerPages(NotchPageFactory& pages, NotchViewModel& viewModel, std::shared_ptr<platform::CoreAudio> audio,
                    platform::NotchWindowing* windowing) {
  NotchViewModel* vm = &viewModel;
  pages.player = [vm, audio](QWidget* parent) -> QWidget* {
    return new PlayerPageView(*vm, {}, audio ? OutputDeviceMenuButton::maker(audio) : GlassControlBar::OutputMenuMaker(),
                              parent);
  };
  pages.playerBackdrop = [vm](QWidget* parent) -> QWidget* {
    auto* backdrop = new PlayerBackdrop(vm->clock(), parent);
    auto follow = [vm, backdrop] {
      const auto& np = vm->nowPlaying();
      backdrop->setArtwork(np ? np->artworkData : std::nullopt, vm->settings().playerStyle());
    };
    // With the backdrop as context object, Qt drops the connection when the widget is destroyed.
    QObject::connect(vm, &NotchViewModel::changed, backdrop, follow);
    // The signal reports later changes only, so the first artwork is set by hand.
    follow();
    return backdrop;
  };
  pages.accessoryCard = [vm, windowing](QWidget* parent) -> QWidget* {
    const auto& content = vm->accessoryCard();
    // Without card content the maker returns null, which callers must expect.
    if (!content) return nullptr;
    auto* card = new AccessoryCardView(*content, vm->accessoryCardStyle, std::nullopt, vm->clock(), parent);
    if (windowing) card->setReduceMotion(windowing->reduceMotion());
    return card;
  };
}

}  // namespace zazur
