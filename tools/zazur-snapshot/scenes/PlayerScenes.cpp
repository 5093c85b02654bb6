// Scenes of the player page: the page in the expanded notch's page area, the
// full-art backdrop behind it, and the artwork tiles with their colours.

#include "SceneRegistry.h"
#include "scenes/SampleArtwork.h"

#include "Zazur/notch/NotchViewModel.h"
#include "Zazur/notch/design/Design.h"
#include "Zazur/nowplaying/ArtworkPalette.h"
#include "Zazur/nowplaying/OutputDeviceMenuButton.h"
#include "Zazur/nowplaying/PlayerPageView.h"
#include "Zazur/shell/SettingsStore.h"
#include "platform/UserDefaults.h"

#include <QPainter>

namespace {

using namespace zazur;

// The page as the expanded notch hosts it: black, with the page area inset.
class PlayerOnNotch : public QWidget {
 public:
  // The order matters: settings and levels are filled first, the view model is built on them, the
  // reading is delivered, and the widgets come last, because the backdrop takes its artwork from
  // the view model once, at construction.
  PlayerOnNotch(snapshot::SceneContext& ctx) {
    const auto& o = ctx.options;
    // A name that fromRaw does not know gives an empty optional, so a mistyped option falls back
    // to the favorite button.
    settings_.leftButton = fromRaw<PlayerLeftButton>(o.string(QStringLiteral("left"), QStringLiteral("favorite")))
                               .value_or(PlayerLeftButton::favorite);
    settings_.tintControls = o.flag(QStringLiteral("tint"));
    settings_.heartMatchesSongColor = o.flag(QStringLiteral("heartColor"));
    settings_.headphoneInPlayer = true;
    // Five fixed and uneven levels, so that a still picture shows bars of different heights.
    levels_.set({0.35f, 0.8f, 0.55f, 0.95f, 0.4f});
    // The view model is handed the addresses of levels_ and feed_. Both are declared before vm_
    // and therefore outlive it.
    vm_ = std::make_unique<NotchViewModel>(NotchViewModel::Dependencies{
        .settings = settings_, .clock = ctx.clock, .audioLevels = &levels_, .nowPlaying = &feed_});
    const QString state = o.string(QStringLiteral("state"), QStringLiteral("playing"));
    if (o.has(QStringLiteral("headphone")))
      vm_->headphoneInUse = fromRaw<HeadphoneModel>(o.string(QStringLiteral("headphone")));
    // With state=none neither the view model nor the feed receives a reading, which leaves the
    // page to show itself without a track.
    if (state != QLatin1String("none")) {
      NowPlaying np;
      np.player = MediaPlayer::spotify;
      np.track = {o.string(QStringLiteral("title"), QStringLiteral("Águas de Março")),
                  o.string(QStringLiteral("artist"), QStringLiteral("Elis Regina e Tom Jobim")),
                  QStringLiteral("Elis & Tom"), o.number(QStringLiteral("duration"), 212)};
      // Only the exact text "paused" pauses; other values, misspelt ones included, count as
      // playing.
      np.state = state == QLatin1String("paused") ? PlaybackState::paused : PlaybackState::playing;
      np.position = o.number(QStringLiteral("position"), 74);
      // The reading was taken when the scene's clock stood still.
      np.observedAt = ctx.clock.now().addSecs(5);
      const QString art = o.string(QStringLiteral("artwork"), QStringLiteral("sunset"));
      // "none" leaves the artwork unset, while "broken" sets bytes that are present but do not
      // decode. They are separate cases for the page.
      if (art != QLatin1String("none")) np.artworkData = snapshot::sampleArtwork(art);
      const QString fav = o.string(QStringLiteral("favorite"), QStringLiteral("true"));
      // The favorite has three states: "unknown" leaves it unset, "true" sets true, and other text
      // sets false.
      if (fav != QLatin1String("unknown")) np.isFavorite = fav == QLatin1String("true");
      if (o.has(QStringLiteral("source"))) np.sourceName = o.string(QStringLiteral("source"));
      // The same reading goes to the view model directly and into the feed the view model was
      // given, so the two agree.
      vm_->receive(np);
      feed_.set(np);
    }
    activeLevels_.set(true);
    const bool fullArt = o.string(QStringLiteral("style")) == QLatin1String("fullArt");
    // The size is set before the children are placed, since the backdrop copies rect() and would
    // otherwise get the widget's default size.
    resize(348, 160);
    if (fullArt) {
      // Created before the page, because among sibling widgets the later one is stacked on top;
      // the other order would hide the page behind the art.
      backdrop_ = new PlayerBackdrop(ctx.clock, this);
      backdrop_->setGeometry(rect());
      // There is no reading with state=none, so the pointer-like result must be tested before its
      // artwork is read.
      if (vm_->nowPlaying()) backdrop_->setArtwork(vm_->nowPlaying()->artworkData, PlayerStyle::fullArt);
    }
    page_ = new PlayerPageView(*vm_, LevelMeterFeeds{&levels_, &activeLevels_}, OutputDeviceMenuButton::maker(audio_), this);
    // The inset is 16 at the left, right and bottom and 32 at the top: 16 + 316 + 16 = 348 and 32
    // + 112 + 16 = 160. A change of the widget's size needs new numbers here.
    page_->setGeometry(16, 32, 316, 112);
  }

 protected:
  // Paints only the ground; the child widgets draw after their parent and so appear over the
  // black.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
  }

 private:
  // Must stay above settings_, whose initializer takes this object; members are built in the order
  // of declaration.
  platform::InMemoryUserDefaults defaults_;
  SettingsStore settings_{defaults_};
  Published<std::array<float, 5>> levels_{{0, 0, 0, 0, 0}};
  Published<bool> activeLevels_{false};
  NowPlayingFeed feed_;
  std::shared_ptr<platform::SimulatedCoreAudio> audio_ = std::make_shared<platform::SimulatedCoreAudio>();
  std::unique_ptr<NotchViewModel> vm_;
  PlayerBackdrop* backdrop_ = nullptr;
  PlayerPageView* page_ = nullptr;
};

const snapshot::SceneRegistration playerPage{
    "player.page", "The player page of the expanded notch",
    {QStringLiteral("state=playing|paused|none"), QStringLiteral("artwork=sunset|ocean|night|broken|none"),
     QStringLiteral("left=favorite|shuffle|openApp"), QStringLiteral("favorite=true|false|unknown"),
     QStringLiteral("source=app name (a player other than Music and Spotify)"),
     QStringLiteral("headphone=airPodsPro|airPodsMax|… (the headphone in use)"),
     QStringLiteral("tint=true (tinted controls)"), QStringLiteral("heartColor=true"),
     QStringLiteral("style=fullArt (with the backdrop)"), QStringLiteral("position=, duration= (seconds)")},
    [](snapshot::SceneContext& ctx) -> std::unique_ptr<QWidget> { return std::make_unique<PlayerOnNotch>(ctx); }};

// The output menu as it opens: three devices, the default checked.
class OutputMenuScene : public QWidget {
 public:
  // The menu is never opened. It is rendered once into a pixmap, and painting the scene just draws
  // that pixmap, so no popup window is needed.
  OutputMenuScene() {
    audio_->addDevice({.id = 50, .name = QStringLiteral("AirPods Max de Ana"), .uid = QStringLiteral("am"),
                       .transport = platform::audio::transportBluetooth});
    audio_->addDevice({.id = 51, .name = QStringLiteral("Sala de Estar"), .uid = QStringLiteral("tv"),
                       .transport = platform::audio::transportAirPlay});
    // The id must be that of a device added above; 50 is the first one. Devices and default are in
    // place before the button is made.
    audio_->setDefaultOutput(50);
    button_ = new OutputDeviceMenuButton(audio_, 13, 32, {}, this);
    // The button is needed only as the source of the menu; left visible, it would be drawn as a
    // child over the picture.
    button_->hide();
    QMenu* menu = button_->menu();
    // A menu that was never shown has not had its style applied or its size settled, so both are
    // done before grabbing it.
    menu->ensurePolished();
    menu->adjustSize();
    image_ = menu->grab();
    // The size is taken in logical units, since the grabbed pixmap may be denser: 400 pixels at a
    // ratio of 2 count as 200, giving a width of 224. The added 24 is the margin of 12 on each
    // side used in paintEvent.
    resize(image_.deviceIndependentSize().toSize() + QSize(24, 24));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.drawPixmap(12, 12, image_);
  }

 private:
  std::shared_ptr<platform::SimulatedCoreAudio> audio_ = std::make_shared<platform::SimulatedCoreAudio>();
  OutputDeviceMenuButton* button_;
  QPixmap image_;
};

const snapshot::SceneRegistration outputMenu{
    "player.outputs", "The output-device menu of the control bar, with the AirPods as the default output", {},
    [](snapshot::SceneContext&) -> std::unique_ptr<QWidget> { return std::make_unique<OutputMenuScene>(); }};

const snapshot::SceneRegistration artworkTiles{
    "player.artwork", "Artwork tiles (sunset, ocean, night, broken, none) with their average colours", {},
    [](snapshot::SceneContext&) {
      return snapshot::paintedScene(QSize(420, 120), [](QPainter& p) {
        p.fillRect(QRect(0, 0, 420, 120), Qt::black);
        // The tiles start at 16 and advance by 80, which is 64 of tile and 16 of gap. The fifth
        // starts at 336 and ends at 400, inside the width of 420; a sixth kind would need a wider
        // scene.
        double x = 16;
        for (const char* kind : {"sunset", "ocean", "night", "broken", "none"}) {
          std::optional<QByteArray> data;
          // For "none" the optional stays empty, so both the tile and the colour are asked for
          // their result without any data.
          if (QByteArray(kind) != "none") data = snapshot::sampleArtwork(QString::fromLatin1(kind));
          ArtworkImage(data).paint(p, QRectF(x, 16, 64, 64), 10);
          p.setPen(Qt::NoPen);
          p.setBrush(ArtworkPalette::color(data));
          // The dot is centred under its tile: x + 22 plus half of 20 equals x + 32, the middle of
          // the 64-wide tile.
          p.drawEllipse(QRectF(x + 22, 88, 20, 20));
          x += 80;
        }
      });
    }};

}  // namespace
