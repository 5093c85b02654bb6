/*
 * Words usage windows, reset times, statuses and update times in Portuguese. The short and the
 * long value try the same sources in the same order: a fraction, then money spent, then a count,
 * then a placeholder, so both show the same kind of figure for a window. All functions depend on
 * their arguments, with the current time passed in where it matters, though clock times are shown
 * in the local zone.
 */
#include "core/aiusage/AIUsageTexts.h"

#include <QLocale>

#include <cmath>

namespace zazur {

namespace {

using Case = AIUsageWindowDescriptor::Case;

// Rounds to a whole percent without a limit: 0.456 gives "46%" and 1.2 gives "120%".
QString percent(double fraction) { return QString::number(qint64(std::lround(fraction * 100))) + QLatin1Char('%'); }

// One decimal with a comma, without a trailing ",0".
QString oneDecimal(double value) {
  // Rounding comes before the whole-number test, so 1.96 becomes "2" and not "2,0", while 1.34
  // becomes "1,3".
  const double rounded = std::round(value * 10) / 10;
  if (rounded == std::floor(rounded)) return QString::number(qint64(rounded));
  return QString::number(rounded, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(','));
}

// Currency codes match in any letter case, and an unlisted code is shown in capitals as its own
// symbol. Cents appear only when needed: 5 USD gives "US$ 5" and 5.5 gives "US$ 5,50".
QString money(double amount, const QString& currency) {
  const QString symbol = currency.compare(QLatin1String("USD"), Qt::CaseInsensitive) == 0   ? QStringLiteral("US$")
                         : currency.compare(QLatin1String("BRL"), Qt::CaseInsensitive) == 0 ? QStringLiteral("R$")
                         : currency.compare(QLatin1String("EUR"), Qt::CaseInsensitive) == 0 ? QStringLiteral("€")
                                                                                            : currency.toUpper();
  const double cents = std::round(amount * 100) / 100;
  QString figure = cents == std::floor(cents) ? QString::number(qint64(cents))
                                              : QString::number(cents, 'f', 2).replace(QLatin1Char('.'), QLatin1Char(','));
  return symbol + QLatin1Char(' ') + figure;
}

// The count a window without a fraction carries, with the unit it counts.
struct Count {
  qint64 value = 0;
  enum Unit { tokens, requests, units } unit = units;
};

std::optional<Count> countOf(const AIUsageWindow& w, AIUsageDisplayMode mode) {
  const auto& d = w.descriptor;
  // These kinds keep their count in the descriptor, so the display mode has no effect and a
  // missing number counts as 0.
  switch (d.kind()) {
    case Case::localTokensToday:
    case Case::localTokensMonth: return Count{d.number().value_or(0), Count::tokens};
    case Case::antigravityLocalRequests: return Count{d.number().value_or(0), Count::requests};
    default: break;
  }
  const bool requests = d.kind() == Case::copilotPremium || d.kind() == Case::copilotChat ||
                        d.kind() == Case::copilotCompletions || d.kind() == Case::copilotQuota ||
                        d.kind() == Case::antigravityBucket;
  const Count::Unit unit = requests ? Count::requests : Count::units;
  // The remaining count comes first only in remaining mode. Otherwise the used count is taken, and
  // the remaining count serves as the last resort. Count doesn't say which of the two it holds, so
  // a caller that needs to know must look at the window.
  if (mode == AIUsageDisplayMode::remaining && w.remainingCount) return Count{*w.remainingCount, unit};
  if (w.usedCount) return Count{*w.usedCount, unit};
  if (w.remainingCount) return Count{*w.remainingCount, unit};
  return std::nullopt;
}

QString hoursMinutes(qint64 minutes) {
  // Anything under one minute still shows "1 min". Further on, 60 gives "1 h" and 90 gives "1 h 30
  // min".
  if (minutes < 60) return QStringLiteral("%1 min").arg(std::max<qint64>(minutes, 1));
  const qint64 h = minutes / 60, m = minutes % 60;
  return m == 0 ? QStringLiteral("%1 h").arg(h) : QStringLiteral("%1 h %2 min").arg(h).arg(m);
}

}  // namespace

QString collapsedShortValue(const AIUsageWindow& window, AIUsageDisplayMode mode) {
  if (const auto f = window.displayedFraction(mode)) return percent(*f);
  if (window.descriptor.kind() == Case::claudeExtraSpend) {
    const auto& d = window.descriptor;
    // Spending can pass the limit, so the remainder stops at zero: a limit of 20 with 25 used
    // leaves 0.
    return money(mode == AIUsageDisplayMode::remaining ? std::max(0.0, d.spendLimit() - d.spendUsed()) : d.spendUsed(),
                 d.currency());
  }
  if (const auto c = countOf(window, mode)) return aiusage::shortCount(c->value);
  return QStringLiteral("—");
}

QString formattedValue(const AIUsageWindow& window, AIUsageDisplayMode mode) {
  const bool remaining = mode == AIUsageDisplayMode::remaining;
  // A fraction wins over money and counts, even when the window has those too.
  if (const auto f = window.displayedFraction(mode)) return percent(*f) + (remaining ? QStringLiteral(" restante") : QStringLiteral(" usado"));
  const auto& d = window.descriptor;
  if (d.kind() == Case::claudeExtraSpend) {
    if (remaining)
      return money(std::max(0.0, d.spendLimit() - d.spendUsed()), d.currency()) + QStringLiteral(" restantes de ") +
             money(d.spendLimit(), d.currency());
    return money(d.spendUsed(), d.currency()) + QStringLiteral(" de ") + money(d.spendLimit(), d.currency());
  }
  const auto c = countOf(window, mode);
  if (!c) return QStringLiteral("sem dados");
  const QString n = QString::number(c->value);
  switch (c->unit) {
    case Count::tokens:
      // The number of answers is added only for the monthly count and only when it is above zero;
      // otherwise the plain token text below is used.
      if (d.kind() == Case::localTokensMonth && d.calls() > 0)
        return n + QStringLiteral(" tokens em ") + QString::number(d.calls()) +
               (d.calls() == 1 ? QStringLiteral(" resposta") : QStringLiteral(" respostas"));
      return n + (c->value == 1 ? QStringLiteral(" token") : QStringLiteral(" tokens"));
    case Count::requests:
      // The mode alone is not enough: without a remaining count, countOf has returned the used
      // count, which must not be worded as remaining.
      if (remaining && window.remainingCount)
        return n + (c->value == 1 ? QStringLiteral(" solicitação restante") : QStringLiteral(" solicitações restantes"));
      return n + (c->value == 1 ? QStringLiteral(" solicitação") : QStringLiteral(" solicitações"));
    case Count::units:
      // The same check as for requests, since the number may be the used count even in remaining
      // mode.
      if (remaining && window.remainingCount) return n + QStringLiteral(" restantes");
      return n + QStringLiteral(" usados");
  }
  return n;
}

namespace aiusage {

// The unit is chosen by magnitude and the sign is put back afterwards: 999 stays "999", 1500 gives
// "1,5 mil" and -2500000 gives "-2,5 mi".
QString shortCount(qint64 count) {
  const qint64 a = count < 0 ? -count : count;
  const QString sign = count < 0 ? QStringLiteral("-") : QString();
  if (a < 1000) return QString::number(count);
  if (a < 1'000'000) return sign + oneDecimal(double(a) / 1e3) + QStringLiteral(" mil");
  if (a < 1'000'000'000) return sign + oneDecimal(double(a) / 1e6) + QStringLiteral(" mi");
  return sign + oneDecimal(double(a) / 1e9) + QStringLiteral(" bi");
}

QString windowTitle(const AIUsageWindowDescriptor& d) {
  switch (d.kind()) {
    case Case::claudeSession: return QStringLiteral("Sessão de 5 h");
    case Case::claudeWeeklyAll: return QStringLiteral("Semanal");
    case Case::claudeWeeklyOpus: return QStringLiteral("Semanal · Opus");
    case Case::claudeWeeklySonnet: return QStringLiteral("Semanal · Sonnet");
    case Case::claudeWeeklyScoped: return QStringLiteral("Semanal · ") + d.name();
    case Case::claudeExtraSpend: return QStringLiteral("Uso extra");
    case Case::claudeModel: return d.name();
    case Case::codexSession:
      // The number is a length in minutes, so 300 gives "Sessão de 5 h". A missing, zero or
      // negative length leaves the title without one.
      if (const auto m = d.number(); m && *m > 0) return QStringLiteral("Sessão de ") + hoursMinutes(*m);
      return QStringLiteral("Sessão");
    case Case::codexWeekly:
      // A length of 7 days, or none that is usable, reads as weekly; 30 gives "30 dias".
      if (const auto days = d.number(); days && *days > 0 && *days != 7)
        return QStringLiteral("%1 dias").arg(*days);
      return QStringLiteral("Semanal");
    case Case::codexCredits: return QStringLiteral("Créditos");
    case Case::antigravityBucket: {
      // The group name is preferred, then the raw name, then a general word, so the title has a
      // base even when both are absent.
      const QString base = d.group().value_or(d.rawName().value_or(QStringLiteral("Cota")));
      switch (d.cadence()) {
        case AIQuotaCadence::fiveHour: return base + QStringLiteral(" · 5 h");
        case AIQuotaCadence::weekly: return base + QStringLiteral(" · semanal");
        case AIQuotaCadence::other: return base;
      }
      return base;
    }
    case Case::antigravityLocalRequests: return QStringLiteral("Solicitações hoje");
    case Case::cursorAuto: return QStringLiteral("Auto");
    case Case::cursorAPI: return QStringLiteral("API");
    case Case::cursorOnDemand: return QStringLiteral("Sob demanda");
    case Case::cursorIncluded: return QStringLiteral("Incluído no plano");
    case Case::cursorTeamOnDemand: return QStringLiteral("Equipe sob demanda");
    case Case::copilotPremium: return QStringLiteral("Solicitações premium");
    case Case::copilotChat: return QStringLiteral("Chat");
    case Case::copilotCompletions: return QStringLiteral("Sugestões de código");
    case Case::copilotQuota: return d.name();
    case Case::localTokensToday: return QStringLiteral("Hoje");
    case Case::localTokensMonth: return QStringLiteral("Este mês");
    case Case::custom: return d.name();
  }
  return d.caseName();
}

// Gives no text when the reset time is absent, invalid or already reached, so callers must handle
// an empty result.
std::optional<QString> resetText(const AIUsageWindow& window, const QDateTime& now) {
  if (!window.resetsAt || !window.resetsAt->isValid()) return std::nullopt;
  const qint64 secs = now.secsTo(*window.resetsAt);
  if (secs <= 0) return std::nullopt;
  // Rounds up to whole minutes: 61 seconds count as 2 minutes, so the text does not promise a
  // reset too early.
  const qint64 minutes = (secs + 59) / 60;
  if (minutes < 48 * 60) return QStringLiteral("Renova em ") + hoursMinutes(minutes);
  // Adding half a day rounds to the nearest day: 60 hours are 3600 minutes, and (3600 + 720) /
  // 1440 gives 3. From 48 hours on the result is at least 2, so the plural fits.
  const qint64 days = (minutes + 12 * 60) / (24 * 60);
  return QStringLiteral("Renova em %1 dias").arg(days);
}

QString statusText(const AIProviderStatus& status) {
  using S = AIProviderStatus::Case;
  switch (status.kind()) {
    case S::ok: return {};
    case S::stale: {
      const auto since = status.staleSince();
      // A stale status without a usable time still gets a text, only without the date.
      if (!since || !since->isValid()) return QStringLiteral("Dados antigos");
      return QStringLiteral("Dados de ") + QLocale(QStringLiteral("pt_BR")).toString(since->toLocalTime(), QStringLiteral("dd/MM HH:mm"));
    }
    case S::needsAuth: return QStringLiteral("Entre na ferramenta para ver o consumo");
    case S::accessDenied: return QStringLiteral("Acesso à credencial negado");
    case S::credentialExpired: return QStringLiteral("Sessão expirada: entre de novo");
    case S::nothingMetered:
      switch (status.reason()) {
        case AIUnmeteredReason::noLimitsReported: return QStringLiteral("Nenhum limite informado");
        case AIUnmeteredReason::cursorUnlimited: return QStringLiteral("Uso ilimitado");
        case AIUnmeteredReason::copilotNoActiveSubscription: return QStringLiteral("Sem assinatura ativa do Copilot");
      }
      return QStringLiteral("Nada a medir");
    case S::rateLimited: return QStringLiteral("Muitas consultas; tentaremos mais tarde");
    case S::badResponse:
      // A status of 0 or below is no HTTP code to show, so the text speaks of an unreadable answer
      // instead.
      if (status.httpStatus() > 0) return QStringLiteral("Resposta inesperada (HTTP %1)").arg(status.httpStatus());
      return QStringLiteral("Resposta ilegível");
    case S::unavailable: return QStringLiteral("Serviço indisponível");
    case S::unreadableFile: return QStringLiteral("Um arquivo da ferramenta não pôde ser lido");
  }
  return {};
}

// True only for the three sign-in and credential cases. Rate limits, bad responses, outages and
// unreadable files give false.
bool statusNeedsUser(const AIProviderStatus& status) {
  using S = AIProviderStatus::Case;
  return status.kind() == S::needsAuth || status.kind() == S::accessDenied || status.kind() == S::credentialExpired;
}

QString updatedText(const std::optional<QDateTime>& at, const QDateTime& now) {
  if (!at || !at->isValid()) return QStringLiteral("Ainda não atualizado");
  const qint64 secs = at->secsTo(now);
  // A time later than now gives a negative difference and also lands here, so a clock that was set
  // back reads as just updated.
  if (secs < 60) return QStringLiteral("Atualizado agora");
  // Whole minutes are cut, not rounded: 3599 seconds give 59 min. From one hour on, the local
  // clock time is shown without a date.
  if (secs < 3600) return QStringLiteral("Atualizado há %1 min").arg(secs / 60);
  return QStringLiteral("Atualizado às ") + QLocale(QStringLiteral("pt_BR")).toString(at->toLocalTime(), QStringLiteral("HH:mm"));
}

}  // namespace aiusage

}  // namespace zazur
