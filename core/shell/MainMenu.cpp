/*
 * Builds the application and edit menus, with Portuguese titles, as plain data; no action runs
 * here, and each call returns a fresh list.
 */
#include "core/shell/MainMenu.h"

namespace zazur::MainMenu {

std::vector<MainMenuSection> make() {
  // An item with all fields empty. isSeparator() looks only at the action, so a titled item
  // without an action would count as a separator too.
  const MainMenuItem separator{};
  // Undo and redo share the key "z"; only the fourth field, shift, tells them apart.
  return {
      {QStringLiteral("Zazur"),
       {
           {QStringLiteral("Sobre o Zazur"), QStringLiteral("orderFrontStandardAboutPanel:"), {}},
           separator,
           {QStringLiteral("Ajustes…"), QStringLiteral("showSettings:"), QStringLiteral(",")},
           separator,
           {QStringLiteral("Fechar janela"), QStringLiteral("performClose:"), QStringLiteral("w")},
           {QStringLiteral("Sair do Zazur"), QStringLiteral("terminate:"), QStringLiteral("q")},
       }},
      {QStringLiteral("Editar"),
       {
           {QStringLiteral("Desfazer"), QStringLiteral("undo:"), QStringLiteral("z")},
           {QStringLiteral("Refazer"), QStringLiteral("redo:"), QStringLiteral("z"), true},
           separator,
           {QStringLiteral("Recortar"), QStringLiteral("cut:"), QStringLiteral("x")},
           {QStringLiteral("Copiar"), QStringLiteral("copy:"), QStringLiteral("c")},
           {QStringLiteral("Colar"), QStringLiteral("paste:"), QStringLiteral("v")},
           {QStringLiteral("Selecionar Tudo"), QStringLiteral("selectAll:"), QStringLiteral("a")},
       }},
  };
}

}  // namespace zazur::MainMenu
