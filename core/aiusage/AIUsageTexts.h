#pragma once
// The words and figures of the AI usage views: what a window is called, its
// value in the collapsed pill and as spoken text, when it renews, and what a
// status means for the user. Pure functions over the usage model.

#include "core/aiusage/AIProviderSnapshot.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace zazur {

// The short value of the collapsed pill: a percentage ("42%"), else a request
// figure, a token count or a count in short form ("1,2 mil", "3,4 mi").
QString collapsedShortValue(const AIUsageWindow& window, AIUsageDisplayMode mode);
// The value as spoken text: "42% usado" / "58% restante", else the spend
// ("US$ 12 de US$ 50"), the tokens ("12345 tokens") or the requests.
QString formattedValue(const AIUsageWindow& window, AIUsageDisplayMode mode);

namespace aiusage {
// The window's name on the page ("Sessão de 5 h", "Semanal", "Hoje").
QString windowTitle(const AIUsageWindowDescriptor& descriptor);
// "Renova em 2 h 5 min", "Renova em 3 dias"; none without a reset time or
// once it has passed.
std::optional<QString> resetText(const AIUsageWindow& window, const QDateTime& now);
// What the status tells the user; empty for ok.
QString statusText(const AIProviderStatus& status);
// Whether the status asks the user to act (sign in, allow access).
bool statusNeedsUser(const AIProviderStatus& status);
// A count in short form: "950", "1,2 mil", "3,4 mi".
QString shortCount(qint64 count);
// "Atualizado agora", "Atualizado há 3 min", "Atualizado às 14:05".
QString updatedText(const std::optional<QDateTime>& at, const QDateTime& now);
}  // namespace aiusage

}  // namespace zazur
