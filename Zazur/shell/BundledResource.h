#pragma once
// Files shipped with the application, as Qt resources at the root prefix
// (":/Changelog.json"). Every lookup asks the resource system again; a
// missing resource is logged under "Resources".

#include <QString>
#include <QUrl>

#include <optional>

namespace zazur {

class BundledResource {
 public:
  BundledResource() = delete;

  // "qrc:/name.ext"; none when there is no such resource.
  static std::optional<QUrl> url(const QString& name, const QString& extension);
  // ":/name.ext", for QFile; none when there is no such resource.
  static std::optional<QString> path(const QString& name, const QString& extension);
};

}  // namespace zazur
