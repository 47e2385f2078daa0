/*
 * Reads a packed language file into sections and keys and serves lookups and window relabelling
 * from it. inputLanguage clears the table, reads and unpacks the file, and hands the text to load.
 * load builds one Section per header line, while sectionIndex_ maps each name to the first Section
 * with it. A later duplicate header still gets its own Section that collects entries but is never
 * found. getLang, the counters, the name lists and setLanguage all go through findSection, so they
 * see only those first sections.
 */
#include "client/language/mlanguage.h"

#include <QAbstractButton>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QWidget>

#include "client/language/language_text.h"
#include "client/util/bytes.h"
#include "client/util/paths.h"
#include "common/codec.h"

namespace ravizo::client {
namespace {

// The largest file that can hold a packed text within the unpacked-length cap; anything
// bigger is not read at all.
const qint64 kMaxFileBytes =
    static_cast<qint64>(ravizo::packedBufferSize(ravizo::kMaxUnpackedLength)) + 8;

// Only QLabel, QAbstractButton and QGroupBox controls are changed; an unnamed control or a missing
// entry keeps its text.
void relabel(QWidget* control, const QHash<QString, QString>& entries) {
    const QString name = control->objectName();
    if (name.isEmpty()) return;
    const QString text = entries.value(name);
    // An empty value counts as missing, so a "Name=" line cannot blank a control.
    if (text.isEmpty()) return;
    if (auto* label = qobject_cast<QLabel*>(control))
        label->setText(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(control))
        button->setText(text);
    else if (auto* frame = qobject_cast<QGroupBox*>(control))
        frame->setTitle(text);
}

// Depth first in child order, which is the order the window created its controls in.
// Child windows (dialogs, menus) have sections of their own and are not entered.
void relabelControls(QWidget* parent, const QHash<QString, QString>& entries) {
    for (QObject* child : parent->children()) {
        auto* control = qobject_cast<QWidget*>(child);
        // Non-widget children are skipped, and so are windows, which carry sections of their own.
        if (!control || control->isWindow()) continue;
        relabel(control, entries);
        // Recursion reaches every non-window widget, even ones not relabelled, so controls nested
        // in group boxes or plain containers are found.
        relabelControls(control, entries);
    }
}

}  // namespace

bool mLanguage::inputLanguage(const QString& languageFilePath) {
    // Cleared first, so every early return leaves an empty table.
    clear();
    QFile file(toNativePath(languageFilePath));
    if (!file.open(QIODevice::ReadOnly)) return false;
    // An oversized file is not read; the table stays empty and the call still reports success.
    if (file.size() > kMaxFileBytes) return true;
    QByteArray bytes = file.readAll();
    if (bytes.isEmpty()) return false;
    unpackBytes(bytes);  // a damaged file leaves no bytes: an empty table
    load(fromUtf8Bytes(bytes));
    return true;
}

void mLanguage::load(const QString& text) {
    // Index 0 is never looked up; entries arriving while current is 0 are skipped by the current >
    // 0 test below.
    sections_.assign(1, Section{});  // number 0 collects nothing: entries before any header
    int current = 0;
    for (const QString& line : splitLanguageLines(text)) {
        const LanguageLine parsed = classifyLanguageLine(line);
        if (parsed.kind == LanguageLineKind::Header) {
            sections_.emplace_back();
            // A new Section is made even for a repeated name, so the repeat's entries land
            // somewhere unreachable instead of merging into the first.
            current = static_cast<int>(sections_.size()) - 1;
            if (!sectionIndex_.contains(parsed.name)) {
                sectionIndex_.insert(parsed.name, current);
                sectionNames_.append(parsed.name);
            }
        } else if (parsed.kind == LanguageLineKind::Entry && current > 0) {
            Section& section = sections_[static_cast<std::size_t>(current)];
            // The first value of a key wins, matching what checkLanguageText reports as ignored.
            if (!section.values.contains(parsed.name)) {
                section.keys.append(parsed.name);
                section.values.insert(parsed.name, parsed.value);
            }
        }
    }
}

const mLanguage::Section* mLanguage::findSection(const QString& name) const {
    auto it = sectionIndex_.constFind(name);
    if (it == sectionIndex_.constEnd()) return nullptr;
    // The pointer stays valid until the next load or clear, which can reallocate or empty
    // sections_.
    return &sections_[static_cast<std::size_t>(*it)];
}

QString mLanguage::getLang(const QString& sBigName, const QString& sSmallName) const {
    const Section* section = findSection(sBigName);
    return section ? section->values.value(sSmallName) : QString();
}

void mLanguage::setLanguage(QWidget* form) const {
    if (!form) return;
    const Section* section = findSection(form->objectName());
    if (!section) return;
    // A control whose objectName is "Caption" would also take this text in relabelControls.
    const QString caption = section->values.value(QStringLiteral("Caption"));
    if (!caption.isEmpty()) form->setWindowTitle(caption);
    relabelControls(form, section->values);
}

// Counts distinct names, so two "[Main]" headers count once.
int mLanguage::getBigNu() const { return static_cast<int>(sectionNames_.size()); }

int mLanguage::getSmallNu(const QString& sBigName) const {
    const Section* section = findSection(sBigName);
    return section ? static_cast<int>(section->keys.size()) : 0;
}

QStringList mLanguage::getBigNameList() const { return sectionNames_; }

QStringList mLanguage::getSmallNameList(const QString& sBigName) const {
    const Section* section = findSection(sBigName);
    return section ? section->keys : QStringList();
}

void mLanguage::clear() {
    sectionIndex_.clear();
    sectionNames_.clear();
    sections_.clear();
}

// A function-local static, constructed on the first call.
mLanguage& clientLanguage() {
    static mLanguage table;
    return table;
}

QString languageText(const char* section, const char* key, const char* builtIn) {
    return languageText(clientLanguage(), section, key, builtIn);
}

QString languageText(const mLanguage& table, const char* section, const char* key,
                     const char* builtIn) {
    // section and key are read as Latin-1 bytes.
    const QString text = table.getLang(QLatin1String(section), QLatin1String(key));
    // An empty value in the file also falls back, so "key=" yields the built-in text.
    return text.isEmpty() ? QString::fromUtf8(builtIn) : text;
}

}  // namespace ravizo::client
