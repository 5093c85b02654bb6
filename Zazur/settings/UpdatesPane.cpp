/*
 * Builds the updates settings pane as a PaneForm made of rows and callbacks. appeared() copies the
 * update framework's settings and last check date into the model, and form() draws from those
 * copies rather than asking the framework again. A switch writes to both the copy and the
 * framework, then calls setNeedsUpdate() so that the form follows. When there is no updater,
 * form() returns early with only the version, a note and the about rows.
 */
#include "Zazur/settings/PaneModels.h"
#include "Zazur/shell/AppInfo.h"
#include "Zazur/shell/AppUpdater.h"
#include "platform/UpdateFramework.h"

#include <QLocale>

namespace zazur {

// A supplied hook answers alone: even when it returns an undefined value, the application's own
// dictionary is not tried. Undefined also stands for a missing dictionary or a missing key.
QJsonValue infoValue(const SettingsServices& services, const QString& key) {
  if (services.infoValue) return services.infoValue(key);
  const auto& info = AppInfo::infoDictionary();
  if (!info) return QJsonValue(QJsonValue::Undefined);
  return info->value(key);
}

UpdatesPaneModel::UpdatesPaneModel(const SettingsServices& services, QObject* parent)
    : PaneModel(parent), services_(services) {
  // The value delivered on subscribing is skipped because form() reads readyToInstallVersion
  // itself; only later changes need a redraw.
  if (services_.updater)
    subscriptions_ += services_.updater->readyToInstallVersion.subscribe(
        skipFirst<std::optional<QString>>([this](const std::optional<QString>&) { setNeedsUpdate(); }));
}

QString UpdatesPaneModel::updateSiteAddress() { return QStringLiteral("https://zazur.app"); }

// The build is added only when it is a string that differs from the version: "1.4" with "52" gives
// "1.4 (52)", while "1.4" with "1.4" gives "1.4". A version that is absent or not a string becomes
// a dash, so build "52" alone gives "— (52)".
QString UpdatesPaneModel::versionText(const std::optional<QJsonValue>& shortVersion,
                                      const std::optional<QJsonValue>& build, bool hasDictionary) {
  const QString dash = QStringLiteral("—");
  if (!hasDictionary) return dash;
  const QString version = shortVersion && shortVersion->isString() ? shortVersion->toString() : dash;
  if (build && build->isString() && build->toString() != version)
    return version + QStringLiteral(" (") + build->toString() + QLatin1Char(')');
  return version;
}

void UpdatesPaneModel::appeared() {
  platform::UpdateFramework* framework = services_.updater ? services_.updater->controller() : nullptr;
  // Without a framework the fields keep the values they had.
  if (!framework) return;
  automaticChecks_ = framework->automaticallyChecksForUpdates();
  automaticDownloads_ = framework->automaticallyDownloadsUpdates();
  lastCheck_ = framework->lastUpdateCheckDate();
  setNeedsUpdate();
}

PaneForm UpdatesPaneModel::form() const {
  // The hook counts as a dictionary, so versionText() goes on to check each value instead of
  // returning the dash at once.
  const bool hasDictionary = services_.infoValue || AppInfo::infoDictionary().has_value();
  const QString version = versionText(infoValue(services_, QStringLiteral("CFBundleShortVersionString")),
                                      infoValue(services_, QStringLiteral("CFBundleVersion")), hasDictionary);
  PaneForm form;
  AppUpdater* updater = services_.updater;
  if (!updater) {
    form.sections.push_back({QString(),
                             {valueRow(QStringLiteral("Versão atual"), version)},
                             QStringLiteral("Esta é uma compilação de desenvolvimento: as atualizações automáticas "
                                            "valem só para as versões publicadas em ") +
                                 updateSiteAddress() + QLatin1Char('.')});
    addAboutSection(form);
    return form;
  }
  // form() is const, but the callbacks it puts in the rows change the model later. They hold it as
  // a plain pointer, so the rows must not be used after the model is gone.
  UpdatesPaneModel* self = const_cast<UpdatesPaneModel*>(this);
  platform::UpdateFramework* framework = updater->controller();
  FormSection section;
  section.rows.push_back(valueRow(QStringLiteral("Versão atual"), version));
  section.rows.push_back(toggleRow(QStringLiteral("Buscar atualizações sozinho"), automaticChecks_, [self, framework](bool on) {
    // The copy changes before the redraw request, since form() reads the switch's state from it.
    // With no framework, only the copy changes.
    self->automaticChecks_ = on;
    if (framework) framework->setAutomaticallyChecksForUpdates(on);
    self->setNeedsUpdate();
  }));
  section.rows.push_back(toggleRow(
      QStringLiteral("Baixar e instalar sozinho"), automaticDownloads_,
      [self, framework](bool on) {
        self->automaticDownloads_ = on;
        if (framework) framework->setAutomaticallyDownloadsUpdates(on);
        self->setNeedsUpdate();
      },
      automaticChecks_));
  const QLocale locale;
  // Date and time are both taken from the local time so that they agree: a check at 01:30 UTC on 2
  // May shows as 1 May, 22:30, in a UTC-3 zone.
  section.rows.push_back(valueRow(QStringLiteral("Última verificação"),
                                  lastCheck_ ? locale.toString(lastCheck_->toLocalTime().date(), QLocale::ShortFormat) +
                                                   QStringLiteral(", ") +
                                                   locale.toString(lastCheck_->toLocalTime().time(), QLocale::ShortFormat)
                                             : QStringLiteral("Ainda não")));
  // A waiting version replaces the check button with the install row, so the form has one or the
  // other.
  if (const auto ready = updater->readyToInstallVersion()) {
    FormRow install = buttonRow(
        QStringLiteral("Instalar e reabrir"), [updater] { updater->checkForUpdates(); }, true,
        FormRow::ButtonStyle::prominent);
    install.label = QStringLiteral("Versão ") + *ready + QStringLiteral(" pronta para instalar");
    install.symbol = QStringLiteral("arrow.down.circle.fill");
    section.rows.push_back(install);
  } else {
    Clock* clock = services_.clock;
    section.rows.push_back(buttonRow(QStringLiteral("Buscar atualizações agora"), [self, updater, framework, clock] {
      updater->checkForUpdates();
      // The delayed callback can run after the pane's model has been destroyed, hence the guarded
      // pointer.
      QPointer<UpdatesPaneModel> model = self;
      // The check date is read again two seconds after the request; a date recorded later than
      // that is picked up by the next appeared().
      self->subscriptions_ += clock->schedule(2.0, [model, framework] {
        if (!model || !framework) return;
        model->lastCheck_ = framework->lastUpdateCheckDate();
        model->setNeedsUpdate();
      });
    }));
  }
  section.footer = QStringLiteral("As atualizações vêm de ") + updateSiteAddress() +
                   QStringLiteral(" e só são instaladas se tiverem a assinatura do Zazur. Uma versão baixada é "
                                  "instalada ao clicar em Atualizar (no notch ou aqui) ou quando o Zazur fecha; ao "
                                  "instalar, o Zazur abre de novo sozinho.");
  form.sections.push_back(section);
  addAboutSection(form);
  return form;
}

// The status menu's notes and about box, for a desktop that shows no tray.
void UpdatesPaneModel::addAboutSection(PaneForm& form) const {
  FormSection about;
  if (const auto& show = services_.showChanges) about.rows.push_back(buttonRow(QStringLiteral("Novidades…"), show));
  if (const auto& show = services_.showAbout) about.rows.push_back(buttonRow(QStringLiteral("Sobre o Zazur"), show));
  // With neither callback supplied there are no rows, and no empty section is added.
  if (!about.rows.empty()) form.sections.push_back(about);
}

}  // namespace zazur
