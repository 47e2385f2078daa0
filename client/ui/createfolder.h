// MavrelCreateFolder: the disk browser's dialog for a new folder in the folder shown. The
// name is sent without its outer spaces; an empty name sends nothing. A name the disk cannot
// take (folderNameProblem) is refused with its reason and the dialog stays open for another;
// otherwise the dialog unloads after the button or Enter, and requestSent() tells the owner
// what to look for in the engine's answer, a fresh listing. UI thread only.
#pragma once

#include "client/ui/browserdialog.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace ravizo::client {

class mLanguage;
class MainChannel;

class MavrelCreateFolder : public BrowserDialog {
    Q_OBJECT

public:
    static constexpr int kWidth = 304;
    static constexpr int kHeight = 153;

    MavrelCreateFolder(const mLanguage& language, MainChannel& channel, QWidget* owner);

signals:
    // "createfolder" for `name` in the folder shown has gone out; emitted after the dialog
    // unloaded.
    void requestSent(const QString& name);

private:
    void create();

    const mLanguage& language_;
    MainChannel& channel_;
    QLabel* label1_ = nullptr;
    QLineEdit* text1_ = nullptr;
    QPushButton* command1_ = nullptr;
};

}  // namespace ravizo::client
