// The language table: every text the client shows beyond its built-in layout comes from
// one packed language file (the packed-bytes form of common/codec.h holding UTF-8 text and
// a zero byte), loaded once at start-up.
//
// Text rules, fixed by the files in use: lines end with CR LF only; a line that starts with
// "[" and ends with "]" opens a section (name between the brackets, untrimmed); any other
// line that is longer than 2 characters once its outer spaces are removed and holds a "="
// is an entry (key before the first "=", value after it, spaces kept); everything else,
// and every entry before the first section, is ignored. Names compare exactly. The first
// section of a name and the first key in a section win.
//
// One table per client process, used on the UI thread only; no locking.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

class QWidget;

namespace ravizo::client {

class mLanguage {
public:
    // Empties the table and loads `languageFilePath`. False when the file cannot be opened
    // or read, or is empty. A readable file that is not a packed text (damaged, or
    // declaring more than 16 MiB) loads as an empty table and still gives true.
    bool inputLanguage(const QString& languageFilePath);

    // The value of key `sSmallName` in section `sBigName`, or "" when either is missing.
    QString getLang(const QString& sBigName, const QString& sSmallName) const;

    // Relabels the window whose objectName names a section: its title from a non-empty
    // "Caption" entry, then every label, button (push, check, option) and group box of the
    // window, found by objectName, from a non-empty entry of that name. Text boxes, lists,
    // menus and all other kinds, and child windows, keep their texts. A window without a
    // section is left as it is.
    void setLanguage(QWidget* form) const;

    // Number of sections (distinct names), and of keys in one section (0 when it is missing).
    int getBigNu() const;
    int getSmallNu(const QString& sBigName) const;

    // Section names, and one section's keys, in file order (empty when it is missing).
    QStringList getBigNameList() const;
    QStringList getSmallNameList(const QString& sBigName) const;

    // Releases the table; every lookup then reads "".
    void clear();

private:
    struct Section {
        QStringList keys;  // file order
        QHash<QString, QString> values;
    };

    void load(const QString& text);
    const Section* findSection(const QString& name) const;

    QHash<QString, int> sectionIndex_;  // name -> index into sections_ (first header wins)
    QStringList sectionNames_;          // distinct names, file order
    std::vector<Section> sections_;     // one per header line, duplicates included
};

// The client's one language table, loaded by the start-up and used by every window.
mLanguage& clientLanguage();

// The text of `key` in `section` of the client's table, or the built-in Chinese text
// (UTF-8) when the loaded file is older and lacks it.
QString languageText(const char* section, const char* key, const char* builtIn);
// The same from `table`.
QString languageText(const mLanguage& table, const char* section, const char* key,
                     const char* builtIn);

}  // namespace ravizo::client
