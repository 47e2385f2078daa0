/*
 * Passes Qt texts to the INI functions of common/profile.h. Each file path is converted from
 * client form to native first. Sections, keys and values go across as UTF-8 std::strings and come
 * back the same way.
 */
#include "client/util/profile_access.h"

#include "common/profile.h"
#include "common/storage.h"

namespace ravizo::client {

namespace {

// Converting here is what lets every function here take backslash-separated paths.
std::string nativeFile(const QString& file) { return ravizo::nativePath(file.toStdString()); }

}  // namespace

QString readProfileValue(const QString& file, const QString& section, const QString& key) {
    return QString::fromStdString(
        ravizo::profile::get(nativeFile(file), section.toStdString(), key.toStdString()));
}

void writeProfileValue(const QString& file, const QString& section, const QString& key,
                       const QString& value) {
    ravizo::profile::write(nativeFile(file), section.toStdString(), key.toStdString(),
                           value.toStdString());
}

void deleteProfileSection(const QString& file, const QString& section) {
    ravizo::profile::deleteSection(nativeFile(file), section.toStdString());
}

}  // namespace ravizo::client
