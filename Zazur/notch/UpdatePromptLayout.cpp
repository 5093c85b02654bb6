/*
 * Builds the Portuguese strings of the update prompt and the update button, inserting the version
 * text exactly as it is passed in.
 */
#include "Zazur/notch/UpdatePromptLayout.h"

namespace zazur {

namespace UpdatePromptTexts {
QString title() { return QStringLiteral("Nova versão do Zazur"); }
QString message(const QString& version, const std::optional<QString>& ready) {
  // No ready version and a different ready version both count as not downloaded: with version 2.1
  // offered and 2.0 ready, the message still says it can be downloaded.
  const bool downloaded = ready && *ready == version;
  return QStringLiteral("A versão ") + version +
         (downloaded ? QStringLiteral(" está pronta. O Zazur fecha e reabre sozinho em segundos.")
                     : QStringLiteral(" está disponível para baixar e instalar."));
}
QString later() { return QStringLiteral("Depois"); }
QString install() { return QStringLiteral("Atualizar agora"); }
}  // namespace UpdatePromptTexts

namespace UpdateButtonTexts {
QString title() { return QStringLiteral("Atualizar"); }
QString tooltip(const QString& version) {
  return QStringLiteral("Zazur ") + version + QStringLiteral(" disponível: clique para ver as novidades e instalar");
}
QString accessibilityLabel(const QString& version) { return QStringLiteral("Atualizar para a versão ") + version; }
}  // namespace UpdateButtonTexts

}  // namespace zazur
