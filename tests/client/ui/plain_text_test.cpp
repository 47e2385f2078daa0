// Text from outside (the engine's replies, file, folder and user names) shows as it is:
// markup in it is never read, in any label, message box or tool tip of the client.
#include <QMessageBox>
#include <QTextDocument>
#include <QTimer>
#include <memory>

#include "client/net/commandchannel.h"
#include "client/ui/copypro.h"
#include "client/ui/createfolder.h"
#include "client/ui/disklist.h"
#include "client/ui/setpass.h"
#include "window_fixture.h"

namespace ravizo::client {
namespace {

const QString kMarkup = QStringLiteral("<b>x</b><img src=\"/etc/x.png\">");

class PlainTextTest : public UiTest {};

TEST_F(PlainTextTest, EveryLabelOfEveryWindowIsPlainText) {
    login_ = new Login(language_, settings_);
    mavrel_ = new Mavrel(language_, settings_, QStringLiteral("ALICE"));
    const GuestFolder guest{QStringLiteral("ALICE")};
    MainChannel channel(settings_, guest);
    // Windows of their own, not children of the browser.
    const auto createFolder = std::make_unique<MavrelCreateFolder>(language_, channel, mavrel_);
    const auto setPass = std::make_unique<SetPass>(language_, channel, mavrel_);
    const auto copyPro = std::make_unique<CopyPro>(mavrel_);
    const std::pair<const char*, QWidget*> windows[] = {
        {"Login", login_}, {"Mavrel", mavrel_}, {"CreateFolder", createFolder.get()},
        {"SetPass", setPass.get()}, {"CopyPro", copyPro.get()}};

    // Where outside text enters: the user name in the browser's title, the progress
    // window's caption.
    mavrel_->setWindowTitle(kMarkup + QStringLiteral(" - Personal Disk"));
    copyPro->setWindowTitle(kMarkup);
    for (const auto& [name, window] : windows) {
        SCOPED_TRACE(name);
        int labels = 0;
        for (const QLabel* label : window->findChildren<QLabel*>()) {
            if (label->text().isEmpty() && !label->pixmap().isNull()) continue;  // an icon
            ++labels;
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
        }
        EXPECT_GT(labels, 0);
    }
    auto captionOf = [](QWidget* window) {
        for (const QLabel* label : window->findChildren<QLabel*>())
            if (label->text().startsWith(kMarkup)) return label->text();
        return QString();
    };
    EXPECT_EQ(captionOf(mavrel_), kMarkup + QStringLiteral(" - Personal Disk"));
    EXPECT_EQ(captionOf(copyPro.get()), kMarkup);
}

TEST_F(PlainTextTest, MessageBoxesShowNamesAsTheyAre) {
    Qt::TextFormat format = Qt::AutoText;
    QString shown;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            format = box->textFormat();
            shown = box->text();
            box->accept();
        }
    });
    poll.start(10);
    showMessage({nullptr, QStringLiteral("Personal Disk"), kMarkup, MessageIcon::Information,
                 MessageButtons::Ok});
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(shown, kMarkup);
}

TEST_F(PlainTextTest, FileNamesInTheListAndItsToolTipsShowAsTheyAre) {
    mavrel_ = new Mavrel(language_, settings_, QStringLiteral("ALICE"));
    const QString name = kMarkup + QStringLiteral(".txt");
    mavrel_->showListing(QStringLiteral("dirlist|*") + kMarkup + QStringLiteral("|1*") + name +
                         QStringLiteral("|0*"));
    const QAbstractItemModel* model = mavrel_->findChild<DiskListView*>()->model();
    std::vector<QString> shown, tips;
    for (int row = 0; row < model->rowCount(); ++row) {
        shown.push_back(model->index(row, 0).data(Qt::DisplayRole).toString());
        // A tip Qt takes for markup must, read as markup, give the name back.
        const QString tip = model->index(row, 0).data(Qt::ToolTipRole).toString();
        QTextDocument document;
        if (Qt::mightBeRichText(tip))
            document.setHtml(tip);
        else
            document.setPlainText(tip);
        tips.push_back(document.toPlainText());
    }
    const std::vector<QString> expected = {kMarkup, name};  // at the top: no ".."
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(tips, expected);
}

}  // namespace
}  // namespace ravizo::client
