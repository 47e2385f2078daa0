#include "client/util/profile_access.h"

#include "common/profile.h"
#include "common/storage.h"

namespace disk {

namespace {

std::string nativeFile(const QString& file) { return ravizo::nativePath(file.toStdString()); }

}  // namespace

QString ReadProfileValue(const QString& file, const QString& section, const QString& key) {
    return QString::fromStdString(
        ravizo::profile::get(nativeFile(file), section.toStdString(), key.toStdString()));
}

void WriteProfileValue(const QString& file, const QString& section, const QString& key,
                       const QString& value) {
    ravizo::profile::write(nativeFile(file), section.toStdString(), key.toStdString(),
                           value.toStdString());
}

void DeleteProfileSection(const QString& file, const QString& section) {
    ravizo::profile::deleteSection(nativeFile(file), section.toStdString());
}

}  // namespace disk
