/*
 * Builds the form for exchanging files with an iPhone: receiving, effects, sending, known phones
 * and a QR code for the phone app. Settings are read as the form is built and written by the row
 * callbacks, while changes in the receiver's device list, its listening state or the pairing wait
 * ask for a new form. The receiver, the pairing code and the hosted views are optional, and the
 * form adapts when one is absent. The QR image is kept between builds and encoded again when the
 * link changes.
 */
#include "Zazur/notch/design/Formatters.h"
#include "Zazur/phonelink/CatchPairingCode.h"
#include "Zazur/phonelink/CatchReceiver.h"
#include "Zazur/settings/PaneModels.h"
#include "Zazur/settings/QRCode.h"
#include "Zazur/shell/AppInfo.h"
#include "Zazur/shell/SettingsStore.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace zazur {

namespace {

// The QR image enlarged to 160 points without smoothing, and its caption.
class PhoneAppCode : public QWidget {
 public:
  // The code is expected to be square, because the scaling ignores the aspect ratio. Fast
  // transformation repeats pixels, so the modules keep hard edges where smoothing would blur them
  // into grey. The fixed label size stops the layout from stretching the image area; the caption
  // takes the spare width.
  PhoneAppCode(QImage code, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(16);
    auto* image = new QLabel(this);
    image->setPixmap(QPixmap::fromImage(code.scaled(160, 160, Qt::IgnoreAspectRatio, Qt::FastTransformation)));
    image->setFixedSize(160, 160);
    image->setAccessibleName(QStringLiteral("Código QR do app do iPhone"));
    row->addWidget(image, 0, Qt::AlignVCenter);
    auto* text = new QLabel(QStringLiteral("Aponte a câmera do iPhone para baixar o app."), this);
    text->setWordWrap(true);
    QColor c = palette().color(QPalette::WindowText);
    c.setAlphaF(0.55f);
    // palette() gives a read-only reference, so a copy is changed and set back on the label. The
    // colour is the window text at 55 % opacity, which follows a light or dark theme.
    QPalette palette = text->palette();
    palette.setColor(QPalette::WindowText, c);
    text->setPalette(palette);
    row->addWidget(text, 1, Qt::AlignVCenter);
  }
};

}  // namespace

// services.settings is dereferenced in the initialiser list and must be set. The receiver and the
// pairing code may be null; their changes are then simply not watched.
CatchPaneModel::CatchPaneModel(const SettingsServices& services, QObject* parent)
    : PaneModel(parent), services_(services), settings_(*services.settings) {
  watch(settings_);
  if (CatchReceiver* receiver = services_.catchReceiver) {
    subscriptions_ += receiver->devices.subscribe(skipFirst<QList<CatchDevice>>([this](const QList<CatchDevice>&) { setNeedsUpdate(); }));
    subscriptions_ += receiver->isListening.subscribe(skipFirst<bool>([this](const bool&) { setNeedsUpdate(); }));
  }
  if (CatchPairingCode* pairing = services_.pairingCode)
    subscriptions_ += pairing->isWaitingForKeychain.subscribe(skipFirst<bool>([this](const bool&) { setNeedsUpdate(); }));
}

// Accepts a JSON string that, once trimmed, parses strictly as an https link with a host. A
// number, blank text, an http link or a link without a host gives nullopt, and form() then leaves
// out the QR section.
std::optional<QUrl> CatchPaneModel::phoneAppLink(const QJsonValue& value) {
  if (!value.isString()) return std::nullopt;
  const QString text = value.toString().trimmed();
  if (text.isEmpty()) return std::nullopt;
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || url.scheme().toLower() != QLatin1String("https") || url.host().isEmpty()) return std::nullopt;
  return url;
}

QString CatchPaneModel::lastSeenText(const QDateTime& lastSeen, const QDateTime& now) {
  return QStringLiteral("visto ") + Formatters::relative(lastSeen, now);
}

// cleanPath drops a trailing slash, which would otherwise make fileName() empty:
// "/home/ana/Fotos/" gives "Fotos". The root folder has no name even then, so its whole path is
// shown.
QString CatchPaneModel::folderDisplayName(const QString& path) {
  const QFileInfo info(QDir::cleanPath(path));
  const QString name = info.fileName();
  return name.isEmpty() ? QDir::toNativeSeparators(info.absoluteFilePath()) : name;
}

// A chooser supplied by the services replaces the dialog entirely. Otherwise exec() blocks in its
// own event loop until the dialog closes. Cancelling or an empty answer leaves the saved folder as
// it was.
void CatchPaneModel::chooseFolder() {
  const QString start = settings_.catchSaveFolder();
  std::optional<QString> chosen;
  if (services_.chooseFolder) {
    chosen = services_.chooseFolder(start);
  } else {
    QFileDialog dialog(nullptr, QString(), start);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Escolher"));
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) chosen = dialog.selectedFiles().first();
  }
  if (chosen && !chosen->isEmpty()) settings_.catchSaveFolder = *chosen;
}

PaneForm CatchPaneModel::form() const {
  SettingsStore* s = &settings_;
  CatchReceiver* receiver = services_.catchReceiver;
  // form() is const, but the folder button must call the non-const chooseFolder(). The callback
  // keeps this bare pointer, so the model has to outlive the form.
  CatchPaneModel* self = const_cast<CatchPaneModel*>(this);
  PaneForm form;

  FormSection from{QStringLiteral("Do iPhone"), {},
                   QStringLiteral("Fotos, vídeos e arquivos vão para esta pasta. Texto sempre vai para a área de "
                                  "transferência; links também abrem no navegador se a opção estiver ligada. Tudo "
                                  "passa só pela sua rede local.")};
  from.rows.push_back(toggleRow(QStringLiteral("Receber do iPhone"), s->catchEnabled(), [s](bool on) { s->catchEnabled = on; }));
  // At most one status row appears. Waiting for the keychain takes precedence over the network
  // message, and a null receiver counts as not listening. With receiving switched off, or once the
  // receiver listens, there is no status row.
  const bool waitingForKeychain = services_.pairingCode && services_.pairingCode->isWaitingForKeychain();
  if (s->catchEnabled() && waitingForKeychain) {
    FormRow status = textRow(keychainWaitText(), true);
    status.caption = true;
    from.rows.push_back(status);
  } else if (s->catchEnabled() && !(receiver && receiver->isListening())) {
    FormRow status = textRow(QStringLiteral("Preparando a rede local…"), true);
    status.caption = true;
    from.rows.push_back(status);
  }
  // The label and value are added to a button row, so a single row shows the title, the folder's
  // short name and the button that changes it.
  FormRow folder = buttonRow(QStringLiteral("Alterar…"), [self] { self->chooseFolder(); });
  folder.label = QStringLiteral("Salvar em");
  folder.valueText = folderDisplayName(s->catchSaveFolder());
  from.rows.push_back(folder);
  from.rows.push_back(enumPicker<CatchAfterReceiving>(FormRow::Kind::menu, QStringLiteral("Depois de receber"),
                                                      {{CatchAfterReceiving::nothing, QStringLiteral("Não fazer nada")},
                                                       {CatchAfterReceiving::revealInFinder, QStringLiteral("Mostrar no gerenciador de arquivos")},
                                                       {CatchAfterReceiving::open, QStringLiteral("Abrir")}},
                                                      s->catchAfterReceiving(),
                                                      [s](CatchAfterReceiving v) { s->catchAfterReceiving = v; }));
  from.rows.push_back(toggleRow(QStringLiteral("Abrir links no navegador"), s->catchOpenLinks(),
                                [s](bool on) { s->catchOpenLinks = on; }));
  from.rows.push_back(overlayToggle(QStringLiteral("Avisar no notch"), OverlayKind::catchTransfer, *s));
  form.sections.push_back(from);

  // Read once so that the switch, the picker and the Mac option agree within one form. Turning
  // effects off disables the two dependent rows but keeps them in place, and their stored choices
  // are untouched.
  const bool effects = s->portalEffectsOn();
  FormSection effect{QStringLiteral("Efeito"), {},
                     QStringLiteral("No app do iPhone, segure uma foto e arraste para o topo da tela: ela chega aqui "
                                    "pela borda direita. O iPhone usa o mesmo estilo. \"Tocar efeito\" mostra uma "
                                    "chegada de exemplo na tela inteira, sem o iPhone; também está no menu do Zazur, "
                                    "para gravar a tela sem esta janela.")};
  effect.rows.push_back(toggleRow(QStringLiteral("Efeitos"), effects, [s](bool on) { s->portalEffectsOn = on; }));
  if (services_.portalEffectPicker) {
    FormRow picker = hostedRow(QString(), services_.portalEffectPicker);
    picker.enabled = effects;
    effect.rows.push_back(picker);
  }
  effect.rows.push_back(toggleRow(QStringLiteral("Mostrar efeito neste Mac"), s->portalEffectOnMac(),
                                  [s](bool on) { s->portalEffectOnMac = on; }, effects));
  form.sections.push_back(effect);

  // The rows depend on each other in a chain: sending needs receiving to be on, and the trackpad
  // option needs both. With receiving on and sending off, the first row can be used and the second
  // is disabled.
  form.sections.push_back(
      {QStringLiteral("Para o iPhone"),
       {toggleRow(QStringLiteral("Arrastar para a borda para enviar"), s->portalSendEnabled(),
                  [s](bool on) { s->portalSendEnabled = on; }, s->catchEnabled()),
        toggleRow(QStringLiteral("Vibrar o trackpad ao chegar na borda"), s->portalHaptics(),
                  [s](bool on) { s->portalHaptics = on; }, s->catchEnabled() && s->portalSendEnabled())},
       QStringLiteral("Arraste arquivos, fotos, links ou texto até a borda direita da tela e solte. O iPhone recebe "
                      "com o app Zazur aberto: fotos e vídeos vão para a fototeca, arquivos para Arquivos › Zazur › "
                      "Recebidos, texto para a área de transferência.")});

  FormSection phones{QStringLiteral("iPhones"), {}, {}};
  // Without a receiver the list is empty, so the user gets the same pairing hint as when no phone
  // is known yet.
  const QList<CatchDevice> devices = receiver ? receiver->devices() : QList<CatchDevice>();
  if (devices.isEmpty())
    phones.rows.push_back(textRow(QStringLiteral("Abra o app Zazur no iPhone e digite lá o mesmo código de "
                                                 "pareamento que este Mac guarda."),
                                  true));
  if (services_.pairingView) phones.rows.push_back(hostedRow(QString(), services_.pairingView));
  // One reading of the clock serves the whole list, so two phones seen at the same time get the
  // same text. The clock comes from the services and must be set.
  const QDateTime now = services_.clock->now();
  for (const CatchDevice& device : devices) {
    // id and blocked are copied out of the loop's reference because the callback outlives the
    // list. The button asks for the opposite of the state shown: a blocked phone offers "Permitir
    // de novo" and calls setBlocked(id, false).
    const QString id = device.id;
    const bool blocked = device.isBlocked;
    FormRow row = buttonRow(blocked ? QStringLiteral("Permitir de novo") : QStringLiteral("Remover"), [receiver, id, blocked] {
      if (receiver) receiver->setBlocked(id, !blocked);
    });
    row.label = device.name;
    row.detail = blocked ? QStringLiteral("Removido") : lastSeenText(device.lastSeen, now);
    phones.rows.push_back(row);
  }
  form.sections.push_back(phones);

  if (const auto link = phoneAppLink(infoValue(services_, QStringLiteral("ZazurIPhoneAppURL")))) {
    const QString encoded = link->toString(QUrl::FullyEncoded);
    // form() runs at every refresh, so the QR code is encoded just when the link differs from the
    // last one. The link is remembered before the result is known, so a link that yields no image
    // is not tried again until it changes; the section is then absent.
    if (encoded != codeLink_) {
      codeLink_ = encoded;
      code_ = QRCode::image(encoded);
    }
    if (code_) {
      // The callback owns its own QImage handle, so a widget created later does not depend on
      // code_ still holding this picture. The pixels are shared, not duplicated.
      const QImage image = *code_;
      FormRow row = hostedRow(QStringLiteral("Código QR do app do iPhone"),
                              [image](QWidget* parent) { return new PhoneAppCode(image, parent); });
      form.sections.push_back({QStringLiteral("App do iPhone"), {row}, {}});
    }
  }
  return form;
}

}  // namespace zazur
