// Settings (INI) files of the client, read and written with the semantics of common/profile.h
// (sections and keys without case, first occurrence wins, whole and crash-safe writes).
// Paths may be in client form ("\" separators). Nothing is reported: a missing file, section
// or key reads as "", and writes that fail change nothing. UI thread or any other.
#pragma once

#include <QString>

namespace ravizo::client {

// The stored value, unchanged, or "" when the file, section or key is absent.
QString readProfileValue(const QString& file, const QString& section, const QString& key);

// Stores key=value, creating the file, the section and the key as needed.
void writeProfileValue(const QString& file, const QString& section, const QString& key,
                       const QString& value);

// Removes the section and all its keys. A missing file or section is no error.
void deleteProfileSection(const QString& file, const QString& section);

}  // namespace ravizo::client
