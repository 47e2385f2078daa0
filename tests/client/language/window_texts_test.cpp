// The shipped language files against the windows themselves, built as the client builds
// them: every control a file names exists in its window, every control that shows a text
// is named in both files, and a window relabelled in English keeps no Chinese text.
#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "client/language/mlanguage.h"
#include "client/net/commandchannel.h"
#include "client/ui/copypro.h"
#include "client/ui/createfolder.h"
#include "client/ui/login.h"
#include "client/ui/mavrel.h"
#include "client/ui/setpass.h"
#include "qt_gtest.h"

namespace ravizo::client {
namespace {

const char* const kLanguages[] = {"Chinese", "English"};

QString languageFile(const char* name) {
    return QStringLiteral(LANGUAGE_FOLDER "/%1.lng").arg(QLatin1String(name));
}

// Keys that are texts the code asks for, not names of controls.
bool isTextKey(const QString& key) {
    static const QRegularExpression text(QStringLiteral("^(Caption\\d*|TxT\\d+)$"));
    return text.match(key).hasMatch();
}

// A control's shown text: a label's, a button's or a frame's title; "" for anything else.
QString shownText(QWidget* control) {
    if (auto* label = qobject_cast<QLabel*>(control)) return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(control)) return button->text();
    if (auto* frame = qobject_cast<QGroupBox*>(control)) return frame->title();
    return {};
}

// The controls of `window` the language table relabels: depth first, child windows left
// out (they have sections of their own).
void eachControl(QWidget* parent, const std::function<void(QWidget*)>& visit) {
    for (QObject* child : parent->children()) {
        auto* control = qobject_cast<QWidget*>(child);
        if (!control || control->isWindow()) continue;
        visit(control);
        eachControl(control, visit);
    }
}

// A glyph such as the close button's cross is the same in every language.
bool hasLetter(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetter(); });
}

bool hasChinese(const QString& text) {
    for (QChar c : text)
        if ((c.unicode() >= 0x2E80 && c.unicode() <= 0x9FFF) ||
            (c.unicode() >= 0xF900 && c.unicode() <= 0xFAFF) ||
            (c.unicode() >= 0xFF00 && c.unicode() <= 0xFFEF))
            return true;
    return false;
}

// Every window of the client with a section of its own, labelled from `language` the way
// the client does it.
class Windows {
public:
    explicit Windows(mLanguage& language) {
        clientLanguage() = language;  // the progress window reads the client's table
        login_ = std::make_unique<Login>(language, ClientSettings{});
        language.setLanguage(login_.get());  // as load() does, without its engine request
        mavrel_ = std::make_unique<Mavrel>(language, ClientSettings{}, QStringLiteral("ALICE"));
        language.setLanguage(mavrel_.get());
        mavrel_->loadMenu();
        auto* createFolder = new MavrelCreateFolder(language, channel_, mavrel_.get());
        language.setLanguage(createFolder);
        auto* setPass = new SetPass(language, channel_, mavrel_.get());
        language.setLanguage(setPass);
        copyPro_ = std::make_unique<CopyPro>(nullptr);
        copyPro_->showFor(/*download=*/true, 3);
        windows_ = {{"Login", login_.get()},
                    {"Mavrel", mavrel_.get()},
                    {"MavrelCreateFolder", createFolder},
                    {"SetPass", setPass},
                    {"CopyPro", copyPro_.get()}};
    }
    ~Windows() {
        copyPro_.reset();
        clientLanguage().clear();
    }

    const std::vector<std::pair<QString, QWidget*>>& all() const { return windows_; }

private:
    GuestFolder guest_{QStringLiteral("ALICE")};
    MainChannel channel_{ClientSettings{}, guest_};
    std::unique_ptr<Login> login_;
    std::unique_ptr<Mavrel> mavrel_;
    std::unique_ptr<CopyPro> copyPro_;
    std::vector<std::pair<QString, QWidget*>> windows_;
};

TEST(WindowTexts, EveryControlALanguageFileNamesExists) {
    for (const char* name : kLanguages) {
        SCOPED_TRACE(name);
        mLanguage language;
        ASSERT_TRUE(language.inputLanguage(languageFile(name)));
        Windows windows(language);
        for (const auto& [section, window] : windows.all()) {
            ASSERT_EQ(window->objectName(), section) << "the table finds a window by its name";
            for (const QString& key : language.getSmallNameList(section)) {
                if (isTextKey(key)) continue;
                // Menu items are actions of the window's context menu.
                const bool found = window->findChild<QWidget*>(key) != nullptr ||
                                   window->findChild<QAction*>(key) != nullptr;
                EXPECT_TRUE(found) << section.toStdString() << "/" << key.toStdString()
                                   << " names no control";
            }
        }
    }
}

TEST(WindowTexts, EveryControlShowingATextIsNamedInBothFiles) {
    mLanguage files[2];
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(files[i].inputLanguage(languageFile(kLanguages[i])));
    mLanguage language;
    ASSERT_TRUE(language.inputLanguage(languageFile("Chinese")));
    Windows windows(language);
    for (const auto& [section, window] : windows.all()) {
        eachControl(window, [&, &section = section, &window = window](QWidget* control) {
            if (!control->isVisibleTo(window) || !hasLetter(shownText(control))) return;
            // The skinned title bar repeats the window's title, which is "Caption".
            if (shownText(control) == window->windowTitle()) return;
            const QString key = control->objectName();
            for (int i = 0; i < 2; ++i)
                EXPECT_FALSE(key.isEmpty() || files[i].getLang(section, key).isEmpty())
                    << kLanguages[i] << ": " << section.toStdString() << " shows \""
                    << shownText(control).toStdString() << "\" from a control named \""
                    << key.toStdString() << "\" that the file does not name";
        });
    }
}

TEST(WindowTexts, AWindowInEnglishShowsNoChineseText) {
    mLanguage language;
    ASSERT_TRUE(language.inputLanguage(languageFile("English")));
    Windows windows(language);
    for (const auto& [section, window] : windows.all()) {
        EXPECT_FALSE(hasChinese(window->windowTitle())) << section.toStdString();
        eachControl(window, [&, &section = section, &window = window](QWidget* control) {
            if (!control->isVisibleTo(window)) return;
            EXPECT_FALSE(hasChinese(shownText(control)))
                << section.toStdString() << "/" << control->objectName().toStdString() << ": "
                << shownText(control).toStdString();
        });
        for (QAction* action : window->findChildren<QAction*>())
            EXPECT_FALSE(hasChinese(action->text()))
                << section.toStdString() << "/" << action->objectName().toStdString() << ": "
                << action->text().toStdString();
        for (QMenu* menu : window->findChildren<QMenu*>())
            EXPECT_FALSE(hasChinese(menu->title()))
                << section.toStdString() << "/" << menu->objectName().toStdString();
    }
}

}  // namespace
}  // namespace ravizo::client
