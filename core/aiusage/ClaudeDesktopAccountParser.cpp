#include "core/aiusage/ClaudeDesktopAccountParser.h"

#include "core/shell/Json.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

namespace zazur {

bool ClaudeDesktopAccountParser::isUUID(const QString& text) {
  static const QRegularExpression re(
      QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
  return re.match(text).hasMatch();
}

std::optional<QString> ClaudeDesktopAccountParser::accountUUID(const QString& organization,
                                                               const std::optional<QByteArray>& accountOrgKeysJSON,
                                                               const std::optional<QByteArray>& configJSON) {
  const QString org = organization.toLower();
  QHash<QString, QSet<QString>> links;
  QStringList accounts;  // first appearance, so the answer does not depend on hashing
  if (accountOrgKeysJSON) {
    if (const auto object = json::parseObject(*accountOrgKeysJSON)) {
      for (auto it = object->begin(); it != object->end(); ++it) {
        const QStringList pieces = it.key().toLower().split(QLatin1Char(':'), Qt::SkipEmptyParts);
        if (pieces.size() != 2 || !isUUID(pieces[0]) || !isUUID(pieces[1])) continue;
        if (!links.contains(pieces[0])) accounts << pieces[0];
        links[pieces[0]].insert(pieces[1]);
      }
    }
  }
  for (const QString& account : accounts)
    if (links.value(account).contains(org)) return account;
  if (configJSON) {
    if (const auto object = json::parseObject(*configJSON)) {
      const QJsonValue last = object->value(QStringLiteral("lastKnownAccountUuid"));
      if (last.isString()) {
        const QString id = last.toString().toLower();
        if (isUUID(id) && !links.contains(id)) return id;
      }
    }
  }
  return std::nullopt;
}

std::optional<QString> ClaudeDesktopAccountParser::email(const QString& account, const std::vector<QByteArray>& blobs) {
  const QByteArray id = account.toLower().toUtf8();
  if (id.size() != 36) return std::nullopt;
  const QByteArray marker = QByteArray("\x22\x04uuid\x22\x24", 8) + id;
  const QByteArray key = QByteArray("\x22\x0d" "email_address" "\x22", 16);
  for (const QByteArray& blob : blobs) {
    qsizetype at = blob.indexOf(marker);
    while (at >= 0) {
      const qsizetype f = at + marker.size();
      const qsizetype end = std::min<qsizetype>(f + 96, blob.size());
      // Only the window after the marker is searched, so a blob with many
      // markers costs one pass, not one pass per marker.
      const qsizetype inWindow = QByteArrayView(blob).sliced(f, end - f).indexOf(key);
      if (inWindow >= 0) {
        const qsizetype p = f + inWindow + key.size();
        if (p < blob.size()) {
          const int length = int(static_cast<signed char>(blob.at(p)));
          if (length >= 4 && p + 1 + length <= blob.size()) {
            QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString text = utf8.decode(blob.mid(p + 1, length));
            if (!utf8.hasError() && isEmail(text)) return text;
          }
        }
      }
      at = blob.indexOf(marker, f);
    }
  }
  return std::nullopt;
}

bool ClaudeDesktopAccountParser::isEmail(const QString& text) {
  const QStringList pieces = text.split(QLatin1Char('@'), Qt::SkipEmptyParts);
  if (pieces.size() != 2 || !pieces[1].contains(QLatin1Char('.'))) return false;
  for (const QChar c : text)
    if (c.isSpace() || c == QLatin1Char('"')) return false;
  return true;
}

}  // namespace zazur
