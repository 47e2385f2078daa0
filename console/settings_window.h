// The console's one window, "个人磁盘设置": the engine supervision log and the three
// server settings, with the tray icon and its "设置" menu. The window starts hidden and
// lives in the tray; closing it only hides it, "退出" ends the engine and the console. On a
// packaged install (a service file beside the console) the engine is the system service:
// the menu starts and stops it, and "退出" ends the console only.
#pragma once

#include <QMainWindow>
#include <string>

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSystemTrayIcon;

namespace ravizo {
class ProcessTable;
}

namespace ravizo::console {

class EngineSupervisor;
class ServiceControl;

class SettingsWindow : public QMainWindow {
    Q_OBJECT

public:
    // `programFolder` is the console's own folder: the engine and "Data" lie beside it.
    SettingsWindow(const QString& programFolder, ProcessTable& processes,
                   QWidget* parent = nullptr);

    // Tray icon, engine supervision, then the settings from the file. Without a
    // notification area (`trayAvailable` false) the window is shown instead and is
    // minimised rather than hidden, so the operator always has a way back in.
    void start(bool trayAvailable);

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void appendLog(const QString& line);
    void browseRootDir();
    void saveSettings();
    void quitConsole();
    void serviceBusyChanged(bool busy);

private:
    void createControls();
    void createMenu();
    void createTrayIcon();
    void placeControls();
    void loadSettings();
    bool writeSettings() const;
    QString settingsProblem() const;
    void setRootDirText(const QString& path);
    void showSettings();
    void putAway();

    std::string programFolder_;
    std::string settingsPath_;
    bool trayAvailable_ = false;

    // Exactly one of the two: the service on a packaged install, else the supervisor.
    ServiceControl* service_ = nullptr;
    EngineSupervisor* supervisor_ = nullptr;
    QPlainTextEdit* logEdit_;
    QGroupBox* settingsGroup_;
    QLabel* diskSizeLabel_;
    QComboBox* diskSizeCombo_;
    QLabel* diskSizeUnitLabel_;
    QLabel* rootDirLabel_;
    QLineEdit* rootDirEdit_;
    QPushButton* browseButton_;
    QLabel* autoClearLabel_;
    QComboBox* autoClearCombo_;
    QLabel* autoClearHintLabel_;
    QPushButton* saveButton_;

    QMenu* settingsMenu_;
    QAction* showAction_;
    QAction* startServiceAction_ = nullptr;
    QAction* stopServiceAction_ = nullptr;
    QAction* quitAction_;
    QSystemTrayIcon* trayIcon_;
};

}  // namespace ravizo::console
