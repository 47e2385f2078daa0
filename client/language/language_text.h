// The line rules of language texts (see mlanguage.h), shared by the language table and the
// packer tool, plus the tool's checks and source clean-up. Stateless; any thread.
#pragma once

#include <QString>
#include <QStringList>

namespace ravizo::client {

enum class LanguageLineKind { Header, Entry, Ignored };

struct LanguageLine {
    LanguageLineKind kind = LanguageLineKind::Ignored;
    QString name;   // section name of a header, key of an entry
    QString value;  // value of an entry
};

// What one line (without its line end) is.
LanguageLine classifyLanguageLine(const QString& line);

// The lines of a text; only CR LF ends a line.
QStringList splitLanguageLines(const QString& text);

// Lines of `text` that the table would ignore or lose, and keys that carry outer spaces,
// as "line N: ..." messages in line order. Blank lines are not reported.
QStringList checkLanguageText(const QString& text);

// An editable source as it is packed: a leading byte-order mark dropped, every line end
// (LF, CR or CR LF) made CR LF.
QString normalizeLanguageSource(const QString& source);

}  // namespace ravizo::client
