#pragma once
// Release notes: the "Changelog" json resource and the filter that picks the
// notes to show. The file is an array of releases in display order, each with
// the string members "version" and "date" and the string array "items"; one
// bad entry rejects the whole file.

#include "core/shell/Json.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <expected>
#include <optional>
#include <vector>

namespace zazur {

struct ChangelogEntry {
  QString version;  // read as an AppVersion; an entry that does not parse is never shown
  QString date;     // free text, shown as written
  QStringList items;
  bool operator==(const ChangelogEntry&) const = default;
};

namespace Changelog {

std::expected<std::vector<ChangelogEntry>, JsonError> decode(const QByteArray& bytes);

// The entries, in their order, whose version parses, is at most `upTo` and,
// when `after` parses, greater than `after`. Empty when `upTo` does not parse.
std::vector<ChangelogEntry> entries(const std::vector<ChangelogEntry>& all, const std::optional<QString>& after,
                                    const QString& upTo);

}  // namespace Changelog
}  // namespace zazur
