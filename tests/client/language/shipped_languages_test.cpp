// The language files the build ships: every section and key the windows and messages ask
// for, with a text, in every language, and nothing else (a misspelt key would never be
// asked for).
#include <map>

#include "client/language/mlanguage.h"
#include "qt_gtest.h"

namespace {

using ravizo::client::clientLanguage;
using ravizo::client::mLanguage;

QStringList numbered(const QString& prefix, int first, int last) {
    QStringList out;
    for (int i = first; i <= last; ++i) out << prefix + QString::number(i);
    return out;
}

const std::map<QString, QStringList>& requiredKeys() {
    static const std::map<QString, QStringList> keys = {
        {"Login", QStringList{"Caption", "Frame1", "Frame2"} + numbered("Label", 1, 6) +
                      numbered("Command", 1, 3) + numbered("TxT", 1, 7)},
        {"Mavrel", QStringList{"Caption", "Label1"} + numbered("Command", 1, 8) +
                       numbered("TxT", 1, 9) + numbered("menua", 2, 7)},
        {"MavrelCreateFolder", {"Caption", "Label1", "Command1", "TxT1", "TxT2"}},
        {"SetPass", QStringList{"Caption", "Frame1", "TxT1", "TxT2"} + numbered("Label", 1, 3) +
                        numbered("Command", 1, 2)},
        // No plain "Caption": the progress window takes Caption1 or Caption2 as its title.
        {"CopyPro", {"Caption1", "Caption2", "Label1", "TxT1", "TxT2"}},
        {"Message", numbered("", 1001, 1014)},
    };
    return keys;
}

class ShippedLanguage : public ::testing::TestWithParam<const char*> {};

// A language file older than a text still gets one: the built-in Chinese.
TEST(LanguageText, FallsBackToTheBuiltInTextWhenTheFileLacksIt) {
    ASSERT_TRUE(clientLanguage().inputLanguage(QStringLiteral(LANGUAGE_FOLDER "/English.lng")));
    EXPECT_EQ(ravizo::client::languageText("Message", "1010", "内置"),
              QStringLiteral("The server did not answer; the transfer was cancelled."));
    EXPECT_EQ(ravizo::client::languageText("Message", "1099", "内置"), QStringLiteral("内置"));
    clientLanguage().clear();
    EXPECT_EQ(ravizo::client::languageText("Message", "1010", "内置"), QStringLiteral("内置"));
}

TEST_P(ShippedLanguage, HasEveryTextTheClientAsksFor) {
    mLanguage language;
    ASSERT_TRUE(language.inputLanguage(QStringLiteral(LANGUAGE_FOLDER "/%1.lng").arg(GetParam())));

    QStringList sections;
    for (const auto& [section, keys] : requiredKeys()) sections << section;
    QStringList shipped = language.getBigNameList();
    shipped.sort();
    sections.sort();
    EXPECT_EQ(shipped, sections);

    for (const auto& [section, keys] : requiredKeys()) {
        QStringList expected = keys, actual = language.getSmallNameList(section);
        expected.sort();
        actual.sort();
        EXPECT_EQ(actual, expected) << section.toStdString();
        for (const QString& key : keys)
            EXPECT_FALSE(language.getLang(section, key).trimmed().isEmpty())
                << section.toStdString() << "/" << key.toStdString();
    }
    // The information line is two texts around the size and the days.
    EXPECT_EQ(language.getLang("Login", "TxT7").count(u'|'), 1);
}

INSTANTIATE_TEST_SUITE_P(Languages, ShippedLanguage, ::testing::Values("Chinese", "English"));

}  // namespace
