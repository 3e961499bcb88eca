/*
 * Runs the demo's start-up and owns its main window. InitInstance starts COM, routes the SDK's
 * message boxes to the GUI thread, asks the SDK for the card count, lets the user pick a card in
 * CSelectCardDlg, then builds CMainFrame around that card's view and shows it. CMainFrame creates
 * every command as a QAction whose object name is IdName(id), so Command(id) can find it again,
 * and the menu bar and tool bar share those actions. The document is only a path: New, Open, Save
 * and Save As change the window title and the recent-file list kept in the profile. ExitInstance
 * undoes the start-up in reverse order, guarded by flags, so a second call does nothing.
 */
#include "Application.h"

#include "DemoView.h"
#include "Support.h"

#include "com/objbase.h"
#include "os/ui.h"

#include <Vx7000cast.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <map>

namespace demo {

namespace {

// Command ids of the menu and tool bar.
enum Command {
    kFileNew = 57600,
    kFileOpen = 57601,
    kFileSave = 57603,
    kFileSaveAs = 57604,
    kFilePrint = 57607,
    kFileMru = 57616,
    kEditCopy = 57634,
    kEditCut = 57635,
    kEditPaste = 57637,
    kEditUndo = 57643,
    kAppAbout = 57664,
    kAppExit = 57665,
    kNextPane = 57680,
    kPrevPane = 57681,
    kViewToolBar = 59392,
    kViewStatusBar = 59393,
};

// Poll period of the lock-key labels. In UpdateIndicators, bit i of the keyboard indicator state
// lights label i, so the texts are listed in bit order.
constexpr int kIndicatorMs = 250;
const char* const kIndicatorTexts[] = {"CAP", "NUM", "SCRL"};

// Each call builds a fresh QSettings under the same names that InitInstance sets on the
// application. The recent list read in the CMainFrame constructor and written in AddRecent
// therefore uses one store.
QSettings Profile() {
    return QSettings(QString::fromUtf8(kProfileCompany), kProfileApplication);
}

} // namespace

// ---- card selection -----------------------------------------------------------------------

CSelectCardDlg::CSelectCardDlg(unsigned count, QWidget* parent)
    : QDialog(parent), count_(count), list_(MakeList(this, 1000)) {
    setWindowTitle(QStringLiteral("Dialog"));
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("板卡号:"), this));
    row->addWidget(list_, 1);
    layout->addLayout(row);
    auto* buttons = new QHBoxLayout;
    auto* ok = MakeButton(this, 1, QStringLiteral("确定"));
    auto* cancel = MakeButton(this, 2, QStringLiteral("取消"));
    ok->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    // Entries run from 0, so a combo index equals a card number. With count 0 the list stays
    // empty, the index is -1 and chosen_ keeps 0.
    for (unsigned i = 0; i < count_; ++i) {
        list_->addItem(QString::asprintf("%d", i));
    }
    list_->setCurrentIndex(count_ > 0 ? 0 : -1);
    chosen_ = 0;
    // Index -1 (an emptied list) is ignored, so chosen_ keeps the last real card.
    connect(list_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0) {
            chosen_ = index;
        }
    });
    // OK reads the current index again before accepting, so a selection that raised no change
    // signal is still taken.
    connect(ok, &QPushButton::clicked, this, [this] {
        if (list_->currentIndex() >= 0) {
            chosen_ = list_->currentIndex();
        }
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// ---- About --------------------------------------------------------------------------------

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("关于 Vx7000castDemo"));
    auto* layout = new QGridLayout(this);
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
    layout->addWidget(icon, 0, 0, 2, 1);
    layout->addWidget(new QLabel(QStringLiteral("Vx7000castDemo 1.0 版"), this), 0, 1);
    layout->addWidget(new QLabel(QStringLiteral("版权所有 (C)"), this), 1, 1);
    auto* ok = MakeButton(this, 1, QStringLiteral("确定"));
    ok->setDefault(true);
    layout->addWidget(ok, 0, 2);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

// ---- main frame ---------------------------------------------------------------------------

CMainFrame::CMainFrame(unsigned cardCount, unsigned cardNumber)
    : view_(new CVx7000castDemoView(cardCount, cardNumber)) {
    setObjectName(QStringLiteral("CMainFrame"));
    setCentralWidget(view_);
    // The menus must exist before ShowRecent below, because it uses fileMenu_ and
    // recentPlaceholder_.
    BuildMenus();
    auto settings = Profile();
    // Reads keys File1 to File4 in order and skips empty ones, so the list keeps the stored
    // newest-first order even when some keys are missing.
    for (int i = 1; i <= kRecentFiles; ++i) {
        const QString file =
            settings.value(QStringLiteral("Recent File List/File%1").arg(i)).toString();
        if (!file.isEmpty()) {
            recent_.push_back(file);
        }
    }
    ShowRecent();
    SetDocumentTitle(QString());
}

// takeCentralWidget detaches the view before it is deleted here, so its destructor runs while the
// frame is still whole, not during the child cleanup of ~QMainWindow.
CMainFrame::~CMainFrame() {
    // The view closes the card while its preview windows still exist.
    delete takeCentralWidget();
}

// Finds the action by the object name BuildMenus or ShowRecent gave it. An id that no action
// carries yields null.
QAction* CMainFrame::Command(int id) const {
    return findChild<QAction*>(IdName(id));
}

void CMainFrame::BuildMenus() {
    // Each action is also added to the window itself, so its shortcuts work whether or not a menu
    // shows it. A null handler leaves it disabled, which is how the edit, print and pane commands
    // appear.
    auto action = [this](int id, const QString& text, std::initializer_list<QKeySequence> keys,
                         std::function<void()> handler) {
        auto* a = new QAction(text, this);
        a->setObjectName(IdName(id));
        a->setShortcuts(QList<QKeySequence>(keys));
        if (handler) {
            connect(a, &QAction::triggered, this, handler);
        } else {
            // No handler: the command is shown disabled.
            a->setEnabled(false);
        }
        addAction(a);
        return a;
    };
    auto* st = style();
    auto* newFile = action(kFileNew, QStringLiteral("新建(&N)"),
                           {QKeySequence(Qt::CTRL | Qt::Key_N)}, [this] { FileNew(); });
    newFile->setIcon(st->standardIcon(QStyle::SP_FileIcon));
    auto* open = action(kFileOpen, QStringLiteral("打开(&O)..."),
                        {QKeySequence(Qt::CTRL | Qt::Key_O)}, [this] { FileOpen(); });
    open->setIcon(st->standardIcon(QStyle::SP_DialogOpenButton));
    auto* save = action(kFileSave, QStringLiteral("保存(&S)"), {QKeySequence(Qt::CTRL | Qt::Key_S)},
                        [this] { FileSave(); });
    save->setIcon(st->standardIcon(QStyle::SP_DialogSaveButton));
    auto* saveAs =
        action(kFileSaveAs, QStringLiteral("另存为(&A)..."), {}, [this] { FileSaveAs(); });
    // The disabled placeholder marks where ShowRecent inserts the recent entries. It is visible
    // only while the list is empty.
    recentPlaceholder_ = action(kFileMru, QStringLiteral("最近的文件"), {}, nullptr);
    auto* exit = action(kAppExit, QStringLiteral("退出(&X)"), {}, [this] { close(); });
    auto* undo = action(
        kEditUndo, QStringLiteral("撤消(&U)"),
        {QKeySequence(Qt::CTRL | Qt::Key_Z), QKeySequence(Qt::ALT | Qt::Key_Backspace)}, nullptr);
    auto* cut = action(
        kEditCut, QStringLiteral("剪切(&T)"),
        {QKeySequence(Qt::CTRL | Qt::Key_X), QKeySequence(Qt::SHIFT | Qt::Key_Delete)}, nullptr);
    auto* copy = action(
        kEditCopy, QStringLiteral("复制(&C)"),
        {QKeySequence(Qt::CTRL | Qt::Key_C), QKeySequence(Qt::CTRL | Qt::Key_Insert)}, nullptr);
    auto* paste = action(
        kEditPaste, QStringLiteral("粘贴(&P)"),
        {QKeySequence(Qt::CTRL | Qt::Key_V), QKeySequence(Qt::SHIFT | Qt::Key_Insert)}, nullptr);
    auto* print = action(kFilePrint, QStringLiteral("打印"), {}, nullptr);
    auto* about = action(kAppAbout, QStringLiteral("关于 Vx7000castDemo(&A)..."), {}, [this] {
        CAboutDlg dialog(this);
        dialog.exec();
    });
    action(kNextPane, QStringLiteral("下一个窗格"), {QKeySequence(Qt::Key_F6)}, nullptr);
    action(kPrevPane, QStringLiteral("上一个窗格"), {QKeySequence(Qt::SHIFT | Qt::Key_F6)},
           nullptr);

    auto* toolBar = new QToolBar(QStringLiteral("工具栏"), this);
    toolBar->setObjectName(IdName(128));
    toolBar->setMovable(true);
    toolBar->setAllowedAreas(Qt::AllToolBarAreas);
    toolBar->addActions({newFile, open, save});
    toolBar->addSeparator();
    toolBar->addActions({cut, copy, paste});
    toolBar->addSeparator();
    toolBar->addActions({print, about});
    addToolBar(Qt::TopToolBarArea, toolBar);

    auto* bar = statusBar();
    bar->showMessage(QStringLiteral("就绪"));
    // Each label is at least as wide as "SCRL" plus 8 pixels, so the status bar does not jump when
    // a text appears or disappears.
    for (int i = 0; i < 3; ++i) {
        indicators_[i] = new QLabel(this);
        indicators_[i]->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("SCRL")) +
                                        8);
        indicators_[i]->setAlignment(Qt::AlignCenter);
        bar->addPermanentWidget(indicators_[i]);
    }
    // The first call fills the labels at once instead of after the first 250 ms tick.
    indicatorTimer_ = new QTimer(this);
    connect(indicatorTimer_, &QTimer::timeout, this, [this] { UpdateIndicators(); });
    indicatorTimer_->start(kIndicatorMs);
    UpdateIndicators();

    fileMenu_ = menuBar()->addMenu(QStringLiteral("文件(&F)"));
    fileMenu_->addActions({newFile, open, save, saveAs});
    fileMenu_->addSeparator();
    fileMenu_->addAction(recentPlaceholder_);
    fileMenu_->addSeparator();
    fileMenu_->addAction(exit);
    auto* edit = menuBar()->addMenu(QStringLiteral("编辑(&E)"));
    edit->addAction(undo);
    edit->addSeparator();
    edit->addActions({cut, copy, paste});
    auto* viewMenu = menuBar()->addMenu(QStringLiteral("视图(&V)"));
    // The tool bar's own toggle action stays in step when the bar is closed by other means. The
    // status bar has no such action, so a checkable one drives setVisible.
    auto* showToolBar = toolBar->toggleViewAction();
    showToolBar->setText(QStringLiteral("工具栏(&T)"));
    showToolBar->setObjectName(IdName(kViewToolBar));
    auto* showStatusBar = new QAction(QStringLiteral("状态栏(&S)"), this);
    showStatusBar->setObjectName(IdName(kViewStatusBar));
    showStatusBar->setCheckable(true);
    showStatusBar->setChecked(true);
    connect(showStatusBar, &QAction::toggled, bar, &QStatusBar::setVisible);
    viewMenu->addActions({showToolBar, showStatusBar});
    auto* help = menuBar()->addMenu(QStringLiteral("帮助(&H)"));
    help->addAction(about);
}

void CMainFrame::UpdateIndicators() {
    // State stays 0 when the application is not on X11 or has no display, which blanks all three
    // labels.
    unsigned state = 0;
    if (auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        x11 != nullptr && x11->display() != nullptr) {
        XkbGetIndicatorState(x11->display(), XkbUseCoreKbd, &state);
    }
    // Example: state 5 (bits 0 and 2) shows CAP and SCRL and leaves NUM empty.
    for (int i = 0; i < 3; ++i) {
        indicators_[i]->setText((state & (1u << i)) != 0 ? QString::fromLatin1(kIndicatorTexts[i])
                                                         : QString());
    }
}

void CMainFrame::SetDocumentTitle(const QString& path) {
    // An empty path gives the untitled name. Otherwise only the file name is used, for example
    // "/tmp/a.vx" becomes "a.vx - Vx7000castDemo".
    const QString name = path.isEmpty() ? QStringLiteral("无标题") : QFileInfo(path).fileName();
    setWindowTitle(name + QStringLiteral(" - Vx7000castDemo"));
}

void CMainFrame::FileNew() {
    document_.clear();
    SetDocumentTitle(document_);
    // After the first time, the view's OnInitialUpdate returns at once, so a new document keeps
    // the open card.
    view_->OnInitialUpdate();
}

void CMainFrame::FileOpen() {
    const QString path = CurrentDialogs().openFile(this, QStringLiteral("打开"),
                                                   QStringLiteral("所有文件 (*.*) (*)"), QString());
    // An empty path means the dialog was cancelled.
    if (!path.isEmpty()) {
        OpenDocument(path);
    }
}

void CMainFrame::OpenDocument(const QString& path) {
    // A recent entry whose file has gone is dropped from the list and the menu. The current
    // document, title and profile stay as they were.
    if (!QFileInfo(path).isFile()) {
        recent_.removeAll(path);
        ShowRecent();
        return;
    }
    // The document holds no data: nothing is read.
    document_ = path;
    SetDocumentTitle(path);
    AddRecent(path);
    view_->OnInitialUpdate();
}

void CMainFrame::FileSave() {
    // With no path yet, saving becomes Save As.
    if (document_.isEmpty()) {
        FileSaveAs();
        return;
    }
    // The document has no data, so saving only truncates the existing file to empty when `file` is
    // opened, and closes it as `file` goes out of scope.
    QFile file(document_);
    (void)file.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

void CMainFrame::FileSaveAs() {
    const QString path = CurrentDialogs().saveFile(this, QStringLiteral("另存为"),
                                                   QStringLiteral("所有文件 (*.*) (*)"));
    if (path.isEmpty()) {
        return;
    }
    QFile file(path);
    // The path is adopted only once the file could be created or truncated. A failed open changes
    // nothing.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return;
    }
    document_ = path;
    SetDocumentTitle(path);
    AddRecent(path);
}

void CMainFrame::AddRecent(const QString& path) {
    // Paths are made absolute before de-duplicating, so one file reached by two relative paths
    // appears once. Example: [a,b,c,d] plus c gives [c,a,b,d]; then adding e gives [e,c,a,b].
    const QString absolute = QFileInfo(path).absoluteFilePath();
    recent_.removeAll(absolute);
    recent_.push_front(absolute);
    while (recent_.size() > kRecentFiles) {
        recent_.pop_back();
    }
    auto settings = Profile();
    // All four keys are rewritten, and keys past the list's end are removed, so entries that were
    // dropped do not come back at the next start.
    for (int i = 1; i <= kRecentFiles; ++i) {
        const QString key = QStringLiteral("Recent File List/File%1").arg(i);
        if (i <= recent_.size()) {
            settings.setValue(key, recent_[i - 1]);
        } else {
            settings.remove(key);
        }
    }
    ShowRecent();
}

void CMainFrame::ShowRecent() {
    // deleteLater is used because ShowRecent can run inside a recent action's own triggered
    // handler, through OpenDocument, and that action must not be destroyed while it is emitting.
    for (auto* a : recentActions_) {
        fileMenu_->removeAction(a);
        a->deleteLater();
    }
    recentActions_.clear();
    recentPlaceholder_->setVisible(recent_.isEmpty());
    for (int i = 0; i < recent_.size(); ++i) {
        const QString path = recent_[i];
        // "&1" and the following digits give each entry a keyboard accelerator. The lambda
        // captures `path` by value, so later changes to the list do not alter what the entry
        // opens.
        auto* a = new QAction(QStringLiteral("&%1 %2").arg(i + 1).arg(path), this);
        a->setObjectName(IdName(kFileMru + i));
        connect(a, &QAction::triggered, this, [this, path] { OpenDocument(path); });
        fileMenu_->insertAction(recentPlaceholder_, a);
        recentActions_.push_back(a);
    }
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    event->accept();
}

// ---- application --------------------------------------------------------------------------

CVx7000castDemoApp::~CVx7000castDemoApp() {
    ExitInstance();
}

bool CVx7000castDemoApp::InitInstance() {
    // Start-up runs in order: COM, the message sink, the card count, the card choice, the window.
    // Each flag is set right after its step succeeds, so ExitInstance undoes only what was done.
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(hr)) {
        Message(nullptr, QStringLiteral("COM 初始化失败，程序无法运行。"));
        return false;
    }
    com_ = true;
    QCoreApplication::setOrganizationName(QString::fromUtf8(kProfileCompany));
    QCoreApplication::setApplicationName(kProfileApplication);

    // The SDK's message boxes are shown on the GUI thread; the caller never waits for them.
    os::SetMessageBoxSink([](const std::string& caption, const std::string& text, os::UINT) {
        const QString c = QString::fromUtf8(caption.c_str());
        const QString t = QString::fromUtf8(text.c_str());
        QMetaObject::invokeMethod(
            qApp, [c, t] { CurrentDialogs().message(nullptr, c, t); }, Qt::QueuedConnection);
    });
    sink_ = true;

    unsigned count = 0;
    // A zero return ends start-up without a message of its own.
    if (Tarnel_Vx7kcast_GetTotalCardNumber(&count) == 0) {
        return false;
    }
    cardCount_ = count;
    {
        CSelectCardDlg dialog(count);
        if (dialog.exec() != QDialog::Accepted) {
            return false;
        }
        // With no cards counted, card 0 is used whatever the dialog returned.
        cardNumber_ = count > 0 ? static_cast<unsigned>(dialog.Chosen()) : 0;
    }
    frame_ = new CMainFrame(cardCount_, cardNumber_);
    // The frame is built before the card is opened, so the view's native surfaces exist when
    // OnInitialUpdate hands their windows to the SDK.
    frame_->View()->OnInitialUpdate();
    frame_->show();
    return true;
}

void CVx7000castDemoApp::ExitInstance() {
    // Deleting the frame deletes the view, which closes the card before the sink is cleared and
    // COM is uninitialised.
    delete frame_;
    frame_ = nullptr;
    if (sink_) {
        os::SetMessageBoxSink(nullptr);
        sink_ = false;
    }
    if (com_) {
        CoUninitialize();
        com_ = false;
    }
}

} // namespace demo
