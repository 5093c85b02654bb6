/*
 * Builds the general settings form, with the user's picture and name at its head, and draws that
 * header. Most rows read a setting while the form is built and write it back from a callback. The
 * login item, the account and the reset question have their own paths through the model: the first
 * refreshes when the pane appears, the second arrives from a background reading, and the third
 * passes through confirmation() and confirm(). Headers already on screen follow the shared account
 * by themselves.
 */
#include "Zazur/settings/AccountPicture.h"
#include "Zazur/settings/PaneModels.h"
#include "Zazur/shell/LaunchAtLogin.h"
#include "Zazur/shell/SettingsStore.h"

#include "Zazur/notch/design/PaintCache.h"
#include "Zazur/notch/design/Symbols.h"
#include "Zazur/notch/design/TextCache.h"
#include "core/shell/Paths.h"
#include "platform/Workspace.h"

#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>
#include <QWidget>

namespace zazur {

// These two colours sit outside the unnamed namespace because the equalizer and Face ID panes use
// them as well.
QColor warningOrange() { return QColor(255, 149, 0); }
QColor successGreen() { return QColor(40, 180, 80); }

namespace {

// A path as the user writes it: under the home folder with "~".
QString homeRelative(const QString& path) {
  const QString home = Paths::homeFolder();
  // The slash is part of the comparison so that a sibling with a longer name is not taken for the
  // home folder. With home "/home/ana", "/home/ana/Tray" becomes "~/Tray" while
  // "/home/anabela/Tray" stays whole. The slash survives because just the home part is cut.
  if (!home.isEmpty() && path.startsWith(home + QLatin1Char('/'))) return QStringLiteral("~") + path.mid(home.size());
  return path;
}

// The user's picture in a circle of 96 points and the name under it; with
// `follow`, the account as the process reads it anew.
class ProfileHeader : public QWidget {
 public:
  // The given account is shown first, so the header has content before anything is published.
  // follow is false for an account supplied by the services, which must not be replaced by the
  // process's own reading.
  ProfileHeader(AccountInfo account, bool follow, QWidget* parent) : QWidget(parent) {
    // 146 in total: margin 6, picture 96, gap 8, name 30, margin 6. sizeHint() and paintEvent()
    // use the same figures and have to change along with this one.
    setMinimumHeight(6 + 96 + 8 + 30 + 6);
    setAccount(std::move(account));
    if (follow)
      following_ = AccountPicture::shared().subscribe(
          skipFirst<AccountInfo>([this](const AccountInfo& account) { setAccount(account); }));
  }
  QSize sizeHint() const override { return {300, 6 + 96 + 8 + 30 + 6}; }

  // Serves both the constructor and the subscription. update() merely schedules a paint;
  // paintEvent() notices the new picture through its cache key, so no cached drawing needs to be
  // dropped here.
  void setAccount(AccountInfo account) {
    account_ = std::move(account);
    setAccessibleName(account_.displayName());
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QColor text = palette().color(QPalette::WindowText);
    // The picture (or the symbol, a large outline) is drawn once per picture,
    // colour and pixel ratio, with a pixel to spare around its ring.
    const QRectF circle(width() / 2.0 - 48, 6, 96, 96);
    // cacheKey() identifies the image's content without comparing pixels. 0 stands for the symbol
    // drawn when there is no picture.
    const qint64 picture = account_.picture.isNull() ? 0 : account_.picture.cacheKey();
    // The key text is rebuilt when the colour or the picture changes, not at every paint. The test
    // for an empty key covers the first paint, when keyedPicture_ is already 0 and could match an
    // account without a picture.
    if (text != keyedColour_ || picture != keyedPicture_ || key_.isEmpty()) {
      keyedColour_ = text;
      keyedPicture_ = picture;
      // Both parts are needed: the ring and the symbol take their colour from the text, so a
      // change of theme must not reuse the old drawing.
      key_ = QStringLiteral("profile/%1/%2").arg(picture).arg(text.rgba(), 0, 36);
    }
    // The cached drawing is 98 x 98 with the circle at (1, 1). Placing it one point up and to the
    // left puts the circle exactly where the layout wants it, with room for its smoothed edge.
    picture_.drawFromShared(p, circle.topLeft() - QPointF(1, 1), circle.size() + QSizeF(2, 2), key_,
                            [&](QPainter& painter) { paintPicture(painter, QRectF(1, 1, 96, 96), text); });
    QFont f = font();
    f.setPixelSize(22);
    f.setWeight(QFont::DemiBold);
    static auto& names = *new TextCache(16);  // kept to the end, past the application
    // The circle ends at 102, so the name's box runs from 110 to 140 and leaves the lower margin
    // of 6. The text is centred in the full width of the widget.
    names.draw(p, QRectF(0, circle.bottom() + 8, width(), 30), Qt::AlignCenter, account_.displayName(), f, text);
  }

 private:
  void paintPicture(QPainter& p, const QRectF& circle, const QColor& text) const {
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addEllipse(circle);
    QColor secondary = text;
    secondary.setAlphaF(0.5f);
    if (!account_.picture.isNull()) {
      p.save();
      p.setClipPath(clip);
      // Scales until the circle's square is covered, then centres the result and lets the clip cut
      // the excess. A 384 x 288 picture becomes 128 x 96, which loses 16 points on the left and on
      // the right. The proportions stay as they were.
      const QSizeF size = QSizeF(account_.picture.size()).scaled(circle.size(), Qt::KeepAspectRatioByExpanding);
      const QRectF target(circle.center() - QPointF(size.width() / 2, size.height() / 2), size);
      p.drawImage(target, account_.picture);
      // Ends the clip before the ring is drawn, so the ring's smoothed outer edge is not cut by
      // it.
      p.restore();
    } else {
      Symbols::Style style;
      style.color = secondary;
      style.pointSize = 96 / 1.2;
      Symbols::paint(p, circle, QStringLiteral("person.crop.circle.fill"), style);
    }
    QColor separator = text;
    separator.setAlphaF(0.2f);
    p.setPen(QPen(separator, 1));
    p.setBrush(Qt::NoBrush);
    // A pen of width 1 lies half on each side of its path. Moving the path in by 0.5 puts the
    // ring's outer edge on the circle's own edge.
    p.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
  }

  AccountInfo account_;
  Subscription following_;
  PaintCache picture_;
  QString key_;  // of the picture for keyedColour_ and keyedPicture_
  QColor keyedColour_;
  qint64 keyedPicture_ = 0;
};

}  // namespace

// services.settings must be set, as it is dereferenced here. Without a login item service
// launchAtLogin_ stays null, and the other methods test for that.
GeneralPaneModel::GeneralPaneModel(const SettingsServices& services, QObject* parent)
    : PaneModel(parent), services_(services), settings_(*services.settings) {
  watch(settings_);
  if (services_.loginItems) {
    launchAtLogin_ = std::make_unique<LaunchAtLogin>(*services_.loginItems);
    subscriptions_ += launchAtLogin_->isEnabled.subscribe([this](const bool&) { setNeedsUpdate(); });
    subscriptions_ += launchAtLogin_->needsApproval.subscribe([this](const bool&) { setNeedsUpdate(); });
  }
  if (services_.account) {
    // An account function in the services is asked once, and neither the shared value nor a
    // background reading is used.
    account_ = services_.account();
  } else {
    // The names at once; the picture and the account service's name come
    // from a reading off the GUI thread.
    account_ = AccountPicture::shared().value();
    // No update is requested here, because a header on screen subscribes to the same value and
    // repaints itself. The stored copy is for headers created by a later form.
    subscriptions_ += AccountPicture::shared().subscribe(
        skipFirst<AccountInfo>([this](const AccountInfo& account) { account_ = account; }));
  }
}

// Defined here, where LaunchAtLogin is a complete type, as the unique_ptr needs that to delete it.
GeneralPaneModel::~GeneralPaneModel() = default;

// The login entry can be changed outside the application, so its state is read again whenever the
// pane appears. The account reading returns at once if another is still running.
void GeneralPaneModel::appeared() {
  if (launchAtLogin_) launchAtLogin_->refresh();
  if (!services_.account) AccountPicture::read();
}

// The calibration outline is a setting, so it would stay on the screen after the pane goes unless
// it is switched off here.
void GeneralPaneModel::disappeared() { settings_.isCalibratingNotch = false; }

// The question exists exactly as long as confirmingReset_ is true. The reset button raises the
// flag and confirm() lowers it, whatever the answer.
std::optional<FormConfirmation> GeneralPaneModel::confirmation() const {
  if (!confirmingReset_) return std::nullopt;
  return FormConfirmation{QStringLiteral("Restaurar todos os ajustes?"), QStringLiteral("Isso não pode ser desfeito."),
                          QStringLiteral("Restaurar"), true};
}

// The flag falls before the reset, so a form rebuilt because of the changed settings does not ask
// again. The update at the end is needed for a refusal, where no setting changes and nothing else
// would take the question away.
void GeneralPaneModel::confirm(bool accepted) {
  confirmingReset_ = false;
  if (accepted) settings_.resetToDefaults();
  setNeedsUpdate();
}

PaneForm GeneralPaneModel::form() const {
  SettingsStore* s = &settings_;
  using K = FormRow::Kind;
  PaneForm form;

  FormSection profile;
  // The account and the flag are copied into the callback, so creating the widget later does not
  // need this model.
  const AccountInfo account = account_;
  const bool follow = !services_.account;
  profile.rows.push_back(
      hostedRow({}, [account, follow](QWidget* parent) { return new ProfileHeader(account, follow, parent); }));
  form.sections.push_back(profile);

  FormSection login;
  // The callback holds a bare pointer owned by this model, so it is valid as long as the model
  // lives. When it is null the row reads as off and is disabled.
  LaunchAtLogin* launch = launchAtLogin_.get();
  login.rows.push_back(toggleRow(
      QStringLiteral("Iniciar com a sessão"), launch && launch->isEnabled(),
      [launch](bool on) {
        if (launch) launch->setEnabled(on);
      },
      launch != nullptr));
  if (launch && launch->needsApproval()) {
    platform::Workspace* workspace = services_.workspace;
    FormRow approval = buttonRow(QStringLiteral("Abrir Ajustes…"), [workspace] {
      if (!workspace) return;
      // Opens the folder that holds the autostart entry, not the entry: absolutePath() leaves out
      // the file name.
      workspace->open(QUrl::fromLocalFile(QFileInfo(platform::XdgAutostartLoginItem::defaultEntryPath()).absolutePath()));
    });
    approval.label = QStringLiteral("Aprove o Zazur em Itens de Início");
    approval.symbol = QStringLiteral("exclamationmark.triangle.fill");
    approval.tint = warningOrange();
    login.rows.push_back(approval);
  }
  form.sections.push_back(login);

  FormSection screens{QStringLiteral("Tela"), {}, QStringLiteral("Escolha em quais telas a pílula aparece.")};
  FormRow pill = enumPicker<PillDisplayMode>(
      K::menu, QStringLiteral("Mostrar a pílula em"),
      {{PillDisplayMode::builtIn, QStringLiteral("Tela do notch")},
       {PillDisplayMode::main, QStringLiteral("Tela principal")},
       {PillDisplayMode::all, QStringLiteral("Todas as telas")}},
      s->pillDisplayMode(), [s](PillDisplayMode m) { s->pillDisplayMode = m; });
  pill.symbol = QStringLiteral("display");
  screens.rows.push_back(pill);
  form.sections.push_back(screens);

  // A pointer to member lets one helper serve the plain switches: the value is read through it now
  // and written through it when the switch moves. It has to capture s by value, because the inner
  // callback outlives this method.
  auto flag = [s](const QString& label, Published<bool> SettingsStore::*member, bool enabled = true) {
    return toggleRow(label, (s->*member)(), [s, member](bool on) { s->*member = on; }, enabled);
  };

  form.sections.push_back(
      {QStringLiteral("Visibilidade"),
       {flag(QStringLiteral("Esconder em tela cheia"), &SettingsStore::hideInFullscreen),
        flag(QStringLiteral("Esconder de gravações e capturas de tela"), &SettingsStore::hideFromScreenCapture),
        flag(QStringLiteral("Ícone na bandeja do sistema"), &SettingsStore::showMenuBarIcon)},
       QStringLiteral("Sem o ícone na bandeja do sistema, abra o Zazur de novo (pelo menu de aplicativos ou pelo "
                      "terminal) para ver estes ajustes.")});

  form.sections.push_back(
      {QStringLiteral("Vidro e aparência"),
       {flag(QStringLiteral("Notch de vidro"), &SettingsStore::liquidGlassNotch),
        flag(QStringLiteral("Cantos de baixo arredondados"), &SettingsStore::roundBottomCorners),
        enumPicker<SettingsAppearance>(K::menu, QStringLiteral("Aparência destes Ajustes"),
                                       {{SettingsAppearance::system, QStringLiteral("Automática")},
                                        {SettingsAppearance::light, QStringLiteral("Clara")},
                                        {SettingsAppearance::dark, QStringLiteral("Escura")}},
                                       s->settingsAppearance(),
                                       [s](SettingsAppearance a) { s->settingsAppearance = a; })},
       QStringLiteral("Com o notch de vidro, o notch aberto fica de vidro translúcido; desligado, fica preto (o "
                      "player segue o estilo escolhido em Mídia). Com os cantos de baixo retos, o notch fechado fica "
                      "com o desenho do notch do MacBook.")});

  form.sections.push_back(
      {QStringLiteral("Comportamento"),
       {flag(QStringLiteral("Expandir ao passar o mouse"), &SettingsStore::expandOnHover),
        flag(QStringLiteral("Gestos de deslizar"), &SettingsStore::swipeGesturesEnabled),
        flag(QStringLiteral("Vibração no trackpad"), &SettingsStore::hapticsEnabled)},
       QStringLiteral("Passe o mouse no notch para ver o player e o clima. Deslize dois dedos para os lados para "
                      "trocar de página; com a pílula recolhida, o deslize pula a música.")});

  // The path comes from the folder actually in use, so the text stays right when that folder is
  // not in its usual place. Under the home folder it is shortened with "~".
  form.sections.push_back(
      {QStringLiteral("Bandeja"),
       {flag(QStringLiteral("Bandeja de arquivos"), &SettingsStore::fileTrayEnabled)},
       QStringLiteral("Arraste arquivos até o notch para guardar uma cópia. A bandeja fica em %1.")
           .arg(homeRelative(Paths::applicationSupport() + QStringLiteral("/Tray")))});

  // Disables the two options that have no meaning while the display may sleep. Their stored values
  // remain and apply again once the switch is on.
  const bool awake = s->keepDisplayAwake();
  form.sections.push_back(
      {QStringLiteral("Tela ligada"),
       {flag(QStringLiteral("Manter a tela ligada"), &SettingsStore::keepDisplayAwake),
        flag(QStringLiteral("Só enquanto uma música toca"), &SettingsStore::keepAwakeOnlyWhilePlaying, awake),
        enumPicker<KeepAwakeLimit>(K::menu, QStringLiteral("Por no máximo"),
                                   {{KeepAwakeLimit::never, QStringLiteral("Sem limite")},
                                    {KeepAwakeLimit::minutes30, QStringLiteral("30 minutos")},
                                    {KeepAwakeLimit::hour1, QStringLiteral("1 hora")},
                                    {KeepAwakeLimit::hours2, QStringLiteral("2 horas")}},
                                   s->keepAwakeLimit(), [s](KeepAwakeLimit l) { s->keepAwakeLimit = l; }, awake)},
       QStringLiteral("Impede que a tela apague por inatividade. O limite conta a partir de quando a tela passa a "
                      "ficar ligada e recomeça quando a música volta a tocar.")});

  // Makes one slider from -24 to 24 points in steps of 1. The callback passes the same limits to
  // snapped() before storing, so the range is written in two places that must agree. The text
  // carries a sign: 3 reads "+3 pt" and 0 reads "+0 pt".
  auto adjustment = [s](const QString& title, Published<double> SettingsStore::*member) {
    const double v = (s->*member)();
    FormRow row = sliderRow(title, v, -24, 24, 1, formatNumber("%+.0f pt", v),
                            [s, member](double x) { s->*member = snapped(x, -24, 24, 1); });
    row.valueWidth = 52;
    return row;
  };
  // One value other than zero is enough to enable the button that sets both back to the detected
  // size.
  const bool adjusted = s->notchWidthAdjustment() != 0 || s->notchHeightAdjustment() != 0;
  form.sections.push_back(
      {QStringLiteral("Tamanho do notch"),
       {adjustment(QStringLiteral("Largura"), &SettingsStore::notchWidthAdjustment),
        adjustment(QStringLiteral("Altura"), &SettingsStore::notchHeightAdjustment),
        toggleRow(QStringLiteral("Mostrar o contorno para ajustar"), s->isCalibratingNotch(),
                  [s](bool on) { s->isCalibratingNotch = on; }),
        buttonRow(QStringLiteral("Restaurar tamanho detectado"),
                  [s] {
                    s->notchWidthAdjustment = 0;
                    s->notchHeightAdjustment = 0;
                  },
                  adjusted)},
       QStringLiteral("Ligue o contorno: um traço vermelho aparece no topo da tela. Ajuste a largura e a altura até "
                      "ele coincidir com o notch físico. O contorno some ao fechar os Ajustes.")});

  // form() is const, but the reset button must change the model. It only raises the question and
  // asks for an update; the settings are reset in confirm(), after the user agrees.
  GeneralPaneModel* self = const_cast<GeneralPaneModel*>(this);
  form.sections.push_back(
      {QString(),
       {buttonRow(QStringLiteral("Restaurar todos os ajustes…"),
                  [self] {
                    self->confirmingReset_ = true;
                    self->setNeedsUpdate();
                  },
                  true, FormRow::ButtonStyle::destructive)},
       QStringLiteral("Volta todos os ajustes ao padrão. Não mudam: iniciar com a sessão, o rosto cadastrado e a senha "
                      "do Face ID, os iPhones pareados e os arquivos da bandeja.")});
  return form;
}

}  // namespace zazur
