#pragma once
// Reads property lists, in the XML form and the binary "bplist00" form, into
// Qt values: dictionaries become QVariantMap, arrays QVariantList, integers
// qint64, reals double, booleans bool, strings QString, data QByteArray and
// dates QDateTime. Malformed input gives none, never a crash.

#include <QByteArray>
#include <QVariant>

#include <optional>

namespace zazur::PropertyList {

std::optional<QVariant> parse(const QByteArray& bytes);

}  // namespace zazur::PropertyList
