#pragma once
// The texts of the update prompt and of the update button.

#include <QString>

#include <optional>

namespace zazur {

namespace UpdatePromptTexts {
QString title();  // "Nova versão do Zazur"
// "A versão 2.0 está pronta…" when that version is downloaded, else
// "A versão 2.0 está disponível para baixar e instalar.".
QString message(const QString& version, const std::optional<QString>& readyVersion);
QString later();   // "Depois"
QString install(); // "Atualizar agora"
}  // namespace UpdatePromptTexts

namespace UpdateButtonTexts {
QString title();  // "Atualizar"
QString tooltip(const QString& version);
QString accessibilityLabel(const QString& version);
}  // namespace UpdateButtonTexts

}  // namespace zazur
