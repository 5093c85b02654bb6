#pragma once
// Moving a received file into the save folder, and deciding whether it may
// be opened. A move never replaces an existing file (no-replace rename, and a
// create-exclusive copy across file systems) and leaves the file without any
// execute bit.

#include <QString>

#include <expected>

namespace zazur {

// Moves `from` to `to`; fails when `to` exists or the move is not possible.
// The result has mode 0644.
std::expected<void, QString> moveWithoutReplacing(const QString& from, const QString& to);

// Whether a received file may be opened with its default application: never
// executables, scripts, launcher files or anything with an execute bit.
bool isSafeToOpen(const QString& path);

}  // namespace zazur
