/*
 * Wraps the shared field splitter and the shared password character rule for Qt texts and key
 * codes.
 */
#include "client/util/fields.h"

#include "common/fields.h"
#include "common/password_rules.h"

namespace ravizo::client {

QString getField(const QString& text, int n, char separator) {
    // The text goes through UTF-8 so the shared splitter works on bytes; the ASCII separator never
    // appears inside a multibyte sequence, so the fields come out the same.
    const std::string utf8 = text.toStdString();
    const std::string_view part = ravizo::field(utf8, n, separator);
    return QString::fromUtf8(part.data(), static_cast<qsizetype>(part.size()));
}

int keyFilter(int code) {
    switch (code) {
        case 3:   // copy
        case 8:   // backspace
        case 9:   // tab
        case 13:  // Enter
        case 22:  // paste
        case 24:  // cut
            return code;
        default:
            // Zero and negative codes are dropped before the rule is asked.
            return code > 0 && password_rules::typable(static_cast<char32_t>(code)) ? code : 0;
    }
}

}  // namespace ravizo::client
