// The program around the main view: the start-up (card count and choice), the card-selection
// dialog, the main window with its menu, tool bar and status bar, the document without data and
// the About box.
#pragma once

#include <QDialog>
#include <QMainWindow>
#include <QStringList>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QTimer;

namespace demo {

class CVx7000castDemoView;

// The settings key of the program's profile (recent files).
inline constexpr const char* kProfileCompany = "应用程序向导生成的本地应用程序";
inline constexpr const char* kProfileApplication = "Vx7000castDemo";
inline constexpr int kRecentFiles = 4;

class CSelectCardDlg : public QDialog {
public:
    CSelectCardDlg(unsigned count, QWidget* parent = nullptr);
    int Chosen() const { return chosen_; }
    QComboBox* List() const { return list_; }

private:
    unsigned count_;
    int chosen_ = 0;
    QComboBox* list_;
};

class CAboutDlg : public QDialog {
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

class CMainFrame : public QMainWindow {
public:
    CMainFrame(unsigned cardCount, unsigned cardNumber);
    ~CMainFrame() override;

    CVx7000castDemoView* View() const { return view_; }
    // The framework's document commands.
    void FileNew();
    void FileOpen();
    void OpenDocument(const QString& path);
    void FileSave();
    void FileSaveAs();
    QStringList RecentFiles() const { return recent_; }
    QAction* Command(int id) const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildMenus();
    void AddRecent(const QString& path);
    void ShowRecent();
    void SetDocumentTitle(const QString& name);
    void UpdateIndicators();

    CVx7000castDemoView* view_;
    QString document_;
    QStringList recent_;
    QMenu* fileMenu_ = nullptr;
    QAction* recentPlaceholder_ = nullptr;
    QList<QAction*> recentActions_;
    QLabel* indicators_[3] = {};
    QTimer* indicatorTimer_ = nullptr;
};

// The start-up in its order; the main window when the program goes on, else null (the program
// then ends with `exitCode`).
class CVx7000castDemoApp {
public:
    CVx7000castDemoApp() = default;
    ~CVx7000castDemoApp();
    bool InitInstance();
    int ExitCode() const { return exitCode_; }
    unsigned CardCount() const { return cardCount_; }
    unsigned CardNumber() const { return cardNumber_; }
    CMainFrame* Frame() const { return frame_; }
    // Closes the window and the card, uninitialises COM.
    void ExitInstance();

private:
    unsigned cardCount_ = 0;
    unsigned cardNumber_ = 0;
    int exitCode_ = 0;
    bool com_ = false;
    bool sink_ = false;
    CMainFrame* frame_ = nullptr;
};

} // namespace demo
