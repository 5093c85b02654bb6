/*
 * Turns a snapshot of the application's state into the ordered list of status menu entries,
 * touching nothing outside that snapshot. Optional entries are appended only when their flags
 * hold, so the positions of later ones shift; tell entries apart by their action, not by index.
 */
#include "Zazur/shell/StatusMenu.h"

#include "core/portal/PortalPreviewModel.h"

namespace zazur {

QString portalStyleMenuName(PortalStyle style) { return portalStyleName(style); }

std::vector<StatusMenuItem> statusMenuItems(const StatusMenuState& s) {
  using A = StatusMenuAction;
  std::vector<StatusMenuItem> items;
  items.push_back({QStringLiteral("Zazur ") + s.version, {}, {}, A::none, false, false});
  items.push_back(StatusMenuItem::separator());
  // The warning brings its own trailing separator, so leaving it out does not put two separators
  // in a row.
  if ((s.replaceSystemHUD || s.replaceBrightnessHUD) && !s.accessibilityGranted) {
    items.push_back({QStringLiteral("Permitir Acessibilidade para esconder o aviso do sistema…"), {},
                     QStringLiteral("exclamationmark.triangle.fill"), A::requestAccessibility});
    items.push_back(StatusMenuItem::separator());
  }
  items.push_back({QStringLiteral("Ajustes…"), QStringLiteral(","), {}, A::showSettings});
  if (s.portalEffectsOn && s.portalDemoAvailable)
    items.push_back({QStringLiteral("Tocar efeito do iPhone (") + portalStyleMenuName(s.portalStyle) +
                         QStringLiteral(")"),
                     {}, QStringLiteral("sparkles"), A::playPortalEffect});
  if (s.faceID) {
    const auto& f = *s.faceID;
    // Only a set-up, enabled and still locked session gets the unlock entry. Set up but disabled
    // falls through to "Face ID…", and not set up to "Configurar Face ID…".
    if (f.isSetUp && f.isEnabled && !f.isSessionUnlocked)
      items.push_back({QStringLiteral("Ativar Face ID com a senha…"), {}, QStringLiteral("lock.fill"),
                       A::unlockFaceIDSession});
    else
      items.push_back(
          {f.isSetUp ? QStringLiteral("Face ID…") : QStringLiteral("Configurar Face ID…"), {}, {}, A::openFaceID});
  }
  items.push_back({QStringLiteral("Novidades…"), {}, {}, A::showChanges});
  // Both titles carry the same action; a version that is ready changes only the wording, and is
  // ignored without an updater.
  if (s.hasUpdater)
    items.push_back({s.readyToInstallVersion
                         ? QStringLiteral("Instalar o Zazur ") + *s.readyToInstallVersion + QStringLiteral(" e reabrir…")
                         : QStringLiteral("Buscar atualizações…"),
                     {}, {}, A::checkForUpdates});
  if (s.canLockScreen) items.push_back({QStringLiteral("Bloquear a tela"), {}, QStringLiteral("lock.fill"), A::lockScreen});
  items.push_back(StatusMenuItem::separator());
  items.push_back({QStringLiteral("Sobre o Zazur"), {}, {}, A::showAbout});
  items.push_back({QStringLiteral("Sair do Zazur"), QStringLiteral("q"), {}, A::quit});
  return items;
}

}  // namespace zazur
