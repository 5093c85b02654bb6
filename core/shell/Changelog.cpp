/*
 * Reads release notes from JSON and selects those inside a version range. decode stops at the
 * first faulty entry and returns its error; entries keeps the input order and skips versions it
 * cannot parse.
 */
#include "core/shell/Changelog.h"

#include "core/shell/AppVersion.h"

namespace zazur::Changelog {

std::expected<std::vector<ChangelogEntry>, JsonError> decode(const QByteArray& bytes) {
  auto array = json::parseArray(bytes);
  if (!array) return std::unexpected(array.error());
  std::vector<ChangelogEntry> out;
  out.reserve(std::size_t(array->size()));
  for (qsizetype i = 0; i < array->size(); ++i) {
    // Gives errors the position in the array: a fault in the third entry is reported under "[2]".
    const QString path = QStringLiteral("[%1]").arg(i);
    const QJsonValue value = array->at(i);
    if (!value.isObject()) return std::unexpected(JsonError{path, QStringLiteral("expected an object")});
    JsonReader r(value.toObject(), path);
    ChangelogEntry entry{r.string(QStringLiteral("version")), r.string(QStringLiteral("date")),
                         r.stringArray(QStringLiteral("items"))};
    if (!r.ok()) return std::unexpected(r.error());
    out.push_back(std::move(entry));
  }
  return out;
}

std::vector<ChangelogEntry> entries(const std::vector<ChangelogEntry>& all, const std::optional<QString>& after,
                                    const QString& upTo) {
  const auto upper = AppVersion::parse(upTo);
  if (!upper) return {};
  // A missing and an unreadable lower bound act alike: neither limits the result.
  const auto lower = after ? AppVersion::parse(*after) : std::nullopt;
  std::vector<ChangelogEntry> out;
  for (const auto& entry : all) {
    const auto version = AppVersion::parse(entry.version);
    if (!version || *version > *upper) continue;
    // The lower bound is exclusive, the upper inclusive: after 1.2 up to 1.4 drops 1.2.0 but keeps
    // 1.4.0.
    if (lower && *version <= *lower) continue;
    out.push_back(entry);
  }
  return out;
}

}  // namespace zazur::Changelog
