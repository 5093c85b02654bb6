#pragma once
// The tray's limits, the index file's name and its rules: the unique stored
// name of a new file, whether new files still fit, which loaded entries may
// be shown, and the display orders. Pure functions, any thread.

#include "core/shell/Json.h"
#include "core/tray/TrayItem.h"
#include "core/tray/TrayOrganization.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <cstdint>
#include <expected>
#include <vector>

namespace zazur::Tray {

inline constexpr int maximumItems = 50;
inline constexpr std::int64_t maximumBytes = 2'000'000'000;  // decimal
inline const QString indexName = QStringLiteral("index.json");

// The path extension by the last-dot rule (empty when there is none; a
// leading dot alone is no extension).
QString pathExtension(const QString& name);

// The name under which a new file is stored: `name` itself when no taken
// name equals it without regard to case, else "base n.ext" for n = 2, 3, …
QString uniqueName(const QString& name, const QSet<QString>& existing);

// Whether that many more items of that total size still fit.
bool canAccept(std::int64_t addingBytes, int addingCount, const std::vector<TrayItem>& items);

// The loaded entries that may be shown: a usable stored name that exists in
// the folder (exact comparison).
std::vector<TrayItem> validItems(const std::vector<TrayItem>& items, const QSet<QString>& existingStoredNames);

// The items in display order (stable).
std::vector<TrayItem> sorted(const std::vector<TrayItem>& items, TrayOrganization organization);

// The natural order of file names: case-insensitive, digits by value.
int compareNames(const QString& a, const QString& b);

// The index file: a compact JSON array of the items, in list order.
QByteArray encodeIndex(const std::vector<TrayItem>& items);
// The whole file is unreadable when one entry is.
std::expected<std::vector<TrayItem>, JsonError> decodeIndex(const QByteArray& bytes);

// The sort menu's label ("Recentes", "Nome", "Tipo", "Tamanho").
QString label(TrayOrganization organization);

}  // namespace zazur::Tray
