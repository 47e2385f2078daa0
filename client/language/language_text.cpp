/*
 * Implements the line grammar of language texts. classifyLanguageLine decides whether one line is
 * a section header, a key=value entry or ignored. splitLanguageLines cuts a text at CR LF only.
 * checkLanguageText replays the same first-wins rules the table applies to report lines that would
 * be ignored or lost. normalizeLanguageSource turns any mix of line ends into CR LF, so a source
 * splits into the lines its author saw.
 */
#include "client/language/language_text.h"

#include <QHash>

namespace ravizo::client {

namespace {

// Outer spaces only; tabs and other blanks count as text.
QString trimSpaces(const QString& s) {
    // Both ends are trimmed of ' ' only, then the middle is returned unchanged.
    qsizetype first = 0, last = s.size();
    while (first < last && s[first] == u' ') ++first;
    while (last > first && s[last - 1] == u' ') --last;
    return s.mid(first, last - first);
}

// Measured after trimming spaces: "a=" (2) is ignored, "a=b" (3) can be an entry.
constexpr qsizetype kShortestEntry = 3;

}  // namespace

LanguageLine classifyLanguageLine(const QString& line) {
    // Headers are tested before the length rule, so "[]" is a header with an empty name, while
    // "[x" is ignored outright.
    if (line.startsWith(u'[')) {
        if (line.size() >= 2 && line.endsWith(u']'))
            return {LanguageLineKind::Header, line.mid(1, line.size() - 2), {}};
        return {};
    }
    // Only the length test uses trimmed text; key and value come from the raw line, so "  a = b"
    // gives key "  a " and value " b".
    if (trimSpaces(line).size() < kShortestEntry) return {};
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0) return {};
    // Splits at the first '=': "a=b=c" gives key "a" and value "b=c", and "==x" gives an empty
    // key.
    return {LanguageLineKind::Entry, line.left(eq), line.mid(eq + 1)};
}

// A lone CR or LF stays inside a line, so a text with LF-only ends splits into a single line.
QStringList splitLanguageLines(const QString& text) { return text.split(QStringLiteral("\r\n")); }

QStringList checkLanguageText(const QString& text) {
    QStringList problems;
    QHash<QString, int> sectionLines;  // first header line of each section name
    QHash<QString, int> keyLines;      // first line of each key in the current section
    QString section;
    bool inSection = false;
    const QStringList lines = splitLanguageLines(text);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        const int number = static_cast<int>(i + 1);
        auto report = [&](const QString& what) {
            problems << QStringLiteral("line %1: %2").arg(number).arg(what);
        };
        const LanguageLine parsed = classifyLanguageLine(line);
        switch (parsed.kind) {
            case LanguageLineKind::Header:
                section = parsed.name;
                inSection = true;
                // Key tracking restarts at every header, even a repeated one, whose entries are
                // then covered by the section message instead of per-key ones.
                keyLines.clear();
                if (sectionLines.contains(section))
                    report(QStringLiteral("section [%1] already opened on line %2; the entries "
                                          "below are lost")
                               .arg(section)
                               .arg(sectionLines[section]));
                else
                    sectionLines.insert(section, number);
                break;
            case LanguageLineKind::Entry:
                // inSection is false only before the first header, matching the table's
                // unreachable section 0.
                if (!inSection) {
                    report(QStringLiteral("entry before the first section is ignored"));
                } else if (keyLines.contains(parsed.name)) {
                    report(QStringLiteral("key \"%1\" already set on line %2; ignored")
                               .arg(parsed.name)
                               .arg(keyLines[parsed.name]));
                } else {
                    keyLines.insert(parsed.name, number);
                    // Checked only for a key's first occurrence, because a later duplicate is
                    // ignored whatever its spacing.
                    if (trimSpaces(parsed.name) != parsed.name)
                        report(QStringLiteral("key \"%1\" has outer spaces and will not be "
                                              "found without them")
                                   .arg(parsed.name));
                }
                break;
            case LanguageLineKind::Ignored:
                if (line.startsWith(u'['))
                    report(
                        QStringLiteral("starts with \"[\" but does not end with \"]\"; ignored"));
                else if (!trimSpaces(line).isEmpty())
                    report(
                        QStringLiteral("not an entry (needs \"=\" and more than 2 "
                                       "characters); ignored"));
                break;
        }
    }
    return problems;
}

QString normalizeLanguageSource(const QString& source) {
    QString text = source;
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    // The order matters: CR LF becomes LF first, then lone CRs become LF, then every LF becomes CR
    // LF. Replacing lone CRs first would turn each "\r\n" into "\n\n", which is two line ends.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return text;
}

}  // namespace ravizo::client
