/*
 * Turns a TransferAmount into the detail text of a brokenOff outcome and back, and into text for
 * the guest. amountDetail and amountFromDetail mirror each other over four "|"-separated numbers;
 * byteText formats one count, bytesOfTotal adds the total when it is known, and the two message
 * builders fill their language texts with these values.
 */
#include "client/session/transferamount.h"

#include <QStringList>
#include <algorithm>

#include "client/language/mlanguage.h"

namespace ravizo::client {

QString amountDetail(const TransferAmount& amount) {
    return QStringLiteral("%1|%2|%3|%4")
        .arg(amount.files)
        .arg(amount.totalFiles)
        .arg(amount.bytes)
        .arg(amount.totalBytes);
}

std::optional<TransferAmount> amountFromDetail(const QString& detail) {
    const QStringList parts = detail.split(u'|');
    // Any other field count is rejected; for example, an empty detail splits into one field.
    if (parts.size() != 4) return std::nullopt;
    bool ok[4] = {};
    TransferAmount amount;
    amount.files = parts[0].toInt(&ok[0]);
    amount.totalFiles = parts[1].toInt(&ok[1]);
    amount.bytes = parts[2].toLongLong(&ok[2]);
    amount.totalBytes = parts[3].toLongLong(&ok[3]);
    // One field that does not parse as a number rejects the whole text, not just that field.
    if (!ok[0] || !ok[1] || !ok[2] || !ok[3]) return std::nullopt;
    return amount;
}

QString byteText(qint64 bytes) {
    if (bytes < 1024) return QStringLiteral("%1 B").arg(bytes);
    static const char* const units[] = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1024;
    int unit = 0;
    // Example: 3,400,000 bytes gives 3320.3 KB, then 3.24 MB, and stops there. The unit never goes
    // past TB, so larger counts stay in TB.
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    // One decimal below 100, none above, and no ".0".
    QString number = QString::number(value, 'f', value < 100 ? 1 : 0);
    // 1024 bytes gives "1.0", which is shown as "1 KB".
    if (number.endsWith(QLatin1String(".0"))) number.chop(2);
    return number + u' ' + QLatin1String(units[unit]);
}

QString bytesOfTotal(const TransferAmount& amount) {
    // A totalBytes of -1 means the receiver cannot know the total.
    if (amount.totalBytes < 0) return byteText(amount.bytes);
    return byteText(amount.bytes) + QStringLiteral(" / ") + byteText(amount.totalBytes);
}

QString brokenOffMessage(const TransferAmount& amount) {
    return languageText("Message", "1013", "传输中断：%2 个文件中有 %1 个完整到达（%3）。")
        .arg(amount.files)
        .arg(amount.totalFiles)
        .arg(bytesOfTotal(amount));
}

QString notOnServerMessage(const QStringList& names) {
    constexpr qsizetype kNamesShown = 10;
    QString text = languageText("Message", "1014", "选中的文件中有 %1 个不在服务器上，没有下载：")
                       .arg(names.size());
    // std::min keeps first() within the list when fewer than ten names came.
    for (const QString& name : names.first(std::min(names.size(), kNamesShown)))
        text += u'\n' + name;
    if (names.size() > kNamesShown) text += QStringLiteral("\n...");
    return text;
}

}  // namespace ravizo::client
