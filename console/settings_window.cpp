/*
 * Builds the console window and ties it to one engine runner: a ServiceControl when serviceUnitIn
 * finds the service file beside the console, else an EngineSupervisor over the process table. The
 * constructor makes the widgets, the menu and the tray icon before it connects any signal, because
 * the connections refer to those objects. start() then shows the tray icon or the window, sets the
 * runner going and only then fills the form from the settings file. Saving checks the form with
 * settings_rules, writes all three keys in one profile edit, reports in a modal box and puts the
 * window away on success; closing the window also only puts it away.
 */
#include "console/settings_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <span>

#include "common/paths.h"
#include "common/profile.h"
#include "common/server_settings.h"
#include "common/settings_rules.h"
#include "common/storage.h"
#include "console/engine_supervisor.h"
#include "console/service_control.h"

namespace ravizo::console {

namespace keys = server_settings;

namespace {

// Applied by placeControls both as the geometry and as the fixed size, so the form keeps exactly
// this size.
const QRect kWindowGeometry(50, 50, 397, 402);

// Converts with an explicit length, so a view that is not null-terminated converts only its own
// bytes.
QString toQString(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// The presets are added in their given order. NoInsert keeps a typed value out of the list when
// Return is pressed, so the list only ever holds the presets.
QComboBox* newPresetCombo(std::span<const std::string_view> presets, const QString& name,
                          QWidget* parent) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(name);
    combo->setEditable(true);  // any value may be typed besides the presets
    combo->setInsertPolicy(QComboBox::NoInsert);
    for (std::string_view preset : presets) combo->addItem(toQString(preset));
    return combo;
}

QLabel* newLabel(const QString& text, const QString& name, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

}  // namespace

// settingsPath_ is built from programFolder_, which works because the header declares
// programFolder_ first and so it is initialised first; the trailing separator makes the appended
// relative path land inside the folder.
SettingsWindow::SettingsWindow(const QString& programFolder, ProcessTable& processes,
                               QWidget* parent)
    : QMainWindow(parent),
      programFolder_(withTrailingSeparator(programFolder.toStdString())),
      settingsPath_(programFolder_ + std::string(keys::kRelativePath)) {
    // An engine started here would run as the operator and own what it makes in the
    // storage root; where the service exists, only the service runs the engine.
    if (const std::optional<QString> unit = serviceUnitIn(programFolder))
        service_ = new ServiceControl(*unit, this);
    else
        supervisor_ = new EngineSupervisor(processes, programFolder, this);
    setWindowTitle(QStringLiteral("个人磁盘设置"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/console.png")));

    // The order matters: createMenu tests service_ to decide on the service actions,
    // createTrayIcon hands over the finished settingsMenu_, and the connects below need every
    // widget and action to exist.
    createControls();
    createMenu();
    createTrayIcon();

    if (supervisor_)
        connect(supervisor_, &EngineSupervisor::lineLogged, this, &SettingsWindow::appendLog);
    // The two action pointers are non-null only when service_ is, because createMenu creates them
    // under the same test.
    if (service_) {
        connect(service_, &ServiceControl::lineLogged, this, &SettingsWindow::appendLog);
        connect(service_, &ServiceControl::busyChanged, this,
                &SettingsWindow::serviceBusyChanged);
        connect(startServiceAction_, &QAction::triggered, service_,
                &ServiceControl::startService);
        connect(stopServiceAction_, &QAction::triggered, service_, &ServiceControl::stopService);
    }
    connect(browseButton_, &QPushButton::clicked, this, &SettingsWindow::browseRootDir);
    connect(saveButton_, &QPushButton::clicked, this, &SettingsWindow::saveSettings);
    connect(showAction_, &QAction::triggered, this, &SettingsWindow::showSettings);
    connect(quitAction_, &QAction::triggered, this, &SettingsWindow::quitConsole);

    placeControls();
}

// With a tray the window stays hidden; otherwise it is shown before the runner starts, so its log
// can receive the first lines.
void SettingsWindow::start(bool trayAvailable) {
    trayAvailable_ = trayAvailable;
    if (trayAvailable_)
        trayIcon_->show();
    else
        showSettings();
    // At most one of the two is non-null; the constructor chooses which.
    if (supervisor_) supervisor_->start();
    if (service_) service_->checkState();
    // Runs last, so the form shows the built-in texts until the file has been read.
    loadSettings();
}

void SettingsWindow::createControls() {
    auto* central = new QWidget(this);
    setCentralWidget(central);

    logEdit_ = new QPlainTextEdit(central);
    logEdit_->setObjectName(QStringLiteral("logEdit"));
    logEdit_->setReadOnly(true);
    logEdit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    logEdit_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A little smaller than the form's text so that one log line fits the box's width.
    QFont logFont = logEdit_->font();
    // For example, a 10 pt font becomes 8.5 pt.
    logFont.setPointSizeF(logFont.pointSizeF() * 0.85);
    logEdit_->setFont(logFont);

    // Made before the controls it frames so that it stays beneath them.
    settingsGroup_ = new QGroupBox(central);
    settingsGroup_->setObjectName(QStringLiteral("settingsGroup"));

    diskSizeLabel_ =
        newLabel(QStringLiteral("个人磁盘空间大小:"), QStringLiteral("diskSizeLabel"), central);
    diskSizeCombo_ =
        newPresetCombo(keys::kDiskSizePresets, QStringLiteral("diskSizeCombo"), central);
    diskSizeUnitLabel_ =
        newLabel(QStringLiteral("MB"), QStringLiteral("diskSizeUnitLabel"), central);

    rootDirLabel_ =
        newLabel(QStringLiteral("个人磁盘存储路径:"), QStringLiteral("rootDirLabel"), central);
    // Placeholder text only; loadSettings always replaces it, and a missing key leaves it empty.
    rootDirEdit_ = new QLineEdit(QStringLiteral("D:\\Corvane\\"), central);
    rootDirEdit_->setObjectName(QStringLiteral("rootDirEdit"));
    browseButton_ = new QPushButton(QStringLiteral("浏览"), central);
    browseButton_->setObjectName(QStringLiteral("browseButton"));

    autoClearLabel_ =
        newLabel(QStringLiteral("自动清理:"), QStringLiteral("autoClearLabel"), central);
    autoClearCombo_ =
        newPresetCombo(keys::kAutoClearPresets, QStringLiteral("autoClearCombo"), central);
    autoClearHintLabel_ = newLabel(QStringLiteral("天未登录到账户数据,0天则为不清理"),
                                   QStringLiteral("autoClearHintLabel"), central);

    saveButton_ = new QPushButton(QStringLiteral("保存"), central);
    saveButton_->setObjectName(QStringLiteral("saveButton"));
}

// One menu serves both the menu bar and the tray. Without a service the start and stop actions are
// never created and their pointers stay null.
void SettingsWindow::createMenu() {
    settingsMenu_ = new QMenu(QStringLiteral("设置"), this);
    settingsMenu_->setObjectName(QStringLiteral("settingsMenu"));
    showAction_ = settingsMenu_->addAction(QStringLiteral("个人磁盘设置"));
    if (service_) {
        startServiceAction_ = settingsMenu_->addAction(QStringLiteral("启动服务"));
        startServiceAction_->setObjectName(QStringLiteral("startServiceAction"));
        stopServiceAction_ = settingsMenu_->addAction(QStringLiteral("停止服务"));
        stopServiceAction_->setObjectName(QStringLiteral("stopServiceAction"));
    }
    quitAction_ = settingsMenu_->addAction(QStringLiteral("退出"));
    menuBar()->addMenu(settingsMenu_);
}

void SettingsWindow::createTrayIcon() {
    trayIcon_ = new QSystemTrayIcon(QIcon(QStringLiteral(":/icons/console.png")), this);
    trayIcon_->setToolTip(QStringLiteral("个人磁盘"));
    // Qt pops the context menu up on a right click; left clicks are left without effect.
    trayIcon_->setContextMenu(settingsMenu_);
}

// Fixed positions: the settings frame is a form of known size, not a resizable layout.
void SettingsWindow::placeControls() {
    logEdit_->setGeometry(5, 8, 384, 136);
    settingsGroup_->setGeometry(3, 150, 384, 224);
    diskSizeLabel_->setGeometry(24, 180, 120, 32);
    diskSizeCombo_->setGeometry(136, 188, 100, 20);
    diskSizeUnitLabel_->setGeometry(246, 182, 100, 24);
    rootDirLabel_->setGeometry(24, 220, 112, 32);
    rootDirEdit_->setGeometry(136, 228, 152, 20);
    browseButton_->setGeometry(304, 224, 64, 24);
    autoClearLabel_->setGeometry(24, 268, 56, 32);
    autoClearCombo_->setGeometry(88, 276, 48, 20);
    autoClearHintLabel_->setGeometry(144, 268, 216, 32);
    saveButton_->setGeometry(152, 329, 80, 32);

    // The fixed size pins the width and height, so the absolute positions above stay valid.
    setGeometry(kWindowGeometry);
    setFixedSize(kWindowGeometry.size());
}

void SettingsWindow::loadSettings() {
    // A missing file or key shows as empty, replacing the built-in texts.
    auto value = [this](std::string_view key) {
        return toQString(profile::get(settingsPath_, keys::kSection, key));
    };
    // setRootDirText also scrolls the edit back to the start of the path.
    setRootDirText(value(keys::kRootDir));
    diskSizeCombo_->setEditText(value(keys::kDiskSize));
    autoClearCombo_->setEditText(value(keys::kAutoClear));
}

bool SettingsWindow::writeSettings() const {
    const std::string rootDir = rootDirEdit_->text().toStdString();
    const std::string diskSize = diskSizeCombo_->currentText().toStdString();
    const std::string autoClear = autoClearCombo_->currentText().toStdString();
    // A fresh program folder may have no "Data" yet.
    std::string_view relative = keys::kRelativePath;
    // Creates the folder part of kRelativePath under the program folder, that is, the text before
    // its last backslash.
    createFolders(programFolder_ + std::string(relative.substr(0, relative.rfind('\\'))));
    // One edit, so a failure leaves the file as it was rather than half saved.
    return profile::edit(settingsPath_, [&](profile::Document& doc) {
        // The values are written as typed. The settingsProblem check, which saveSettings runs
        // first, is what keeps malformed values out of the file.
        doc.write(keys::kSection, keys::kRootDir, rootDir);
        doc.write(keys::kSection, keys::kDiskSize, diskSize);
        doc.write(keys::kSection, keys::kAutoClear, autoClear);
    });
}

void SettingsWindow::setRootDirText(const QString& path) {
    rootDirEdit_->setText(path);
    rootDirEdit_->setCursorPosition(0);  // a long path shows from its start
}

// Moves the caret to the end before inserting, because insertPlainText inserts at the cursor and a
// click in the log may have moved it. The line is inserted as given, so it must carry its own line
// break. With both scroll bars off, ensureCursorVisible is the only thing that keeps the newest
// text in view.
void SettingsWindow::appendLog(const QString& line) {
    QTextCursor end = logEdit_->textCursor();
    end.movePosition(QTextCursor::End);
    logEdit_->setTextCursor(end);
    logEdit_->ensureCursorVisible();
    logEdit_->insertPlainText(line);
    logEdit_->ensureCursorVisible();
}

void SettingsWindow::browseRootDir() {
    // A missing desktop folder would otherwise sit in the name box as the selection.
    QString start = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!QFileInfo(start).isDir()) start = QDir::homePath();
    QFileDialog dialog(this, QStringLiteral("请选择一个文件夹"), start);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, false);  // files are listed for orientation
    // A cancelled dialog keeps the path that was there.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    // Converted to native separators and trimmed of surrounding whitespace before it is shown.
    setRootDirText(QDir::toNativeSeparators(dialog.selectedFiles().constFirst()).trimmed());
}

// The console's words for what the engine would refuse at start.
QString SettingsWindow::settingsProblem() const {
    using settings_rules::Fault;
    // The fields are checked in order: root dir, then disk size, then auto clear. The message for
    // the first fault is returned, and an empty string means all three pass.
    const std::string rootDir = rootDirEdit_->text().toStdString();
    switch (settings_rules::rootDirProblem(rootDir).fault) {
        case Fault::kNone: break;
        case Fault::kEmpty: return QStringLiteral("存储路径不能为空");
        case Fault::kControlChars: return QStringLiteral("保存失败: 存储路径含有控制字符");
        case Fault::kDrivePath: return QStringLiteral("保存失败: 存储路径不能是盘符路径");
        case Fault::kFileSystemRoot: return QStringLiteral("保存失败: 存储路径不能是根目录");
        default: return QStringLiteral("保存失败: 存储路径必须是绝对路径");  // relative
    }
    const std::string diskSize = diskSizeCombo_->currentText().toStdString();
    // Any Problem that tests true is reported. Only kOutOfRange gets the range message; every
    // other fault gets the "must be a number" message.
    if (settings_rules::Problem p = settings_rules::diskSizeProblem(diskSize))
        return p.fault == Fault::kOutOfRange ? QStringLiteral("保存失败: 个人磁盘空间大小超出范围")
                                             : QStringLiteral("保存失败: 个人磁盘空间大小必须是数字");
    const std::string autoClear = autoClearCombo_->currentText().toStdString();
    if (settings_rules::Problem p = settings_rules::autoClearProblem(autoClear))
        return p.fault == Fault::kOutOfRange ? QStringLiteral("保存失败: 自动清理天数超出范围")
                                             : QStringLiteral("保存失败: 自动清理天数必须是数字");
    return {};
}

void SettingsWindow::saveSettings() {
    // What the engine would refuse at its next start is not written at all.
    const QString problem = settingsProblem();
    // Short-circuits: writeSettings runs only when no rule fault was found.
    const bool saved = problem.isEmpty() && writeSettings();
    QString text = saved ? QStringLiteral("保存成功") : QStringLiteral("保存失败");
    // A rule fault replaces the generic failure text; a failed write keeps the generic text.
    if (!problem.isEmpty()) text = problem;
    QMessageBox box(saved ? QMessageBox::Information : QMessageBox::Warning,
                    QStringLiteral("信息："), text, QMessageBox::Ok, this);
    // Blocks every window of the console until the operator acknowledges the result.
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
    if (saved) putAway();  // after a failure the operator can correct and retry
}

void SettingsWindow::showSettings() {
    // showNormal also restores a minimised window, which is how putAway leaves it when there is no
    // tray.
    showNormal();
    raise();
    activateWindow();
}

void SettingsWindow::putAway() {
    if (trayAvailable_)
        hide();
    else
        showMinimized();
}

void SettingsWindow::closeEvent(QCloseEvent* event) {
    // Ignoring the event keeps the window and the console alive; only quitConsole ends the
    // program.
    event->ignore();
    putAway();
}

// Connected only when service_ exists, so both action pointers are set whenever this runs.
void SettingsWindow::serviceBusyChanged(bool busy) {
    startServiceAction_->setEnabled(!busy);
    stopServiceAction_->setEnabled(!busy);
}

void SettingsWindow::quitConsole() {
    // The service's engine runs on without the console.
    if (supervisor_) {
        supervisor_->stop();
        supervisor_->terminateEngine();
    }
    trayIcon_->hide();
    // Ends the event loop, which is the console's only way out, since closing the window never
    // closes it.
    QCoreApplication::exit(0);
}

}  // namespace ravizo::console
