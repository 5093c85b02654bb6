/*
 * Builds the models behind the settings tabs: each form() reads the current state and describes
 * the page as blocks and rows whose callbacks write back to the stores. A form is not edited in
 * place; a change calls setNeedsUpdate(), which queues one changed() signal so that a new form can
 * be built. The pages derived from GatedPage offer little more than an unlock prompt while the
 * session is locked. Changes that loosen security go through confirmations_, with callbacks that
 * work on the environment or its stores, because the owner may answer after the page is gone.
 */
#include "VizelFaceID/settings/FaceSettingsPages.h"

#include "VizelFaceID/credentials/KeychainManager.h"

#include "core/shell/Log.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QUrl>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace vizel {

namespace {

const zazur::Logger& inputLog() {
  static const zazur::Logger log("inputmonitoring", "com.orvel.vizel");
  return log;
}

FaceRow toggleRow(const QString& title, bool isOn, std::function<void(bool)> onToggle, bool enabled = true) {
  FaceRow r;
  r.kind = FaceRow::Kind::toggle;
  r.title = title;
  r.isOn = isOn;
  r.onToggle = std::move(onToggle);
  r.enabled = enabled;
  return r;
}

FaceBlock group(std::vector<FaceRow> rows) {
  FaceBlock b;
  b.kind = FaceBlock::Kind::group;
  b.rows = std::move(rows);
  return b;
}

FaceBlock sectionTitle(const QString& text) {
  FaceBlock b;
  b.kind = FaceBlock::Kind::sectionTitle;
  b.text = text;
  return b;
}

FaceBlock caption(const QString& text) {
  FaceBlock b;
  b.kind = FaceBlock::Kind::caption;
  b.text = text;
  return b;
}

FaceBlock emptyState(const QString& icon, const QString& message, const QString& button, bool enabled,
                     std::optional<QString> captionText, std::function<void()> action) {
  FaceBlock b;
  b.kind = FaceBlock::Kind::emptyState;
  b.symbol = icon;
  b.text = message;
  b.buttonTitle = button;
  b.buttonEnabled = enabled;
  b.caption = std::move(captionText);
  b.action = std::move(action);
  return b;
}

// Turns a slider position into a whole index: 2.4 gives 2 and 2.6 gives 3. NaN, infinity and
// values beyond the int range give -1, because converting them to int is undefined. Other negative
// positions stay negative, so callers must check the range themselves.
int roundedIndex(double value) {
  if (!std::isfinite(value) || std::abs(value) > double(std::numeric_limits<int>::max())) return -1;
  return int(std::round(value));
}

// The set iterates in enum order, so equal sets give the same text in the log, whatever order the
// triggers were chosen in.
QString triggerList(const std::set<UnlockTrigger>& set) {
  QStringList names;
  for (auto t : set) names << rawValue(t);
  return QLatin1Char('[') + names.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// A setting observed for redraws.
template <class T>
zazur::Subscription redrawOn(Setting<T>& value, FacePageModel* page) {
  // The new value is ignored because form() reads the store again. The callback holds a bare page
  // pointer, so the subscription must not outlive the page; the callers keep it in the page's own
  // watches_.
  return value.subscribe([page](const T&) { page->setNeedsUpdate(); });
}

}  // namespace

// ---- Gate ---------------------------------------------------------------

GatedPage::GatedPage(FaceSettingsEnvironment& environment, QObject* parent)
    : FacePageModel(parent), env_(environment), confirmations_(environment.credentials()) {
  // sessionChanged() runs before the redraw is requested, so a page can first drop what needs an
  // open session, as the camera page does with its preview.
  session_ = env_.credentials().observeSession([this] {
    sessionChanged();
    setNeedsUpdate();
  });
  overlay_ = env_.observeOverlay([this] {
    // The overlay may have unlocked or dropped the session meanwhile.
    if (!env_.isOnboardingShown()) env_.roster().reloadIfUnlocked();
    setNeedsUpdate();
  });
}

// Starts one unlock attempt at a time. While it runs, isUnlocking_ disables the button in
// lockedState() and changes its text; the outcome lands in sessionError_, which the same block
// shows as its caption. Starting again clears the earlier error.
void GatedPage::unlock() {
  if (isUnlocking_) return;
  isUnlocking_ = true;
  sessionError_.reset();
  setNeedsUpdate();
  // The request can outlive the page. The callback holds only a weak reference to alive_ and
  // checks it before touching any member through this.
  std::weak_ptr<bool> alive = alive_;
  env_.credentials().unlockSession(unlockReason(), [this, alive](std::optional<QString> error) {
    if (alive.expired()) return;
    // The error must be stored before afterUnlock(), since the override in YourFacePageModel reads
    // it to decide whether to reload the faces.
    sessionError_ = std::move(error);
    afterUnlock();
    isUnlocking_ = false;
    setNeedsUpdate();
  });
}

// form() is const but the button has to start an unlock, hence the const_cast. The action also
// keeps a bare page pointer, so a form's callbacks must not be called after their page is
// destroyed. The other pages' forms follow the same pattern.
FaceBlock GatedPage::lockedState() const {
  return emptyState(QStringLiteral("lock.fill"), QStringLiteral("Sessão travada"),
                    isUnlocking_ ? QStringLiteral("Autenticando…") : QStringLiteral("Liberar a sessão"),
                    !isUnlocking_, sessionError_, [this] { const_cast<GatedPage*>(this)->unlock(); });
}

// ---- General ------------------------------------------------------------

GeneralPageModel::GeneralPageModel(FaceSettingsEnvironment& environment, QObject* parent)
    : GatedPage(environment, parent),
      screens_(environment.screens()),
      inputMonitoring_(environment.inputMonitoringAccess()),
      lastTriggers_(environment.settings().unlockTriggers().value()) {
  auto& s = env_.settings();
  watches_.push_back(redrawOn(s.isFaceUnlockEnabled(), this));
  // lastTriggers_ starts with the stored set, so a notification that only repeats that set isn't
  // taken for a change. It still asks for a redraw, which is harmless because requests are merged.
  watches_.push_back(s.unlockTriggers().subscribe([this](const std::set<UnlockTrigger>& now) {
    if (now != lastTriggers_) {
      auto old = lastTriggers_;
      // Updated before triggersChanged() runs, so a nested notification carrying the same set
      // would find nothing new and not ask for access twice.
      lastTriggers_ = now;
      triggersChanged(old, now);
    }
    setNeedsUpdate();
  }));
  watches_.push_back(redrawOn(s.preferredDisplayID(), this));
  watches_.push_back(redrawOn(s.preferredDisplayName(), this));
  watches_.push_back(redrawOn(s.retryOnHover(), this));
  watches_.push_back(redrawOn(s.autoRetryOnce(), this));
  watches_.push_back(redrawOn(s.hapticFeedbackEnabled(), this));
  watches_.push_back(redrawOn(s.faceDetectionSeconds(), this));
  watches_.push_back(redrawOn(s.showUnlockAnimation(), this));
  watches_.push_back(redrawOn(s.unlockAnimationStyle(), this));
  // The cast gives null when there is no application object or it isn't a GUI one; the page then
  // works without following screens or activation.
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    connect(app, &QGuiApplication::screenAdded, this, [this] { refreshScreens(); });
    connect(app, &QGuiApplication::screenRemoved, this, [this] { refreshScreens(); });
    // The permission is granted outside this window, so it is read again whenever the application
    // becomes active, for instance when the user returns from the system settings.
    connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
      if (state == Qt::ApplicationActive) refreshInputMonitoring();
    });
  }
}

void GeneralPageModel::appeared() { setNeedsUpdate(); }

void GeneralPageModel::refreshInputMonitoring() {
  inputMonitoring_ = env_.inputMonitoringAccess();
  setNeedsUpdate();
}

void GeneralPageModel::refreshScreens() {
  screens_ = env_.screens();
  setNeedsUpdate();
}

// Logs each change, then asks for keyboard access only when the space trigger has just been added
// and access isn't granted. Going from {onWake} to {onWake, onSpace} asks; removing onWake
// afterwards doesn't, because onSpace was already in the old set.
void GeneralPageModel::triggersChanged(const std::set<UnlockTrigger>& old, const std::set<UnlockTrigger>& now) {
  inputLog().info(QStringLiteral("unlockTriggers changed: old=%1 new=%2 state=%3")
                      .arg(triggerList(old), triggerList(now), rawValue(inputMonitoring_)));
  if (now.contains(UnlockTrigger::onSpace) && !old.contains(UnlockTrigger::onSpace) &&
      inputMonitoring_ != InputMonitoringAccess::granted)
    requestAccessAndReread();
}

// The request returns no answer here, so the state is read once more after a second. Passing this
// as the timer's context cancels the call if the page is destroyed first. A later grant is picked
// up when the application becomes active again.
void GeneralPageModel::requestAccessAndReread() {
  if (env_.host().requestInputMonitoringAccess) env_.host().requestInputMonitoringAccess();
  QTimer::singleShot(1000, this, [this] { refreshInputMonitoring(); });
}

// Names the chosen screen from the live list when it is connected, so a renamed screen shows its
// current name. Otherwise it falls back on the name saved with the choice: a missing screen saved
// as "Sala" reads "Sala (desconectada)". No id means the main screen, even if a name is still
// stored.
QString GeneralPageModel::displayLabel(const std::optional<QString>& id, const std::optional<QString>& name,
                                       const std::vector<NamedScreen>& screens) {
  if (!id) return QStringLiteral("Tela principal");
  for (const auto& s : screens)
    if (s.id == *id) return s.name;
  if (!name) return QStringLiteral("Tela escolhida (desconectada)");
  return *name + QStringLiteral(" (desconectada)");
}

// Describes the page from the stores plus two cached readings, screens_ and inputMonitoring_,
// which the refresh methods keep up to date. While the session is locked it returns before
// building any setting row, so no control that changes a setting is offered.
FacePageForm GeneralPageModel::form() const {
  FacePageForm f;
  if (!env_.credentials().isSessionUnlocked()) {
    f.state = QStringLiteral("locked");
    f.blocks.push_back(lockedState());
    return f;
  }
  f.state = QStringLiteral("unlocked");
  auto& s = env_.settings();
  auto* self = const_cast<GeneralPageModel*>(this);
  const bool enabled = env_.isFaceUnlockEnabled();

  std::vector<FaceRow> first;
  first.push_back(toggleRow(QStringLiteral("Ativar Face ID"), enabled, [self](bool on) {
    // Switching face unlock on loosens security: the owner confirms it.
    auto& e = self->env_;
    // Only going from off to on counts as loosening; switching off writes at once and also
    // overrides a question still open. Both callbacks capture the environment and not self, so an
    // answer given after the page has closed still takes effect.
    self->confirmations_.apply(
        QStringLiteral("isFaceUnlockEnabled"), on && !e.isFaceUnlockEnabled(),
        QStringLiteral("ativar o desbloqueio pelo rosto"), [&e] { return !e.isFaceUnlockEnabled(); },
        [&e, on] { e.setFaceUnlockEnabled(on); });
    // Redraws even though nothing may be stored yet, so the switch shows the stored state while
    // the owner's answer is pending.
    self->setNeedsUpdate();
  }));

  FaceRow triggers;
  triggers.kind = FaceRow::Kind::tiles;
  triggers.title = QStringLiteral("Gatilhos");
  triggers.subtitle = QStringLiteral("Escolha uma ou mais");
  triggers.enabled = enabled;
  triggers.opacity = enabled ? 1.0 : 0.4;
  triggers.previewWidth = 70;
  triggers.previewHeight = 44;
  const std::array<std::tuple<UnlockTrigger, const char*, const char*>, 3> triggerTiles{{
      {UnlockTrigger::onWake, "Ao acordar", "moon.fill"},
      {UnlockTrigger::onLock, "Ao bloquear", "lock.laptopcomputer"},
      {UnlockTrigger::onSpace, "Espaço", "space"},
  }};
  // One copy serves both the tile selection and the permission notice further down, so the two
  // agree within a form.
  const auto current = s.unlockTriggers().value();
  for (const auto& [trigger, name, sym] : triggerTiles) {
    FaceTile t;
    t.title = QString::fromUtf8(name);
    t.symbol = QLatin1String(sym);
    t.isSelected = current.contains(trigger);
    t.action = [&s, trigger] {
      // Reads the set again at click time instead of using the copy in current, which may be out
      // of date if the triggers changed after this form was built.
      auto set = s.unlockTriggers().value();
      if (!set.contains(trigger)) {
        set.insert(trigger);
        s.setUnlockTriggers(set);
      } else if (set.size() >= 2) {
        set.erase(trigger);
        s.setUnlockTriggers(set);
      }
      // The only trigger stays: the picker never empties the set.
    };
    triggers.tiles.push_back(std::move(t));
  }
  first.push_back(std::move(triggers));

  FaceRow display;
  display.kind = FaceRow::Kind::menu;
  display.title = QStringLiteral("Mostrar em");
  display.menuLabel = displayLabel(s.preferredDisplayID().value(), s.preferredDisplayName().value(), screens_);
  display.menuItems << QStringLiteral("Tela principal");
  // The callback keeps the list this menu was built from. refreshScreens() may replace screens_
  // while the menu is open, and an index into the new list could pick another screen.
  auto screens = std::make_shared<std::vector<NamedScreen>>(screens_);
  for (const auto& sc : screens_) display.menuItems << sc.name;
  display.onChoose = [&s, screens](int index) {
    // Entry 0 is the main screen and entry n is screen n - 1, so choosing 2 stores (*screens)[1].
    // Other indexes are ignored. Id and name are set or cleared together, because displayLabel()
    // needs the saved name once the screen is disconnected.
    if (index == 0) {
      s.setPreferredDisplayID(std::nullopt);
      s.setPreferredDisplayName(std::nullopt);
    } else if (index > 0 && index <= int(screens->size())) {
      const auto& sc = (*screens)[std::size_t(index - 1)];
      s.setPreferredDisplayID(sc.id);
      s.setPreferredDisplayName(sc.name);
    }
  };
  first.push_back(std::move(display));
  f.blocks.push_back(group(std::move(first)));

  // The notice depends on the cached access state, so it goes away on the first redraw after a
  // refresh has read the access as granted.
  if (current.contains(UnlockTrigger::onSpace) && inputMonitoring_ != InputMonitoringAccess::granted) {
    f.blocks.push_back(caption(QStringLiteral(
        "“Espaço” lê o teclado diretamente para ver a tecla de espaço na tela de bloqueio, e isso exige a "
        "permissão de Acessibilidade, a mesma que o Zazur usa para digitar sua senha. Ative o Zazur nos ajustes "
        "de Acessibilidade do sistema e depois feche e abra o Zazur de novo.")));
    FaceRow link;
    link.kind = FaceRow::Kind::link;
    link.buttonTitle = QStringLiteral("Abrir ajustes de Acessibilidade");
    // Both host functions are optional, so each is tested before it is called. The settings are
    // opened first, then access is requested and read again a second later.
    link.onPress = [self] {
      if (self->env_.host().openAccessibilitySettings) self->env_.host().openAccessibilitySettings();
      self->requestAccessAndReread();
    };
    FaceBlock b;
    // A caption block without text serves here as the carrier for the link row, which keeps the
    // link outside the bordered groups built by group().
    b.kind = FaceBlock::Kind::caption;
    b.rows.push_back(std::move(link));
    f.blocks.push_back(std::move(b));
  }

  f.blocks.push_back(sectionTitle(QStringLiteral("Comportamento")));
  std::vector<FaceRow> behaviour;
  behaviour.push_back(toggleRow(QStringLiteral("Tentar de novo ao passar o mouse no notch"),
                                s.retryOnHover().value(), [&s](bool on) { s.setRetryOnHover(on); }));
  behaviour.push_back(toggleRow(QStringLiteral("Tentar de novo uma vez após falhar"), s.autoRetryOnce().value(),
                                [&s](bool on) { s.setAutoRetryOnce(on); }));
  behaviour.push_back(toggleRow(QStringLiteral("Vibrar o trackpad"), s.hapticFeedbackEnabled().value(),
                                [&s](bool on) { s.setHapticFeedbackEnabled(on); }));
  FaceRow seconds;
  seconds.kind = FaceRow::Kind::steppedSlider;
  seconds.title = QStringLiteral("Tempo para detectar o rosto");
  seconds.valueLabel = QStringLiteral("%1s").arg(s.faceDetectionSeconds().value());
  // The slider counts stops from 0 while the store holds seconds from 3, so the two differ by 3.
  // Eight stops cover 3 to 10 seconds; a stored 5 sits at index 2, and onSlide adds the 3 back.
  // Both places must change together.
  seconds.index = s.faceDetectionSeconds().value() - 3;
  seconds.stopCount = 8;
  seconds.onSlide = [&s, self](double index) {
    int i = roundedIndex(index);
    // A position of 2.4 rounds to 2 and stores 5 seconds. A position that isn't finite or rounds
    // below zero stores nothing.
    if (i >= 0) s.setFaceDetectionSeconds(i + 3);
    // Asked for even when nothing was stored, so the slider goes back to the saved value.
    self->setNeedsUpdate();
  };
  behaviour.push_back(std::move(seconds));
  f.blocks.push_back(group(std::move(behaviour)));

  f.blocks.push_back(sectionTitle(QStringLiteral("Animação")));
  std::vector<FaceRow> animation;
  animation.push_back(toggleRow(QStringLiteral("Mostrar animação"), s.showUnlockAnimation().value(),
                                [&s](bool on) { s.setShowUnlockAnimation(on); }));
  FaceRow styles;
  styles.kind = FaceRow::Kind::tiles;
  styles.title = QStringLiteral("Estilo");
  styles.subtitle = QStringLiteral("A animação que aparece ao desbloquear o Mac");
  // Switching the animation off dims the style tiles but leaves the chosen style stored, so it is
  // still selected when the animation is switched on again.
  styles.enabled = s.showUnlockAnimation().value();
  styles.opacity = styles.enabled ? 1.0 : 0.4;
  styles.previewWidth = 112;
  styles.previewHeight = 76;
  for (auto [style, name] : {std::pair{UnlockAnimationStyle::minimal, "Mínima"},
                             std::pair{UnlockAnimationStyle::original, "Original"}}) {
    FaceTile t;
    t.title = QString::fromUtf8(name);
    t.preview = style == UnlockAnimationStyle::minimal ? FaceTile::Preview::minimalAnimation
                                                       : FaceTile::Preview::originalAnimation;
    t.isSelected = s.unlockAnimationStyle().value() == style;
    t.action = [self, style] {
      // The style is stored before the preview is requested. Clicking the style already selected
      // isn't filtered out, so it can be used to see the preview again.
      self->env_.settings().setUnlockAnimationStyle(style);
      if (self->env_.host().previewAnimation) self->env_.host().previewAnimation(style);
    };
    styles.tiles.push_back(std::move(t));
  }
  animation.push_back(std::move(styles));
  f.blocks.push_back(group(std::move(animation)));
  return f;
}

// ---- Camera -------------------------------------------------------------

namespace {
// Maps a setting's name to its store. An unknown name falls through to the default camera, so a
// misspelt one would silently edit that setting. setCameraSetting() must keep the same mapping,
// since cameraPicker() compares through this function and writes through the other.
Setting<std::optional<QString>>& cameraSetting(VizelSettings& s, const char* name) {
  if (qstrcmp(name, "builtInDisplayCameraID") == 0) return s.builtInDisplayCameraID();
  if (qstrcmp(name, "externalDisplayCameraID") == 0) return s.externalDisplayCameraID();
  return s.defaultCameraID();
}
void setCameraSetting(VizelSettings& s, const char* name, std::optional<QString> v) {
  if (qstrcmp(name, "builtInDisplayCameraID") == 0)
    s.setBuiltInDisplayCameraID(std::move(v));
  else if (qstrcmp(name, "externalDisplayCameraID") == 0)
    s.setExternalDisplayCameraID(std::move(v));
  else
    s.setDefaultCameraID(std::move(v));
}
}  // namespace

CameraPageModel::CameraPageModel(FaceSettingsEnvironment& environment, QObject* parent)
    : GatedPage(environment, parent), devices_(environment.cameras()) {
  auto& s = env_.settings();
  // The three camera settings are watched alike, because a change to any of them may alter which
  // camera the preview should use.
  for (auto* v : {&s.defaultCameraID(), &s.builtInDisplayCameraID(), &s.externalDisplayCameraID()}) {
    // Each subscription has its own flag, on the heap so that it outlasts this loop pass and keeps
    // its value between calls. The first call is taken as the delivery of the current value and
    // not as a change, so opening the page triggers no restart.
    bool* first = new bool(true);
    watches_.push_back(v->subscribe([this, first](const std::optional<QString>&) {
      if (*first) {
        *first = false;
        return;
      }
      // The store announces before it holds the value: restart on the next
      // turn, only a preview that runs now.
      if (isPreviewShown_) QTimer::singleShot(0, this, [this] { restartPreview(); });
      setNeedsUpdate();
    }));
    // This entry watches nothing; it only ties the deletion of the flag to the page's list of
    // subscriptions.
    watches_.push_back(zazur::Subscription([first] { delete first; }));
  }
}

// Stops a preview that is still running when the page is destroyed. The redraw that hidePreview()
// queues is discarded along with the object.
CameraPageModel::~CameraPageModel() { hidePreview(); }

// A stored camera that isn't in the list is labelled like no choice at all. Only the label
// changes: the stored id stays, so the name comes back once the camera is listed again.
QString CameraPageModel::cameraLabel(const std::optional<QString>& id, const std::vector<CameraDevice>& devices) {
  if (!id) return QStringLiteral("Padrão do sistema");
  for (const auto& d : devices)
    if (d.id == *id) return d.name;
  return QStringLiteral("Padrão do sistema");
}

// The device list is a snapshot taken at construction and refreshed only here, through the header
// action. A camera plugged in later doesn't appear in the menus until then.
void CameraPageModel::reloadDevices() {
  devices_ = env_.cameras();
  setNeedsUpdate();
}

// Offers the reload only while the session is unlocked, because the locked form has no camera
// menus to refresh.
std::optional<std::function<void()>> CameraPageModel::headerAction() const {
  if (!env_.credentials().isSessionUnlocked()) return std::nullopt;
  auto* self = const_cast<CameraPageModel*>(this);
  return std::function<void()>([self] { self->reloadDevices(); });
}

// Builds one menu for the named setting. The callback keeps the name as a bare pointer and uses it
// when the owner answers, so callers must pass a string that lives as long as the program; form()
// passes literals. The name also serves as the confirmation key, so the three pickers don't cancel
// each other's requests.
FaceRow CameraPageModel::cameraPicker(const QString& title, const char* setting) const {
  auto& s = env_.settings();
  FaceRow r;
  r.kind = FaceRow::Kind::menu;
  r.title = title;
  r.menuLabel = cameraLabel(cameraSetting(s, setting).value(), devices_);
  r.menuItems << QStringLiteral("Padrão do sistema");
  for (const auto& d : devices_) r.menuItems << d.name;
  // A copy of the list shown, so that the index stays right even if reloadDevices() replaces
  // devices_ before a choice is made.
  auto devices = std::make_shared<std::vector<CameraDevice>>(devices_);
  auto* self = const_cast<CameraPageModel*>(this);
  r.onChoose = [self, devices, setting](int index) {
    // An index equal to the size is valid, since entry 0 is the system default and the devices
    // follow it. With two devices, 0 to 2 are accepted and 2 picks (*devices)[1].
    if (index < 0 || index > int(devices->size())) return;
    std::optional<QString> chosen;
    if (index > 0) chosen = (*devices)[std::size_t(index - 1)].id;
    auto& st = self->env_.settings();
    // The value at the time of choosing decides twice: picking the same camera asks nothing, and
    // an approval is dropped if the setting has moved away from this value in the meantime.
    const auto before = cameraSetting(st, setting).value();
    // Another camera for the unlock is a change the owner confirms.
    self->confirmations_.apply(
        QString::fromLatin1(setting), chosen != before, QStringLiteral("trocar a câmera do desbloqueio"),
        [&st, setting, before] { return cameraSetting(st, setting).value() == before; },
        [&st, setting, chosen] { setCameraSetting(st, setting, chosen); });
    self->setNeedsUpdate();
  };
  return r;
}

FacePageForm CameraPageModel::form() const {
  FacePageForm f;
  if (!env_.credentials().isSessionUnlocked()) {
    f.state = QStringLiteral("locked");
    f.blocks.push_back(lockedState());
    return f;
  }
  f.state = QStringLiteral("unlocked");
  f.blocks.push_back(group({cameraPicker(QStringLiteral("Padrão"), "defaultCameraID"),
                            cameraPicker(QStringLiteral("Tela embutida"), "builtInDisplayCameraID"),
                            cameraPicker(QStringLiteral("Tela externa"), "externalDisplayCameraID")}));
  f.blocks.push_back(sectionTitle(QStringLiteral("Prévia")));
  FaceBlock preview;
  preview.kind = FaceBlock::Kind::preview;
  preview.buttonTitle = QStringLiteral("Mostrar pré-visualização");
  // Disabled once shown, as this form has no button to hide the preview. It ends when the page
  // disappears, the window is hidden or the session locks.
  preview.buttonEnabled = !isPreviewShown_;
  preview.action = [self = const_cast<CameraPageModel*>(this)] { self->showPreview(); };
  f.blocks.push_back(std::move(preview));
  if (isPreviewShown_ && preview_)
    if (auto error = preview_->errorMessage()) f.blocks.push_back(caption(*error));
  return f;
}

// Returns null while the preview is hidden or when no preview could be made, so the caller must
// handle having no widget.
QWidget* CameraPageModel::makePreviewView(QWidget* parent) {
  if (!isPreviewShown_ || !preview_) return nullptr;
  return preview_->makeView(parent);
}

// Makes the preview on first use and keeps it for later, so opening the page alone starts no
// camera. makePreview() may give nothing; the page then still counts as showing, with no view and
// no error text.
void CameraPageModel::showPreview() {
  if (isPreviewShown_) return;
  if (!preview_) {
    preview_ = env_.makePreview();
    if (preview_) preview_->onChange = [this] { setNeedsUpdate(); };
  }
  // Set before start(), so that anything start() triggers already finds the preview shown.
  isPreviewShown_ = true;
  if (preview_) preview_->start();
  setNeedsUpdate();
}

// Can be called from several places in any order, since a second call returns at once. The preview
// object is kept, so the next showPreview() only has to start it again.
void CameraPageModel::hidePreview() {
  if (!isPreviewShown_) return;
  isPreviewShown_ = false;
  if (preview_) preview_->stop();
  setNeedsUpdate();
}

void CameraPageModel::restartPreview() {
  // Checked again here because the restart was put off to the next turn of the event loop, and the
  // preview may have been hidden since.
  if (!isPreviewShown_ || !preview_) return;
  preview_->stop();
  preview_->start();
}

void CameraPageModel::disappeared() { hidePreview(); }

// Hiding the window stops the preview, but showing it again doesn't restart it; the user has to
// press the button.
void CameraPageModel::windowVisibilityChanged(bool visible) {
  if (!visible) hidePreview();
}

void CameraPageModel::sessionChanged() {
  if (!env_.credentials().isSessionUnlocked()) hidePreview();
}

// ---- Recognition --------------------------------------------------------

RecognitionPageModel::RecognitionPageModel(FaceSettingsEnvironment& environment, QObject* parent)
    : GatedPage(environment, parent) {
  auto& s = env_.settings();
  watches_.push_back(redrawOn(s.matchThreshold(), this));
  watches_.push_back(redrawOn(s.minimumFaceWidth(), this));
  watches_.push_back(redrawOn(s.livenessChecksEnabled(), this));
  watches_.push_back(redrawOn(s.livenessMode(), this));
}

int RecognitionPageModel::nearestLevel(const std::array<float, 3>& levels, float stored) {
  float d0 = std::abs(levels[0] - stored), d1 = std::abs(levels[1] - stored), d2 = std::abs(levels[2] - stored);
  int best = 0;
  float bestDistance = d0;
  if (d1 < bestDistance) {
    best = 1;
    bestDistance = d1;
  }
  if (d2 < bestDistance) best = 2;
  return best;
}

// A position that rounds outside 0 to 2 becomes the middle level, so the result can always index
// the three-value arrays: 1.6 gives 2, while 3 gives 1.
int RecognitionPageModel::levelFromSliderIndex(double index) {
  int i = roundedIndex(index);
  return (i >= 0 && i <= 2) ? i : 1;
}

void RecognitionPageModel::setMatchLevel(double index) {
  // Needed before the conversion, which would turn NaN into the middle level and so store a value
  // that nobody chose.
  if (!std::isfinite(index)) return;
  const float next = thresholds[std::size_t(levelFromSliderIndex(index))];
  const float current = env_.matchThreshold();
  auto& e = env_;
  // A lower threshold counts as loosening and waits for the owner; a higher or equal one is
  // written at once. The comparison in stillCurrent can be exact, because it checks a stored value
  // against an earlier reading of the same setting.
  confirmations_.apply(
      QStringLiteral("matchThreshold"), current > next, QStringLiteral("deixar o reconhecimento facial menos rigoroso"),
      [&e, current] { return e.matchThreshold() == current; }, [&e, next] { e.setMatchThreshold(next); });
  setNeedsUpdate();
}

void RecognitionPageModel::setDistanceLevel(double index) {
  if (!std::isfinite(index)) return;
  auto& s = env_.settings();
  const float next = faceWidths[std::size_t(levelFromSliderIndex(index))];
  const float current = s.minimumFaceWidth().value();
  // Same rule as for the threshold: a smaller minimum width admits smaller faces, so it needs the
  // owner. The setting has its own key, so changing the distance leaves an open question about the
  // match level alone.
  confirmations_.apply(
      QStringLiteral("minimumFaceWidth"), current > next,
      QStringLiteral("deixar o reconhecimento facial menos rigoroso"),
      [&s, current] { return s.minimumFaceWidth().value() == current; }, [&s, next] { s.setMinimumFaceWidth(next); });
  setNeedsUpdate();
}

void RecognitionPageModel::setLivenessEnabled(bool on) {
  auto& s = env_.settings();
  const bool current = s.livenessChecksEnabled().value();
  // Switching the checks off asks the owner, whatever the stored value is. Switching them on is
  // written at once and, by taking a newer number, cancels an earlier request to switch them off.
  confirmations_.apply(
      QStringLiteral("livenessChecksEnabled"), !on, QStringLiteral("deixar o reconhecimento facial menos rigoroso"),
      [&s, current] { return s.livenessChecksEnabled().value() == current; },
      [&s, on] { s.setLivenessChecksEnabled(on); });
  setNeedsUpdate();
}

void RecognitionPageModel::setLivenessMode(LivenessMode mode) {
  auto& s = env_.settings();
  const LivenessMode current = s.livenessMode().value();
  // Only going from heavy to light asks the owner. Choosing heavy, or the mode already stored,
  // writes straight away.
  confirmations_.apply(
      QStringLiteral("livenessMode"), current == LivenessMode::heavy && mode == LivenessMode::light,
      QStringLiteral("deixar o reconhecimento facial menos rigoroso"),
      [&s, current] { return s.livenessMode().value() == current; }, [&s, mode] { s.setLivenessMode(mode); });
  setNeedsUpdate();
}

FacePageForm RecognitionPageModel::form() const {
  FacePageForm f;
  if (!env_.credentials().isSessionUnlocked()) {
    f.state = QStringLiteral("locked");
    f.blocks.push_back(lockedState());
    return f;
  }
  f.state = QStringLiteral("unlocked");
  auto* self = const_cast<RecognitionPageModel*>(this);
  auto& s = env_.settings();
  FaceRow match;
  match.kind = FaceRow::Kind::optionSlider;
  match.title = QStringLiteral("Nível de semelhança");
  match.stepLabels = {QStringLiteral("Menos rigoroso"), QStringLiteral("Padrão"), QStringLiteral("Mais rigoroso")};
  // Shows the nearest level without storing it, so a saved value between two levels stays as it is
  // until the user moves the slider.
  match.index = nearestLevel(thresholds, env_.matchThreshold());
  match.stopCount = 3;
  match.onSlide = [self](double v) { self->setMatchLevel(v); };
  FaceRow distance;
  distance.kind = FaceRow::Kind::optionSlider;
  distance.title = QStringLiteral("Distância de detecção");
  distance.stepLabels = {QStringLiteral("Perto"), QStringLiteral("Padrão"), QStringLiteral("Longe")};
  distance.index = nearestLevel(faceWidths, s.minimumFaceWidth().value());
  distance.stopCount = 3;
  distance.onSlide = [self](double v) { self->setDistanceLevel(v); };
  f.blocks.push_back(group({std::move(match), std::move(distance)}));

  f.blocks.push_back(sectionTitle(QStringLiteral("Detecção de vida")));
  FaceRow liveness = toggleRow(QStringLiteral("Exigir detecção de vida"), s.livenessChecksEnabled().value(),
                               [self](bool on) { self->setLivenessEnabled(on); });
  liveness.subtitle =
      QStringLiteral("Confere se é uma pessoa de verdade, não uma foto. Pode deixar o desbloqueio mais lento.");
  liveness.subtitleMaxWidth = 260;
  FaceRow rigor;
  rigor.kind = FaceRow::Kind::tiles;
  rigor.title = QStringLiteral("Rigor");
  rigor.subtitle =
      QStringLiteral("Leve faz uma checagem básica. Rigorosa pede que você pisque ou mexa um pouco a cabeça.");
  // The mode tiles mean nothing without the liveness check, so they follow its stored state. While
  // a request to switch it off awaits the owner, they stay enabled.
  rigor.enabled = s.livenessChecksEnabled().value();
  rigor.opacity = rigor.enabled ? 1.0 : 0.4;
  for (auto [mode, name, sym] : {std::tuple{LivenessMode::light, "Leve", "sun.min.fill"},
                                 std::tuple{LivenessMode::heavy, "Rigorosa", "sun.max.fill"}}) {
    FaceTile t;
    t.title = QString::fromUtf8(name);
    t.symbol = QLatin1String(sym);
    t.isSelected = s.livenessMode().value() == mode;
    t.action = [self, mode] { self->setLivenessMode(mode); };
    rigor.tiles.push_back(std::move(t));
  }
  f.blocks.push_back(group({std::move(liveness), std::move(rigor)}));
  return f;
}

// ---- Password -----------------------------------------------------------

PasswordPageModel::PasswordPageModel(FaceSettingsEnvironment& environment, QObject* parent)
    : GatedPage(environment, parent) {
  watches_.push_back(redrawOn(env_.settings().autoLockInterval(), this));
}

// The never case leaves the switch for the final return, which also covers a stored value outside
// the enum. Leaving out a default case lets the compiler warn when a new interval has no label.
QString PasswordPageModel::label(AutoLockInterval interval) {
  switch (interval) {
    case AutoLockInterval::sevenDays: return QStringLiteral("7 dias");
    case AutoLockInterval::fourteenDays: return QStringLiteral("14 dias");
    case AutoLockInterval::thirtyDays: return QStringLiteral("30 dias");
    case AutoLockInterval::never: break;
  }
  return QStringLiteral("Nunca");
}

// A missing password is reported before the lock state, because without one the page offers to set
// a password and not to unlock the session.
PasswordPageModel::PageState PasswordPageModel::pageState() const {
  if (!env_.credentials().hasStoredPassword()) return PageState::noPassword;
  return env_.credentials().isSessionUnlocked() ? PageState::unlocked : PageState::locked;
}

void PasswordPageModel::afterUnlock() { env_.roster().reloadIfUnlocked(); }

namespace {
// Puts the intervals on one scale for comparison. Treating never as infinity makes it longer than
// each of the others, whatever its raw value; never against never compares as equal, so choosing
// it again asks nothing.
double intervalLength(AutoLockInterval i) {
  return i == AutoLockInterval::never ? std::numeric_limits<double>::infinity() : double(rawValue(i));
}
}  // namespace

void PasswordPageModel::setAutoLockIndex(double index) {
  auto& s = env_.settings();
  const AutoLockInterval next = autoLockIntervalFromSliderIndex(index);
  const AutoLockInterval current = s.autoLockInterval().value();
  // A longer interval waits for the owner; a shorter or equal one is written at once. Going from 7
  // to 30 days asks, and going back from 30 to 7 doesn't.
  confirmations_.apply(
      QStringLiteral("autoLockInterval"), intervalLength(next) > intervalLength(current),
      QStringLiteral("manter a sessão aberta por mais tempo"),
      [&s, current] { return s.autoLockInterval().value() == current; }, [&s, next] { s.setAutoLockInterval(next); });
  setNeedsUpdate();
}

// Runs as a chain: the first deletion's answer starts the second, and the second's answer clears
// the faces and locks the session. removing_ stays set from start to end, so holding the button
// again meanwhile does nothing.
void PasswordPageModel::removePassword() {
  // The stored password goes first: if it cannot be removed, nothing is, so
  // the faces are never left behind without the password or the other way
  // round. The keychain answers later (a keyring may first ask for its own
  // password); the page stays usable meanwhile.
  if (removing_) return;
  removing_ = true;
  statusMessage_ = QStringLiteral("Removendo…");
  setNeedsUpdate();
  // Both callbacks capture this as well, so each must test the QPointer, which turns null when the
  // page is destroyed, before using a member.
  QPointer<PasswordPageModel> alive(this);
  auto& c = env_.credentials();
  c.deleteItem(KeychainManager::encryptedPasswordAccount, [this, alive, &c](std::optional<QString> error) {
    if (!alive) return;
    if (error) {
      // Cleared on failure too, otherwise the user could not try again. Nothing has been deleted
      // at this point.
      removing_ = false;
      statusMessage_ = QStringLiteral("Não foi possível remover: ") + *error;
      setNeedsUpdate();
      return;
    }
    c.deleteItem(KeychainManager::sessionKeyAccount, [this, alive, &c](std::optional<QString> keyError) {
      if (!alive) return;
      removing_ = false;
      // With the password gone there is no turning back, so later failures are collected and don't
      // stop the remaining steps. If both fail, the message names the session key and the faces,
      // joined by " nem ".
      QStringList leftBehind;
      if (keyError) leftBehind << QStringLiteral("a chave da sessão (%1)").arg(*keyError);
      if (auto facesError = env_.roster().deleteAll())
        leftBehind << QStringLiteral("os rostos cadastrados (%1)").arg(*facesError);
      c.lockSession();
      // Asks the roster to reload after the lock, so that pages watching it can leave behind the
      // faces they were showing.
      env_.roster().reloadIfUnlocked();
      if (leftBehind.isEmpty())
        statusMessage_ = QStringLiteral("Senha e cadastro do rosto removidos.");
      else
        statusMessage_ = QStringLiteral("A senha foi removida, mas não foi possível apagar ") +
                         leftBehind.join(QStringLiteral(" nem ")) + QLatin1Char('.');
      setNeedsUpdate();
    });
  });
}

FacePageForm PasswordPageModel::form() const {
  FacePageForm f;
  auto* self = const_cast<PasswordPageModel*>(this);
  // Setting the first password and changing an existing one start the same host flow, so the two
  // buttons share this callback. It does nothing when the host supplies no flow.
  auto startFlow = [self] {
    if (self->env_.host().startPasswordOnly) self->env_.host().startPasswordOnly();
  };
  switch (pageState()) {
    case PageState::noPassword:
      f.state = QStringLiteral("noPassword");
      // The outcome of a removal shows here as the caption of the empty state, since the password
      // is gone by then. A failed removal shows at the end of the unlocked form instead.
      f.blocks.push_back(emptyState(QStringLiteral("lock.fill"), QStringLiteral("Defina uma senha"),
                                    QStringLiteral("Definir senha"), true, statusMessage_, startFlow));
      return f;
    case PageState::locked:
      f.state = QStringLiteral("locked");
      f.blocks.push_back(lockedState());
      return f;
    case PageState::unlocked: break;
  }
  f.state = QStringLiteral("unlocked");
  auto& s = env_.settings();
  FaceRow sealed;
  sealed.kind = FaceRow::Kind::symbol;
  sealed.title = QStringLiteral("Senha criptografada");
  sealed.symbolName = QStringLiteral("lock.fill");
  FaceRow interval;
  interval.kind = FaceRow::Kind::steppedSlider;
  interval.title = QStringLiteral("Bloquear a sessão automaticamente");
  interval.valueLabel = label(s.autoLockInterval().value());
  interval.index = sliderIndex(s.autoLockInterval().value());
  // One stop for each of the four intervals that label() names. sliderIndex() and
  // autoLockIntervalFromSliderIndex() convert in opposite directions and have to agree with this
  // count.
  interval.stopCount = 4;
  interval.onSlide = [self](double v) { self->setAutoLockIndex(v); };
  FaceRow change;
  change.kind = FaceRow::Kind::primaryButton;
  change.title = QStringLiteral("Alterar a senha");
  change.buttonTitle = QStringLiteral("Alterar");
  change.onPress = startFlow;
  FaceRow remove;
  remove.kind = FaceRow::Kind::holdButton;
  remove.title = QStringLiteral("Remover a senha");
  remove.buttonTitle = QStringLiteral("Remover");
  // Removal can't be undone, so the button has to be held for three seconds. Unlike the
  // recognition changes, it doesn't go through confirmations_.
  remove.holdSeconds = 3;
  remove.onPress = [self] { self->removePassword(); };
  f.blocks.push_back(group({std::move(sealed), std::move(interval), std::move(change), std::move(remove)}));
  if (statusMessage_) f.blocks.push_back(caption(*statusMessage_));
  return f;
}

// ---- Your face ----------------------------------------------------------

YourFacePageModel::YourFacePageModel(FaceSettingsEnvironment& environment, QObject* parent)
    : GatedPage(environment, parent) {
  roster_ = env_.roster().observe([this] { setNeedsUpdate(); });
}

void YourFacePageModel::appeared() { env_.roster().reloadIfUnlocked(); }

// A failed unlock leaves the roster alone; sessionError_ already holds this attempt's outcome when
// this runs.
void YourFacePageModel::afterUnlock() {
  if (!sessionError_) env_.roster().reloadIfUnlocked();
}

// The order matters. A roster that failed to load must be reported as unreadable before its list
// is looked at, because an empty list would otherwise offer a new enrolment over data that still
// exists.
YourFacePageModel::PageState YourFacePageModel::pageState() const {
  auto& r = env_.roster();
  if (r.isLocked()) return PageState::locked;
  if (r.loadFailure()) return PageState::unreadable;
  return r.identities().empty() ? PageState::notEnrolled : PageState::enrolled;
}

void YourFacePageModel::setEnabled(const QUuid& id, bool on) {
  // The page may be gone by the time the owner answers; the face is switched
  // all the same, and only a page still there shows the outcome.
  auto write = [&roster = env_.roster(), page = QPointer<YourFacePageModel>(this), id, on] {
    const auto all = roster.identities();
    // The face may have been deleted while the question was open, so it is looked up again by id
    // and the write is dropped if it's gone.
    if (std::none_of(all.begin(), all.end(), [&](const FaceIdentity& i) { return i.id == id; })) return;
    auto error = roster.setEnabled(on, id);
    if (!page) return;
    // The result replaces the previous one, so a write that succeeds also removes an older error
    // from the page.
    page->writeError_ = std::move(error);
    page->setNeedsUpdate();
  };
  // Only switching a face on asks the owner. The key contains the face's id, so requests for two
  // faces don't cancel each other. The empty stillCurrent skips that check in apply(); the lookup
  // inside write takes its place.
  confirmations_.apply(QStringLiteral("face.") + id.toString(), on, QStringLiteral("ativar este rosto"), {}, write);
  setNeedsUpdate();
}

// Deletion takes two steps: this keeps a copy of the face, confirmation() turns it into a dialog,
// and answerConfirmation() acts on the reply. Asking about another face first replaces the one
// kept.
void YourFacePageModel::askToDelete(const FaceIdentity& identity) {
  pendingDeletion_ = identity;
  setNeedsUpdate();
}

std::optional<FacePageModel::Confirmation> YourFacePageModel::confirmation() const {
  if (!pendingDeletion_) return std::nullopt;
  return Confirmation{QStringLiteral("Apagar este rosto cadastrado?"),
                      QLatin1Char('"') + pendingDeletion_->name + QLatin1Char('"') +
                          QStringLiteral(" não será mais reconhecido até você cadastrar esse rosto de novo."),
                      QStringLiteral("Apagar"), QStringLiteral("Cancelar")};
}

void YourFacePageModel::answerConfirmation(bool accepted) {
  if (!pendingDeletion_) return;
  // Copied because the reset on the next line destroys the stored face. Resetting before the
  // removal means that confirmation() reports no dialog during any notification the removal
  // causes.
  auto identity = *pendingDeletion_;
  pendingDeletion_.reset();
  // Declining leaves an earlier error text in place, as nothing was written.
  if (accepted) writeError_ = env_.roster().remove(identity);
  setNeedsUpdate();
}

FacePageForm YourFacePageModel::form() const {
  FacePageForm f;
  auto& r = env_.roster();
  auto* self = const_cast<YourFacePageModel*>(this);
  // Enrolment buttons are disabled while the onboarding overlay is open, so a second flow can't be
  // started on top of it. The overlay observer in GatedPage redraws the page when that changes.
  const bool canStartFlow = !env_.isOnboardingShown();
  auto& host = env_.host();
  switch (pageState()) {
    case PageState::locked:
      f.state = QStringLiteral("locked");
      f.blocks.push_back(lockedState());
      return f;
    // This state has no button at all: enrolling again from here could overwrite data that merely
    // can't be read now. The text sends the user to the password tab, where removal deletes the
    // faces too.
    case PageState::unreadable: {
      f.state = QStringLiteral("unreadable");
      FaceBlock b;
      b.kind = FaceBlock::Kind::unreadable;
      b.symbol = QStringLiteral("exclamationmark.triangle.fill");
      b.text = QStringLiteral("Não foi possível ler os rostos cadastrados");
      b.lines << r.loadFailure().value_or(
          QStringLiteral("Não foi possível descriptografar os dados guardados com a chave desta sessão."));
      b.lines << QStringLiteral(
          "Nada foi apagado, e o Zazur não vai sobrescrever esses dados. O cadastro fica bloqueado até isso ser "
          "resolvido. Feche e abra o Zazur de novo para tentar outra vez. Se continuar falhando, a chave da sessão "
          "não corresponde mais a esses dados: remova a senha guardada na aba Senha para apagar os dois e configure "
          "de novo.");
      f.blocks.push_back(std::move(b));
      return f;
    }
    case PageState::notEnrolled:
      f.state = QStringLiteral("notEnrolled");
      f.blocks.push_back(emptyState(QStringLiteral("faceid"), QStringLiteral("Cadastro do rosto"),
                                    QStringLiteral("Configurar Face ID"), canStartFlow, std::nullopt, [self] {
                                      if (self->env_.host().startEnrollmentOnly) self->env_.host().startEnrollmentOnly();
                                    }));
      return f;
    case PageState::enrolled: break;
  }
  f.state = QStringLiteral("enrolled");
  FaceRow info;
  info.kind = FaceRow::Kind::info;
  info.title = QStringLiteral("Rosto criptografado");
  info.symbolName = QStringLiteral("lock.fill");
  info.body = QStringLiteral(
      "Cadastre rostos separados para usar o Zazur com mais de uma pessoa, com acessórios (como óculos), outras "
      "expressões faciais ou iluminação diferente. Isso melhora o reconhecimento.");
  f.blocks.push_back(group({std::move(info)}));

  // An ordinary section title turned into a header with an add button by filling in its symbol,
  // tooltip and action.
  FaceBlock header = sectionTitle(QStringLiteral("Rostos cadastrados"));
  header.symbol = QStringLiteral("plus");
  header.buttonEnabled = canStartFlow;
  header.actionTooltip = QStringLiteral("Cadastrar outro rosto");
  header.action = [self] {
    if (self->env_.host().startAddIdentity) self->env_.host().startAddIdentity();
  };
  f.blocks.push_back(std::move(header));

  // Read once for the whole list, so that each card is compared with the same model. A face
  // enrolled under another identifier is marked stale.
  const QString model = env_.embedderModelIdentifier();
  const auto identities = r.identities();
  bool anyActive = false;
  for (const auto& identity : identities) {
    anyActive = anyActive || identity.isEnabled;
    FaceCard card;
    card.name = identity.name;
    for (const auto& s : identity.samples) card.qualities.push_back(s.quality);
    // The caption comes from the same ratings that are handed to the card, so the text and the
    // values shown beside it agree.
    card.qualityCaption = CaptureQuality::of(card.qualities).caption;
    card.isEnabled = identity.isEnabled;
    card.isStale = identity.modelIdentifier != model;
    card.canStartFlow = canStartFlow;
    const QUuid id = identity.id;
    card.setEnabled = [self, id](bool on) { self->setEnabled(id, on); };
    // Keeps a copy of the face and a reference to the host, not the page, so recapture works with
    // the face as it was when the card was built.
    card.recapture = [&host, identity] {
      if (host.startRecapture) host.startRecapture(identity);
    };
    card.remove = [self, identity] { self->askToDelete(identity); };
    FaceRow row;
    row.kind = FaceRow::Kind::card;
    row.title = identity.name;
    row.card = std::move(card);
    f.blocks.push_back(group({std::move(row)}));
  }
  if (!identities.empty() && !anyActive)
    f.blocks.push_back(caption(QStringLiteral(
        "Nenhum rosto cadastrado está ativo. O desbloqueio facial não vai reconhecer ninguém até você ativar um de "
        "novo.")));
  if (writeError_) f.blocks.push_back(caption(*writeError_));
  return f;
}

// ---- About --------------------------------------------------------------

AboutPageModel::AboutPageModel(FaceSettingsEnvironment& environment, zazur::Clock& clock, QObject* parent)
    : FacePageModel(parent), env_(environment), clock_(clock) {}

// Counts taps that follow one another closely. A pause longer than tapResetInterval starts again
// at 1, while a pause of exactly that length still counts on. The pause is measured from the last
// tap, not from the first.
void AboutPageModel::tapIcon() {
  const QDateTime now = clock_.now();
  if (lastTap_ && lastTap_->msecsTo(now) > qint64(tapResetInterval * 1000)) tapCount_ = 0;
  lastTap_ = now;
  ++tapCount_;
  if (tapCount_ < requiredTapCount) return;
  // Reset before the owner is asked, so that a refusal requires the full number of taps again and
  // one more tap doesn't bring up another question.
  tapCount_ = 0;
  // The answer may come after this page is gone, so the callback captures the environment and not
  // the page.
  FaceSettingsEnvironment* env = &env_;
  env_.credentials().authenticateOwner(QStringLiteral("abrir o Face Lab"), [env](bool approved) {
    if (approved) env->revealDebugSection();
  });
}

FacePageForm AboutPageModel::form() const {
  FacePageForm f;
  f.state = QStringLiteral("about");
  FaceBlock header;
  header.kind = FaceBlock::Kind::aboutHeader;
  header.text = QStringLiteral("Vizel");
  header.lines << QStringLiteral("Desbloqueio pelo rosto do Zazur · código aberto, licença MIT")
               << env_.versionLine();
  header.action = [self = const_cast<AboutPageModel*>(this)] { self->tapIcon(); };
  f.blocks.push_back(std::move(header));
  FaceRow link;
  link.kind = FaceRow::Kind::actionButton;
  link.title = QStringLiteral("Página do projeto");
  link.buttonTitle = QStringLiteral("Abrir");
  link.accentButton = true;
  link.onPress = [env = &env_] {
    // The address is parsed at each press, and nothing is opened if it isn't valid or the host
    // can't open links.
    const QUrl url(projectAddress);
    if (url.isValid() && env->host().openURL) env->host().openURL(url.toString());
  };
  f.blocks.push_back(group({std::move(link)}));
  return f;
}

FaceLabPageModel::FaceLabPageModel(FaceSettingsEnvironment& environment, QObject* parent)
    : FacePageModel(parent), env_(environment) {}

// The host supplies the page's content. Without a factory the form has a state but no blocks, so
// the page is simply empty.
FacePageForm FaceLabPageModel::form() const {
  FacePageForm f;
  f.state = QStringLiteral("lab");
  if (env_.host().faceLabPage) {
    FaceRow row;
    row.kind = FaceRow::Kind::hosted;
    row.makeWidget = env_.host().faceLabPage;
    FaceBlock b;
    b.kind = FaceBlock::Kind::caption;
    b.rows.push_back(std::move(row));
    f.blocks.push_back(std::move(b));
  }
  return f;
}

std::unique_ptr<FacePageModel> makePageModel(SettingsTab tab, FaceSettingsEnvironment& environment,
                                             zazur::Clock& clock) {
  // There is no default case, so the compiler can warn about a tab that was left out. debugFaceLab
  // leaves the switch for the final return, which ensures that a model is always returned. The
  // models get no parent; the returned pointer is their only owner.
  switch (tab) {
    case SettingsTab::general: return std::make_unique<GeneralPageModel>(environment);
    case SettingsTab::yourFace: return std::make_unique<YourFacePageModel>(environment);
    case SettingsTab::password: return std::make_unique<PasswordPageModel>(environment);
    case SettingsTab::camera: return std::make_unique<CameraPageModel>(environment);
    case SettingsTab::recognition: return std::make_unique<RecognitionPageModel>(environment);
    case SettingsTab::about: return std::make_unique<AboutPageModel>(environment, clock);
    case SettingsTab::debugFaceLab: break;
  }
  return std::make_unique<FaceLabPageModel>(environment);
}

// ---- Form ---------------------------------------------------------------

const FaceRow* FacePageForm::row(const QString& title) const {
  // Searches in display order and returns the first row whose title or non-empty button title
  // matches. The pointer leads into blocks, so it is valid only while this form exists and its
  // blocks are unchanged.
  for (const auto& b : blocks)
    for (const auto& r : b.rows)
      if (r.title == title || (!r.buttonTitle.isEmpty() && r.buttonTitle == title)) return &r;
  return nullptr;
}

const FaceBlock* FacePageForm::block(FaceBlock::Kind kind, int nth) const {
  // nth counts from 0 and goes down only on blocks of the wanted kind, because && skips the
  // decrement for the others. With nth = 1, the first match lowers it to 0 and the second one is
  // returned.
  for (const auto& b : blocks)
    if (b.kind == kind && nth-- == 0) return &b;
  return nullptr;
}

// Compares whole strings, not parts of them. It looks at a block's text, caption and lines and at
// a row's title and body; subtitles, button titles, menu entries and tiles are not searched.
bool FacePageForm::hasText(const QString& text) const {
  for (const auto& b : blocks) {
    if (b.text == text || b.caption == text || b.lines.contains(text)) return true;
    for (const auto& r : b.rows)
      if (r.title == text || r.body == text) return true;
  }
  return false;
}

void FacePageModel::setNeedsUpdate() {
  // Merges requests: however many settings change before the event loop runs again, changed() is
  // emitted once for them. Queuing it also means that a caller in the middle of an update doesn't
  // have its page rebuilt under it.
  if (pending_) return;
  pending_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared before the signal, so a change made by a connected slot queues another update
        // and isn't lost. As the page is the call's context, Qt drops the queued call if the page
        // is destroyed first.
        pending_ = false;
        emit changed();
      },
      Qt::QueuedConnection);
}

}  // namespace vizel
