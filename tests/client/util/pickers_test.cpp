/*
 * Tests the file and folder pickers by driving their modal QFileDialog from a timer that plays the
 * user while the picker call blocks. whenDialogOpens must be called before the picker, because the
 * picker does not return until the dialog closes. The checks cover the returned text: a folder
 * with its trailing separator, one file path, or a folder followed by zero-separated names.
 */
#include "client/util/pickers.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <functional>

#include "client/util/paths.h"
#include "qt_gtest.h"
#include "support/temp_dir.h"

namespace ravizo::client {
namespace {

using ravizo::testing::TempDir;
using ravizo::testing::writeFile;

// Separator between the folder and each name in a multi-file result.
const QChar kZero = u'\0';

// Plays the user: once the next modal file dialog is open, `act` runs on it (it must
// accept or reject it). A dialog that never appears within 10 s fails the test.
void whenDialogOpens(std::function<void(QFileDialog*)> act) {
    // The timer has no parent; it deletes itself once it has acted or given up.
    auto* timer = new QTimer;
    // A shared counter because the connected lambda is not mutable and could not change a captured
    // int.
    auto ticks = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, ticks, act] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // Polling every 20 ms, 500 ticks give the 10 s limit.
        if (!dialog && ++*ticks < 500) return;
        timer->stop();
        timer->deleteLater();
        if (dialog)
            act(dialog);
        else
            ADD_FAILURE() << "no file dialog opened";
    });
    timer->start(20);
}

QString client(const std::string& native) { return toClientPath(QString::fromStdString(native)); }

TEST(Pickers, ResultTexts) {
    struct Case {
        QString chosen, expected;
    } folders[] = {
        {"C:\\", "C:\\"},
        {"C:\\Data", "C:\\Data\\"},
        {"C:\\Data\\", "C:\\Data\\"},
        {"/", "\\"},
        {"/home/u", "\\home\\u\\"},
        {QString("C:\\Data") + kZero + "junk", "C:\\Data\\"},
    };
    // A root keeps its single separator, other folders gain one, and text after a zero character
    // is dropped.
    for (const Case& c : folders)
        EXPECT_EQ(folderSelectionText(c.chosen), c.expected) << c.chosen.toStdString();

    EXPECT_EQ(fileSelectionText({}), "");
    EXPECT_EQ(fileSelectionText({"/saves/a.sav"}), "\\saves\\a.sav");
    // Several files give the common folder without a trailing separator, then each name after a
    // zero.
    EXPECT_EQ(fileSelectionText({"/saves/a.sav", "/saves/b c.sav"}),
              QString("\\saves") + kZero + "a.sav" + kZero + "b c.sav");
    // At the root the folder part is the lone separator, still followed by the zero.
    EXPECT_EQ(fileSelectionText({"/x.txt", "/y.txt"}),
              QString("\\") + kZero + "x.txt" + kZero + "y.txt");
}

TEST(Pickers, BrowseForFolderReturnsTheChosenFolderWithItsSeparator) {
    TempDir dir;
    QWidget owner;
    QWidget* parent = nullptr;
    whenDialogOpens([&](QFileDialog* dialog) {
        // Recorded to check that the dialog is owned by the widget passed in.
        parent = dialog->parentWidget();
        dialog->setDirectory(QString::fromStdString(dir.path()));
        static_cast<QDialog*>(dialog)->accept();  // as the Open button does
    });
    EXPECT_EQ(browseForFolder(&owner), client(dir.path()) + "\\");
    EXPECT_EQ(parent, &owner);

    whenDialogOpens([](QFileDialog* dialog) {
        dialog->setDirectory("/");
        static_cast<QDialog*>(dialog)->accept();  // as the Open button does
    });
    EXPECT_EQ(browseForFolder(nullptr), "\\");  // a root comes back unchanged

    whenDialogOpens([](QFileDialog* dialog) { dialog->reject(); });
    EXPECT_EQ(browseForFolder(nullptr), "");
}

TEST(Pickers, PickFilesGivesOnePathOrFolderAndNames) {
    TempDir dir;
    writeFile(dir / "a.txt", "a");
    writeFile(dir / "b c.txt", "b");
    writeFile(dir / "存档.sav", "c");
    const QString folder = QString::fromStdString(dir.path());
    QString title, directory;
    QStringList filters;
    auto choose = [&](const QString& typed) {
        whenDialogOpens([&, typed](QFileDialog* dialog) {
            title = dialog->windowTitle();
            filters = dialog->nameFilters();
            directory = dialog->directory().absolutePath();
            // Typing into the dialog's own name field and accepting selects the names as a user
            // would; quoted names separated by spaces select several.
            dialog->findChild<QLineEdit*>("fileNameEdit")->setText(typed);
            static_cast<QDialog*>(dialog)->accept();  // as the Open button does
        });
    };

    choose("a.txt");
    EXPECT_EQ(pickFiles(nullptr, "*.*", client(dir.path()), true), client(dir / "a.txt"));
    EXPECT_EQ(title, "File Open");
    EXPECT_EQ(filters, QStringList("All File (*)"));
    EXPECT_EQ(directory, folder);  // started in the initial folder given in client form

    choose("\"a.txt\" \"b c.txt\" \"存档.sav\"");
    EXPECT_EQ(pickFiles(nullptr, "*.*", client(dir.path()), true),
              client(dir.path()) + kZero + "a.txt" + kZero + "b c.txt" + kZero + "存档.sav");

    choose("存档.sav");
    // Here the initial folder is passed in native form and the last argument is false.
    EXPECT_EQ(pickFiles(nullptr, "*.sav", folder, false), client(dir / "存档.sav"));
    EXPECT_EQ(filters, QStringList("*.sav (*.sav)"));

    whenDialogOpens([](QFileDialog* dialog) { dialog->reject(); });
    // A blank initial folder still opens the dialog; cancelling gives empty text.
    EXPECT_EQ(pickFiles(nullptr, "*.*", "   ", true), "");
}

}  // namespace
}  // namespace ravizo::client
