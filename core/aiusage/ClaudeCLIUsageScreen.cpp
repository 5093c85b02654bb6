// The Claude command-line tool's "/usage" screen, read when the usage
// endpoint cannot be used.

#include "core/aiusage/ClaudeUsageParser.h"

#include "core/aiusage/AIUsageFormatting.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>

namespace zazur {

namespace {

// One terminal escape sequence: ESC and one character of @-Z or \-_, or a
// CSI sequence with parameters, intermediates and a final character.
const QString kEscapePattern = QStringLiteral(R"(\x1B(?:[@-Z\\-_]|\[[0-?]*[ -/]*[@-~]))");

// One usage line. (*ANY) makes every Unicode line break end a line for "^",
// "$" and ".", as on the platform whose tool prints the screen.
const QString kUsageLinePattern = QString::fromUtf8(
    R"((*ANY)^(?:Current\s+)?(?:(session)|week(?:ly)?\s*\(([^)]+)\)):\s*(\d+(?:\.\d+)?)%\s*used(?:\s*[·•\-–,|]?\s*resets(?:\s*at)?\s*(.+?))?\s*$)");

const QStringList kPlanNames = {QStringLiteral("Max 20x"), QStringLiteral("Max 5x"), QStringLiteral("Max"),
                                QStringLiteral("Pro"),     QStringLiteral("Team"),   QStringLiteral("Enterprise")};

QString trimBlanks(const QString& s) {
  qsizetype a = 0, b = s.size();
  while (a < b && (s.at(a) == QLatin1Char(' ') || s.at(a) == QLatin1Char('\t'))) ++a;
  while (b > a && (s.at(b - 1) == QLatin1Char(' ') || s.at(b - 1) == QLatin1Char('\t'))) --b;
  return s.mid(a, b - a);
}

bool isAsciiDecimal(const QString& s) {
  return !s.isEmpty() && std::all_of(s.begin(), s.end(), [](QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.');
  });
}

// Month of an English abbreviated or full month name, 0 when none.
int monthNumber(const QString& name) {
  static const QStringList months = {QStringLiteral("january"), QStringLiteral("february"), QStringLiteral("march"),
                                     QStringLiteral("april"),   QStringLiteral("may"),      QStringLiteral("june"),
                                     QStringLiteral("july"),    QStringLiteral("august"),   QStringLiteral("september"),
                                     QStringLiteral("october"), QStringLiteral("november"), QStringLiteral("december")};
  const QString lower = name.toLower();
  for (int i = 0; i < months.size(); ++i)
    if (lower == months.at(i) || lower == months.at(i).left(3)) return i + 1;
  return 0;
}

struct ParsedTime {
  int month, day, hour, minute;
};

// "MMM d 'at' h:mma", then "MMM d 'at' ha" (en_US_POSIX).
std::optional<ParsedTime> parseResetFormats(const QString& s) {
  static const QRegularExpression withMinutes(
      QStringLiteral(R"(^([A-Za-z]+)[ \t]+(\d{1,2})[ \t]+at[ \t]+(\d{1,2}):(\d{2})[ \t]*(AM|PM)$)"),
      QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression hourOnly(
      QStringLiteral(R"(^([A-Za-z]+)[ \t]+(\d{1,2})[ \t]+at[ \t]+(\d{1,2})[ \t]*(AM|PM)$)"),
      QRegularExpression::CaseInsensitiveOption);
  QRegularExpressionMatch m = withMinutes.match(s);
  const bool hasMinutes = m.hasMatch();
  if (!hasMinutes) m = hourOnly.match(s);
  if (!m.hasMatch()) return std::nullopt;
  const int month = monthNumber(m.captured(1));
  const int day = m.captured(2).toInt();
  const int hour12 = m.captured(3).toInt();
  const int minute = hasMinutes ? m.captured(4).toInt() : 0;
  const bool pm = m.captured(hasMinutes ? 5 : 4).compare(QLatin1String("PM"), Qt::CaseInsensitive) == 0;
  if (month == 0 || hour12 < 1 || hour12 > 12 || minute > 59) return std::nullopt;
  if (day < 1 || day > QDate(2000, month, 1).daysInMonth()) return std::nullopt;
  return ParsedTime{month, day, hour12 % 12 + (pm ? 12 : 0), minute};
}

}  // namespace

std::expected<ClaudeUsageParser::CLIUsage, AIUsageFetchError> ClaudeUsageParser::parseCLIOutput(const QString& text,
                                                                                                const QDateTime& now) {
  QString cleaned = text;
  static const QRegularExpression escapes(kEscapePattern);
  if (escapes.isValid()) cleaned.remove(escapes);

  static const QRegularExpression usageLine(kUsageLinePattern, QRegularExpression::CaseInsensitiveOption |
                                                                   QRegularExpression::MultilineOption |
                                                                   QRegularExpression::UseUnicodePropertiesOption);
  if (!usageLine.isValid()) return std::unexpected(AIUsageFetchError::badResponse(0));

  std::vector<AIUsageWindow> windows;
  auto it = usageLine.globalMatch(cleaned);
  while (it.hasNext()) {
    const QRegularExpressionMatch m = it.next();
    const QString number = m.captured(3);
    bool ok = false;
    const double percent = isAsciiDecimal(number) ? QLocale::c().toDouble(number, &ok) : 0.0;
    if (!ok) continue;
    QString id;
    if (m.hasCaptured(1)) {
      id = QStringLiteral("session");
    } else {
      QString scope = m.captured(2).trimmed().toLower();
      if (scope == QLatin1String("all models"))
        scope = QStringLiteral("all");
      else
        scope.replace(QLatin1Char(' '), QLatin1Char('_'));
      id = QStringLiteral("weekly_") + scope;
    }
    if (std::any_of(windows.begin(), windows.end(), [&](const AIUsageWindow& w) { return w.id == id; })) continue;
    const auto resetsAt = m.hasCaptured(4) ? parseCLIResetDate(m.captured(4), now) : std::nullopt;
    const double fraction = percent / 100.0;
    windows.emplace_back(id, descriptor(id), fraction >= 0 ? fraction : 0.0, resetsAt, std::nullopt, std::nullopt);
  }
  if (windows.empty()) return std::unexpected(AIUsageFetchError::badResponse(0));
  std::stable_sort(windows.begin(), windows.end(), displayOrder);
  return CLIUsage{std::move(windows), parseCLIPlan(cleaned)};
}

std::optional<QDateTime> ClaudeUsageParser::parseCLIResetDate(const QString& text, const QDateTime& now,
                                                              const QTimeZone& localZone) {
  if (!now.isValid()) return std::nullopt;
  QString s = text.trimmed();
  if (s.toLower().startsWith(QLatin1String("at "))) s = trimBlanks(s.mid(3));
  QTimeZone zone = localZone.isValid() ? localZone : QTimeZone(QTimeZone::utc());
  if (s.contains(QLatin1Char('(')) && s.endsWith(QLatin1Char(')'))) {
    const qsizetype open = s.lastIndexOf(QLatin1Char('('));
    const QByteArray identifier = s.mid(open + 1, s.size() - open - 2).toUtf8();
    if (!identifier.isEmpty() && QTimeZone::isTimeZoneIdAvailable(identifier)) {
      const QTimeZone named(identifier);
      if (named.isValid()) zone = named;
    }
    s = trimBlanks(s.left(open));
  }
  s.replace(QStringLiteral("am"), QStringLiteral("AM")).replace(QStringLiteral("pm"), QStringLiteral("PM"));
  const auto parsed = parseResetFormats(s);
  if (!parsed) return std::nullopt;

  const int year = now.toTimeZone(zone).date().year();
  std::optional<QDateTime> best;
  qint64 bestDistance = 0;
  for (const int y : {year - 1, year, year + 1}) {
    const QDate date(y, parsed->month, parsed->day);
    if (!date.isValid()) continue;
    const QDateTime candidate(date, QTime(parsed->hour, parsed->minute), zone);
    if (!candidate.isValid()) continue;
    const qint64 distance = std::abs(candidate.secsTo(now));
    if (!best || distance < bestDistance) {
      best = candidate.toUTC();
      bestDistance = distance;
    }
  }
  return best;
}

std::optional<QString> ClaudeUsageParser::parseCLIPlan(const QString& text) {
  const QString head = aiusage::splitLines(text, false).mid(0, 4).join(QLatin1Char('\n'));
  for (const QString& name : kPlanNames) {
    const qsizetype at = head.indexOf(name, 0, Qt::CaseInsensitive);
    if (at >= 0) return head.mid(at, name.size());
  }
  return std::nullopt;
}

}  // namespace zazur
