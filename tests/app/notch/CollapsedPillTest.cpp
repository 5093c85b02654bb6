/*
 * Follows one colour from the model to the pill's layout: a playing track with artwork goes into
 * the model, the view state is built from it, and the layout's trailing waveform must carry the
 * colour that the injected lookup returned.
 */
#include "Zazur/notch/CollapsedNotchLayout.h"
#include "Zazur/notch/NotchViewBinding.h"
#include "Zazur/notch/NotchViewModel.h"
#include "Zazur/shell/SettingsStore.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace zazur;

// The pill's waveform takes the artwork's colour from the model's shared
// colour cache, also when the readings bring no colour of their own.
TEST(CollapsedPill, WaveformTakesTheArtworkColour) {
  platform::InMemoryUserDefaults defaults;
  SettingsStore settings(defaults);
  ManualClock clock;
  NotchViewModel vm(NotchViewModel::Dependencies{
      .settings = settings,
      .clock = clock,
      .artworkColor = [](const QByteArray&) { return std::optional<QColor>(QColor(200, 40, 90)); },
  });
  QCoreApplication::processEvents();
  clock.advance(1);
  NowPlaying np;
  np.player = MediaPlayer::spotify;
  np.track = Track{QStringLiteral("Faixa"), QStringLiteral("Artista"), QStringLiteral("Disco"), 200};
  np.state = PlaybackState::playing;
  // Not a real image: the lookup above ignores the bytes and returns a fixed colour, so the data
  // need not decode.
  np.artworkData = QByteArray("art");
  np.observedAt = clock.now();
  vm.receive(np);
  // The readings are empty, so the colour can only come from the model.
  const NotchViewState state = makeNotchViewState(vm, NotchViewReadings{}, false);
  ASSERT_TRUE(state.showsMusic);
  const CollapsedLayout layout = layoutCollapsedNotch(state, QSizeF(200, 32));
  ASSERT_EQ(layout.trailing.kind, CollapsedSide::Kind::waveform);
  EXPECT_EQ(layout.trailing.color, QColor(200, 40, 90));
}
