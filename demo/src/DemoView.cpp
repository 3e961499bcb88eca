/*
 * Builds the main view around one open card. BuildControls lays out the playback controls, two
 * native preview surfaces, four level-meter surfaces, the card switches and the register tools,
 * and connects each button and check box straight to a card call. OnInitialUpdate runs only once:
 * it opens the card, starts the watch thread, fills in the card information, hands the surfaces'
 * windows to the SDK, starts the status timer and adds the five pages. Browse queues the chosen
 * programme on the GUI thread, while WatchThread watches the time code, queues the same file again
 * near the end and handles the end-of-file event. Close stops the thread before closing the card.
 */
#include "DemoView.h"

#include "Pages.h"
#include "Support.h"

#include "com/objbase.h"
#include "os/handles.h"
#include "os/sync.h"
#include "os/thread.h"

#include <Vx7000cast.h>

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

#include <X11/Xlib.h>

#include <fcntl.h>
#include <unistd.h>

namespace demo {

namespace {

// The status timer polls the time code and the states every 20 ms.
constexpr int kStatusTimerMs = 20;
constexpr unsigned kAnalysisPercent = 80;
// The watch thread queues the programme again when fewer seconds than this remain.
constexpr unsigned kReloadSeconds = 5;

QString ModelName(unsigned type) {
    switch (type) {
    case 0x7A10:
        return QStringLiteral("Vx7000Analog");
    case 0x7A00:
        return QStringLiteral("Vx7000");
    case 0x7A20:
        return QStringLiteral("Vx7000Pro");
    case 0x7A30:
        return QStringLiteral("Vx7030");
    case 0x7A40:
        return QStringLiteral("Vx7040");
    default:
        return QString();
    }
}

// Bytes 2, 1 and 0 give the three parts, and the top byte is ignored. Example: 0x00010203 becomes
// "1.2.3".
QString VersionText(unsigned v) {
    return QString::asprintf("%d.%d.%d", (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}

// The packed form holds hours, minutes and seconds in the top three bytes and a frame count in the
// low byte, which is dropped here. Example: 0x01020304 gives 3600 + 120 + 3 = 3723.
unsigned Seconds(std::uint32_t packed) {
    return ((packed >> 24) & 0xFF) * 3600 + ((packed >> 16) & 0xFF) * 60 + ((packed >> 8) & 0xFF);
}

// Only direct children are searched, so this matches widgets created with the view as their
// parent. A widget of the same name deeper down, for example inside a page, is not found. A
// missing id returns null.
template <typename T> T* Own(QWidget* view, int id) {
    return view->findChild<T*>(IdName(id), Qt::FindDirectChildrenOnly);
}

} // namespace

// True when the position is at or past the length, either as raw values (hours are the high byte,
// so raw order is time order) or in whole seconds. Otherwise it is true when fewer than 5 seconds
// remain.
bool ProgrammeNearEnd(std::uint32_t length, std::uint32_t position) {
    const unsigned total = Seconds(length);
    const unsigned at = Seconds(position);
    if (length <= position || total <= at) {
        return true;
    }
    // Frames are under a second: exactly 5 seconds apart is under 5 seconds when the position's
    // frame is past the length's.
    const unsigned left = total - at;
    // Example: length 0:01:00 frame 10 and position 0:00:55 frame 12 leave 5 seconds, and 12 > 10
    // makes this true; with position frame 8 it is false.
    return left < kReloadSeconds || (left == kReloadSeconds && (position & 0xFF) > (length & 0xFF));
}

// The widget gets its own native window that the SDK draws into. The paint attributes keep Qt from
// painting over that output, and the size is fixed because the SDK is told the size only once.
NativeSurface::NativeSurface(QWidget* parent, int id, int width, int height) : QWidget(parent) {
    setObjectName(IdName(id));
    setAttribute(Qt::WA_NativeWindow);
    setAttribute(Qt::WA_PaintOnScreen);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    setFixedSize(width, height);
}

// winId() creates the native window if it does not exist yet, so the id can go to the SDK before
// the view is shown. The background is set again on every call.
std::uintptr_t NativeSurface::Window() {
    const auto window = static_cast<std::uintptr_t>(winId());
    // Qt gives its windows no background, so the X server would leave whatever last covered a
    // part the SDK does not draw (a preview that is off, the columns right of a picture). A
    // black background is what the server fills such parts with when they are exposed.
    if (auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        x11 != nullptr && x11->display() != nullptr) {
        Display* display = x11->display();
        XSetWindowBackground(display, window, BlackPixel(display, DefaultScreen(display)));
        XFlush(display);
    }
    return window;
}

CVx7000castDemoView::CVx7000castDemoView(unsigned cardCount, unsigned cardNumber, QWidget* parent)
    : QWidget(parent), cardCount_(cardCount), card_(cardNumber) {
    BuildControls();
}

CVx7000castDemoView::~CVx7000castDemoView() {
    Close();
}

void CVx7000castDemoView::BuildControls() {
    // Playback controls, previews and card tools side by side; the pages below them.
    auto* outer = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    outer->addLayout(top);
    auto* left = new QGridLayout;
    auto* middle = new QGridLayout;
    auto* right = new QGridLayout;
    top->addLayout(left, 1);
    top->addLayout(middle, 0);
    top->addLayout(right, 0);

    // Left: the programme file and its playback; the tab control below.
    int row = 0;
    left->addWidget(new QLabel(QStringLiteral("文件名："), this), row, 0);
    // Controls carry numeric ids as object names, so the handlers, OnInitialUpdate and StatusTimer
    // find them again with Own.
    left->addWidget(MakeEdit(this, 1000), row, 1, 1, 3);
    left->addWidget(MakeButton(this, 1001, QStringLiteral("浏览")), row++, 4);
    left->addWidget(MakeCheck(this, 1079, QStringLiteral("分析文件")), row, 0, 1, 2);
    left->addWidget(MakeCheck(this, 1080, QStringLiteral("第一帧暂停")), row, 2, 1, 2);
    left->addWidget(MakeCheck(this, 1084, QStringLiteral("自动切换")), row++, 4);
    // The play button is kept as a pointer because SetPlayCaption changes its text from both
    // threads' paths.
    play_ = MakeButton(this, 1002, QStringLiteral("播放"));
    left->addWidget(play_, row, 0);
    left->addWidget(MakeButton(this, 1003, QStringLiteral("停止")), row, 1);
    left->addWidget(MakeButton(this, 1004, QStringLiteral("切换")), row, 2);
    auto* rate = MakeEdit(this, 1018);
    rate->setMaximumWidth(80);
    left->addWidget(rate, row, 3);
    left->addWidget(MakeButton(this, 1017, QStringLiteral("设置速率")), row++, 4);
    left->addWidget(new QLabel(QStringLiteral("时码："), this), row, 0);
    auto* timeCode = MakeEdit(this, 1007);
    timeCode->setReadOnly(true);
    left->addWidget(timeCode, row, 1, 1, 2);
    left->addWidget(new QLabel(QStringLiteral("Source Status:"), this), row, 3);
    left->addWidget(MakeStatic(this, 1021, QStringLiteral("UnLock")), row++, 4);
    left->addWidget(new QLabel(QStringLiteral("在播状态："), this), row, 0);
    left->addWidget(MakeStatic(this, 1058, QStringLiteral("空")), row, 1);
    left->addWidget(new QLabel(QStringLiteral("待播状态："), this), row, 2);
    left->addWidget(MakeStatic(this, 1065, QStringLiteral("空")), row++, 3);
    // The tab control stays empty until OnInitialUpdate adds the pages.
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(IdName(1008));
    left->setRowStretch(row, 1);
    tabs_->setMinimumHeight(260);
    outer->addWidget(tabs_, 1);

    // Middle: the two previews with their level meters.
    outputPreview_ = new NativeSurface(this, 1005, 300, 225);
    inputPreview_ = new NativeSurface(this, 1006, 300, 225);
    const int meterIds[] = {1098, 1099, 1100, 1101};
    for (int i = 0; i < 4; ++i) {
        meters_[i] = new NativeSurface(this, meterIds[i], 12, 225);
    }
    middle->addWidget(outputPreview_, 0, 0, 1, 2);
    middle->addWidget(meters_[0], 0, 2);
    middle->addWidget(meters_[1], 0, 3);
    middle->addWidget(MakeCheck(this, 1077, QStringLiteral("输出视频预览")), 1, 0);
    middle->addWidget(MakeCheck(this, 1097, QStringLiteral("音量显示")), 1, 1);
    middle->addWidget(new QLabel(QStringLiteral("左声道"), this), 1, 2);
    middle->addWidget(new QLabel(QStringLiteral("右声道"), this), 1, 3);
    middle->addWidget(inputPreview_, 2, 0, 1, 2);
    middle->addWidget(meters_[2], 2, 2);
    middle->addWidget(meters_[3], 2, 3);
    middle->addWidget(MakeCheck(this, 1078, QStringLiteral("输入视频预览")), 3, 0);
    middle->addWidget(MakeCheck(this, 1124, QStringLiteral("音量显示")), 3, 1);
    middle->addWidget(new QLabel(QStringLiteral("左声道"), this), 3, 2);
    middle->addWidget(new QLabel(QStringLiteral("右声道"), this), 3, 3);
    middle->setRowStretch(4, 1);

    // Right: output switches, log, card information, register tools.
    row = 0;
    right->addWidget(MakeCheck(this, 1114, QStringLiteral("安全框显示")), row++, 0, 1, 2);
    right->addWidget(MakeCheck(this, 1081, QStringLiteral("板卡输出使能")), row++, 0, 1, 2);
    right->addWidget(MakeCheck(this, 1082, QStringLiteral("DVD字幕使能")), row++, 0, 1, 2);
    right->addWidget(MakeCheck(this, 1083, QStringLiteral("日志输出使能")), row++, 0, 1, 2);
    auto* logPath = MakeEdit(this, 1023);
    logPath->setMaximumWidth(120);
    right->addWidget(logPath, row, 0);
    right->addWidget(MakeButton(this, 1027, QStringLiteral("日志文件路径")), row++, 1);
    const std::pair<int, const char*> info[] = {
        {1011, "板卡序列号:"}, {1012, "板卡型号:"}, {1015, "FPGA版本:"}, {1016, "板卡版本:"}};
    for (const auto& [id, label] : info) {
        right->addWidget(new QLabel(QString::fromUtf8(label), this), row, 0);
        auto* edit = MakeEdit(this, id);
        edit->setEnabled(false);
        edit->setMaximumWidth(120);
        right->addWidget(edit, row++, 1);
    }
    // These edits form two rows: type and register on the first, value and result on the second,
    // which is the order RegisterTest reads and fills them.
    for (int id : {1028, 1029, 1030, 1031}) {
        auto* edit = MakeEdit(this, id);
        edit->setMaximumWidth(120);
        right->addWidget(edit, row, id == 1028 || id == 1030 ? 0 : 1);
        if (id == 1029 || id == 1031) {
            ++row;
        }
    }
    right->addWidget(MakeButton(this, 1019, QStringLiteral("Test")), row, 0);
    right->addWidget(MakeButton(this, 1062, QStringLiteral("ResetCard")), row++, 1);
    auto* dump = MakeButton(this, 1013, QStringLiteral("ReadData"));
    auto* chip = MakeEdit(this, 1014);
    // The ReadData button and the chip edit are laid out but hidden. RegisterDump is connected to
    // the button below.
    dump->hide();
    chip->hide();
    right->addWidget(dump, row, 0);
    right->addWidget(chip, row++, 1);
    right->addWidget(MakeButton(this, 2, QStringLiteral("恢复缺省配置")), row++, 0, 1, 2);
    right->setRowStretch(row, 1);

    // Handlers.
    auto check = [this](int id, auto handler) {
        connect(Own<QCheckBox>(this, id), &QCheckBox::clicked, this, handler);
    };
    auto button = [this](int id, auto handler) {
        connect(Own<QPushButton>(this, id), &QPushButton::clicked, this, handler);
    };
    button(1001, [this] { Browse(); });
    check(1079, [this](bool on) { analyse_ = on; });
    check(1080, [this](bool on) {
        firstFramePause_ = on;
        if (on) {
            Tarnel_Vx7kcast_MediaEnableFirstFramePause(card_);
        } else {
            Tarnel_Vx7kcast_MediaDisableFirstFramePause(card_);
        }
    });
    check(1084, [this](bool on) {
        autoSwitch_ = on;
        if (on) {
            Tarnel_Vx7kcast_MediaEnableAutoSwitch(card_);
        } else {
            Tarnel_Vx7kcast_MediaDisableAutoSwitch(card_);
        }
    });
    button(1002, [this] {
        // Starting enables file playback and then plays; pausing only pauses and leaves playback
        // enabled.
        const bool now = !playing_;
        playing_ = now;
        SetPlayCaption(now);
        if (now) {
            Tarnel_Vx7kcast_EnableMediaFilePlayback(card_);
            Tarnel_Vx7kcast_MediaPlay(card_);
        } else {
            Tarnel_Vx7kcast_MediaPause(card_);
        }
    });
    button(1003, [this] {
        playing_ = false;
        SetPlayCaption(false);
        Tarnel_Vx7kcast_MediaStop(card_);
        Tarnel_Vx7kcast_DisableMediaFilePlayback(card_);
    });
    // After a switch the button shows play when first-frame pause holds the new programme.
    // loadNext_ lets the watch thread queue the file again near its end.
    button(1004, [this] {
        playing_ = !firstFramePause_;
        SetPlayCaption(playing_);
        Tarnel_Vx7kcast_EnableMediaFilePlayback(card_);
        Tarnel_Vx7kcast_MediaSwitch(card_);
        loadNext_ = true;
    });
    button(1017, [this] { SetRate(); });
    button(2, [this] { Tarnel_Vx7kcast_RestoreDefault(card_); });
    check(1077, [this](bool on) {
        if (on) {
            Tarnel_Vx7kcast_EnableVideoPreviewWindow(0, card_);
        } else {
            Tarnel_Vx7kcast_DisableVideoPreviewWindow(0, card_);
        }
    });
    check(1078, [this](bool on) {
        if (on) {
            Tarnel_Vx7kcast_EnableVideoPreviewWindow(1, card_);
        } else {
            Tarnel_Vx7kcast_DisableVideoPreviewWindow(1, card_);
        }
    });
    // Checked hands mode 5 with no window. Unchecked gives the meter surfaces back with the same
    // modes OnInitialUpdate sets, and input meters 1124 work the same way.
    check(1097, [this](bool on) {
        if (on) {
            Tarnel_Vx7kcast_MediaSetVolumnShowBarMode(1, 5, 0, card_);
            Tarnel_Vx7kcast_MediaSetVolumnShowBarMode(2, 5, 0, card_);
        } else {
            Tarnel_Vx7kcast_MediaSetVolumnShowBarMode(1, 1, meters_[0]->Window(), card_);
            Tarnel_Vx7kcast_MediaSetVolumnShowBarMode(2, 1, meters_[1]->Window(), card_);
        }
    });
    check(1124, [this](bool on) {
        if (on) {
            Tarnel_Vx7kcast_CapturedStreamSetVolumnShowBarMode(1, 5, 0, card_);
            Tarnel_Vx7kcast_CapturedStreamSetVolumnShowBarMode(2, 5, 0, card_);
        } else {
            Tarnel_Vx7kcast_CapturedStreamSetVolumnShowBarMode(1, 2, meters_[2]->Window(), card_);
            Tarnel_Vx7kcast_CapturedStreamSetVolumnShowBarMode(2, 2, meters_[3]->Window(), card_);
        }
    });
    check(1114, [this](bool on) {
        if (on) {
            Tarnel_Vx7kcast_EnableShowSafeMargins(card_);
        } else {
            Tarnel_Vx7kcast_DisableShowSafeMargins(card_);
        }
    });
    check(1081, [this](bool on) {
        if (on) {
            Tarnel_Vx7kcast_SetPlayBackWriteCardEnable(card_);
        } else {
            Tarnel_Vx7kcast_SetPlayBackWriteCardDisable(card_);
        }
    });
    check(1082, [this](bool on) { Tarnel_Vx7kcast_MediaSetDVDSubEnable(on ? 1 : 0, card_); });
    check(1083, [this](bool on) { Tarnel_Vx7kcast_SetWriteFlag(on ? 1 : 0, card_); });
    button(1027, [this] {
        Tarnel_Vx7kcast_SetWriteLogFileName(Narrow(Own<QLineEdit>(this, 1023)->text()).c_str(),
                                            card_);
    });
    button(1019, [this] { RegisterTest(); });
    button(1013, [this] { RegisterDump(); });
}

void CVx7000castDemoView::OnInitialUpdate() {
    // A new or opened document shows the same view again: the card stays open and the one
    // watch thread keeps running.
    if (initialised_) {
        return;
    }
    initialised_ = true;
    // window() is the frame once the view is its central widget, so the frame is fitted to the
    // controls. A view without a parent window skips this.
    if (auto* frame = window(); frame != this) {
        frame->adjustSize();
    }
    playing_ = false;
    // Matches check box 1084, which is ticked at the end of this method.
    autoSwitch_ = true;
    firstFramePause_ = false;
    loadNext_ = true;
    length_ = 0;
    position_ = 0;

    const unsigned mode = cardCount_ > 0 ? 1u : 0x8001u;
    // On failure, exit is queued so it takes effect once the event loop runs. initialised_ stays
    // true, so later calls return at once, and Close stops after the timer check because cardOpen_
    // is false.
    if (Tarnel_Vx7kcast_OpenCard(mode, card_) == 0) {
        Message(this, QStringLiteral("Card open failed!"));
        QMetaObject::invokeMethod(
            qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
        return;
    }
    cardOpen_ = true;

    // Created unset with manual reset: once Close sets it, every wait in WatchThread, including
    // each stopped(0), sees it. If creation fails, setup ends here with the card open but no
    // thread, information, previews, timer or pages.
    stopEvent_ = os::CreateEventA(nullptr, os::TRUE, os::FALSE, nullptr);
    if (stopEvent_ == nullptr) {
        return;
    }
    // The name carries the card number, so two cards' events do not share one name.
    const std::string eventName =
        QString::asprintf("TarnelVx7000castEndOfFilePlaybackEvent%d", card_).toStdString();
    Tarnel_Vx7kcast_InitialEndOfFilePlaybackEvent(eventName.c_str(), &endOfFileEvent_, card_);
    // The thread starts only after both events exist, because it waits on them.
    watch_ = std::thread([this] { WatchThread(); });

    unsigned value = 0;
    Tarnel_Vx7kcast_GetCardTypeNumber(&value, card_);
    Own<QLineEdit>(this, 1012)->setText(ModelName(value));
    // Each value is reset before its read, so a failed read shows zero instead of the previous
    // field's value.
    value = 0;
    Tarnel_Vx7kcast_GetSerialNumber(&value, card_);
    Own<QLineEdit>(this, 1011)->setText(QString::asprintf("%.8x", value));
    value = 0;
    Tarnel_Vx7kcast_GetFPGAVersion(&value, card_);
    Own<QLineEdit>(this, 1015)->setText(VersionText(value));
    value = 0;
    Tarnel_Vx7kcast_GetBoardVersion(&value, card_);
    Own<QLineEdit>(this, 1016)->setText(VersionText(value));

    auto size = [](NativeSurface* s) {
        return std::pair<unsigned, unsigned>(static_cast<unsigned>(s->width() - 2),
                                             static_cast<unsigned>(s->height()));
    };
    auto [w0, h0] = size(outputPreview_);
    Tarnel_Vx7kcast_VideoPreviewWindowSet(0, outputPreview_->Window(), 0, 0, w0, h0, card_);
    // setChecked does not emit clicked, so the output preview is enabled explicitly. The input
    // preview gets its window but stays off, as its unchecked box shows.
    Own<QCheckBox>(this, 1077)->setChecked(true);
    Tarnel_Vx7kcast_EnableVideoPreviewWindow(0, card_);
    auto [w1, h1] = size(inputPreview_);
    Tarnel_Vx7kcast_VideoPreviewWindowSet(1, inputPreview_->Window(), 0, 0, w1, h1, card_);
    Own<QCheckBox>(this, 1097)->setChecked(false);

    Tarnel_Vx7kcast_MediaSetVolumnShowBarMode(1, 1, meters_[0]->Window(), card_);
    Tarnel_Vx7kcast_MediaSetVolumnShowBarMode(2, 1, meters_[1]->Window(), card_);
    Tarnel_Vx7kcast_CapturedStreamSetVolumnShowBarMode(1, 2, meters_[2]->Window(), card_);
    Tarnel_Vx7kcast_CapturedStreamSetVolumnShowBarMode(2, 2, meters_[3]->Window(), card_);
    Tarnel_Vx7kcast_CapturedStreamSetDelayTime(5, 0, card_);

    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, [this] { StatusTimer(); });
    timer_->start(kStatusTimerMs);

    Own<QLineEdit>(this, 1018)->setText(QStringLiteral("1"));
    analyse_ = true;
    // analyse_ is set by hand to match 1079. Ticking 1081, 1082, 1083 and 1084 makes no card call,
    // because clicked does not fire.
    for (int id : {1079, 1081, 1082}) {
        Own<QCheckBox>(this, id)->setChecked(true);
    }

    // Each page receives the card number before Init, which reads settings from that card.
    system_ = new CSystemDlg;
    system_->SetCardNumber(card_);
    system_->Init();
    audio_ = new CAudioDlg;
    audio_->SetCardNumber(card_);
    audio_->Init();
    capture_ = new CCaptureDlg;
    capture_->SetCardNumber(card_);
    capture_->Init();
    onAir_ = new CCurVideoDlg;
    onAir_->SetCardNumber(card_);
    onAir_->Init();
    standby_ = new CNextVideoDlg;
    standby_->SetCardNumber(card_);
    standby_->Init();
    // Each page scrolls inside the tab control, so the window fits a small screen.
    auto scrolled = [](QWidget* page) {
        auto* area = new QScrollArea;
        area->setWidgetResizable(true);
        area->setFrameShape(QFrame::NoFrame);
        area->setWidget(page);
        return area;
    };
    tabs_->addTab(scrolled(system_), QStringLiteral("系统设置"));
    tabs_->addTab(scrolled(audio_), QStringLiteral("音频设置"));
    tabs_->addTab(scrolled(onAir_), QStringLiteral("在播文件"));
    tabs_->addTab(scrolled(standby_), QStringLiteral("待播文件"));
    tabs_->addTab(scrolled(capture_), QStringLiteral("采集设置"));
    tabs_->setCurrentIndex(0);
    // A page that closed itself (Enter on the audio page) shows again when its tab is chosen.
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        if (auto* area = qobject_cast<QScrollArea*>(tabs_->widget(index))) {
            area->widget()->show();
        }
    });

    Own<QCheckBox>(this, 1083)->setChecked(true);
    Own<QCheckBox>(this, 1084)->setChecked(true);
}

void CVx7000castDemoView::SetPlayCaption(bool playing) {
    play_->setText(playing ? QStringLiteral("暂停") : QStringLiteral("播放"));
}

bool CVx7000castDemoView::Analyse(const std::string& name) {
    // The analysis is tried twice, with error and info reset each time. Only a second failure
    // returns false, and then no demultiplexer is set for the next programme.
    MediaFileInformation info{};
    unsigned error = 0;
    Tarnel_Vx7kcast_GetAnalyzedMediaFileInformation(name.c_str(), kAnalysisPercent, &error, &info,
                                                    card_);
    if (error != 0) {
        error = 0;
        info = {};
        Tarnel_Vx7kcast_GetAnalyzedMediaFileInformation(name.c_str(), kAnalysisPercent, &error,
                                                        &info, card_);
        if (error != 0) {
            return false;
        }
    }
    Tarnel_Vx7kcast_MediaNextSetDemultiplexerNumber(static_cast<unsigned>(info.nDemultiplexer),
                                                    card_);
    return true;
}

void CVx7000castDemoView::Browse() {
    const QString chosen = CurrentDialogs().openFile(
        this, QStringLiteral("播放节目"),
        QStringLiteral("Media Files (*.dat *.mpg *.vob *.m2p *.ts *.m2t *.pes *.m2v *.m1v *.m2a "
                       "*.mpv *.rm *.rmvb *.avi *.asf *.wmv *.mp3 *.wav);;All Files(*.*) (*)"),
        QString());
    if (chosen.isEmpty()) {
        return;
    }
    const std::string name = Narrow(chosen);
    {
        // The watch thread reads fileName_ under the same mutex.
        std::lock_guard lock(nameMutex_);
        fileName_ = name;
    }
    Own<QLineEdit>(this, 1000)->setText(chosen);

    // The analysis and the open read the file: a busy cursor meanwhile.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    bool ok = true;
    QString failure;
    // The steps stop at the first failure, whose text is shown after the cursor is restored. The
    // edit already shows the chosen file even when it failed.
    if (analyse_ && !Analyse(name)) {
        ok = false;
        failure = QStringLiteral("素材文件存在问题，请重新转码！");
    }
    if (ok && Tarnel_Vx7kcast_MediaNextOpen(name.c_str(), card_) == 0) {
        ok = false;
        failure = QStringLiteral("打开文件失败！");
    }
    if (ok) {
        if (firstFramePause_) {
            Tarnel_Vx7kcast_MediaNextSeek(1, 0, card_);
        }
        MediaFileInformation info{};
        Tarnel_Vx7kcast_MediaNextGetFileInformation(&info, card_);
        // A non-zero length_ is what lets the watch thread begin its near-end check for this
        // programme.
        length_ = info.ulTotalTime;
    }
    QApplication::restoreOverrideCursor();
    if (!ok) {
        Message(this, failure);
    }
}

void CVx7000castDemoView::SetRate() {
    // Every rate goes to the SDK, unreadable text as 0: the SDK judges the rate (a refusal is
    // its result and its log line), as it does for any host.
    double rate = 0;
    ReadFraction(Own<QLineEdit>(this, 1018), &rate);
    Tarnel_Vx7kcast_MediaSetRate(rate, card_);
}

void CVx7000castDemoView::RegisterTest() {
    stDebugCommand command{};
    command.uiType = ReadHex(Own<QLineEdit>(this, 1028));
    command.uiRegister = ReadHex(Own<QLineEdit>(this, 1029));
    command.uiValue = ReadHex(Own<QLineEdit>(this, 1030));
    command.uiResult = 0;
    Tarnel_Vx7kcast_Test(&command, 4, card_);
    // The card writes its answer into uiResult, which is shown in hex.
    Own<QLineEdit>(this, 1031)->setText(QString::asprintf("%x", command.uiResult));
}

void CVx7000castDemoView::RegisterDump() {
    const unsigned chip = ReadHex(Own<QLineEdit>(this, 1014));
    // Only these three chip values pick a dump file. Any other value does nothing.
    const char* file = chip == 0x91   ? "adv7343.txt"
                       : chip == 0x80 ? "adv7180_64pin.txt"
                       : chip == 0x81 ? "adv7180_40pin.txt"
                                      : nullptr;
    if (file == nullptr) {
        return;
    }
    // Dumps go to the user's own state folder, readable by the user only.
    const std::string folder = StateFolder();
    if (folder.empty()) {
        return;
    }
    const std::string path = folder + "/" + file;
    // The 0600 mode applies only when the file is created. O_APPEND adds each dump after earlier
    // ones.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    // After fdopen succeeds, fclose closes the descriptor too; only a failed fdopen needs ::close.
    std::FILE* out = ::fdopen(fd, "a");
    if (out == nullptr) {
        ::close(fd);
        return;
    }
    // Registers 0 to 254 are read one command at a time, each answer written as a hex pair.
    for (unsigned reg = 0; reg < 255; ++reg) {
        stDebugCommand command{chip, reg, 0, 0};
        Tarnel_Vx7kcast_Test(&command, 4, card_);
        std::fprintf(out, " 0x%x   0x%x  \n ", reg, command.uiResult);
    }
    std::fclose(out);
}

void CVx7000castDemoView::StatusTimer() {
    unsigned timeCode = 0;
    // Every field changes only when its read returns non-zero, so a failed read keeps the last
    // text shown.
    if (Tarnel_Vx7kcast_MediaGetTimeCode(&timeCode, card_) != 0) {
        Own<QLineEdit>(this, 1007)->setText(TimeCodeText(timeCode));
    }
    unsigned onAir = 0;
    unsigned standby = 0;
    const bool onAirRead = Tarnel_Vx7kcast_MediaGetStatus(&onAir, card_) != 0;
    const bool standbyRead = Tarnel_Vx7kcast_MediaNextGetStatus(&standby, card_) != 0;
    // Codes 1 to 3 get their own text; any other code shows the empty state.
    if (onAirRead) {
        Own<QLabel>(this, 1058)
            ->setText(onAir == 1   ? QStringLiteral("暂停")
                      : onAir == 2 ? QStringLiteral("播放")
                      : onAir == 3 ? QStringLiteral("停止")
                                   : QStringLiteral("空"));
    }
    if (standbyRead) {
        Own<QLabel>(this, 1065)
            ->setText(standby == 1 ? QStringLiteral("打开") : QStringLiteral("空"));
    }
    unsigned status = 0;
    if (Tarnel_Vx7kcast_GetVideoInputStatus(&status, card_, 0) != 0) {
        Own<QLabel>(this, 1021)
            ->setText(status == 1 ? QStringLiteral("Locked") : QStringLiteral("UnLocked"));
    }
}

void CVx7000castDemoView::WatchThread() {
    // The thread makes the SDK build graphs (analysis, standby open), which needs COM here.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // stopped(1) also serves as the loop's 1 ms pause, so while nothing is near its end the time
    // code is read about every 2 ms.
    auto stopped = [this](os::DWORD ms) {
        return os::WaitForSingleObject(stopEvent_, ms) == os::WAIT_OBJECT_0;
    };
    while (!stopped(0)) {
        if (stopped(1)) {
            break;
        }
        unsigned position = 0;
        Tarnel_Vx7kcast_MediaGetTimeCode(&position, card_);
        // position_ and length_ are read and written by both this thread and the GUI thread.
        position_ = position;
        const std::uint32_t length = length_;
        // length 0 means no programme has been queued yet.
        if (length == 0 || !ProgrammeNearEnd(length, position)) {
            if (stopped(1)) {
                break;
            }
            continue;
        }
        std::string name;
        {
            std::lock_guard lock(nameMutex_);
            name = fileName_;
        }
        // loadNext_ is cleared after queuing, so the file is queued once per programme until a
        // switch or an end of file sets it again. A failed analysis only reports through the GUI
        // thread, and the open is still tried.
        if (!name.empty() && loadNext_) {
            if (analyse_ && !Analyse(name)) {
                QMetaObject::invokeMethod(
                    this,
                    [this] { Message(this, QStringLiteral("素材文件存在问题，请重新转码！")); },
                    Qt::QueuedConnection);
            }
            Tarnel_Vx7kcast_MediaNextOpen(name.c_str(), card_);
            MediaFileInformation info{};
            Tarnel_Vx7kcast_MediaNextGetFileInformation(&info, card_);
            length_ = info.ulTotalTime;
            loadNext_ = false;
        }
        os::DWORD woke = os::WAIT_FAILED;
        if (endOfFileEvent_ != nullptr) {
            os::HANDLE handles[2] = {endOfFileEvent_, stopEvent_};
            // The end-of-file event is first in the array, so WAIT_OBJECT_0 means end of file and
            // not stop.
            woke = os::WaitForMultipleObjects(2, handles, os::FALSE, os::INFINITE);
        } else {
            // Without the SDK's event no end of file is ever told: wait for the stop alone.
            woke = os::WaitForSingleObject(stopEvent_, os::INFINITE);
        }
        if (stopped(0)) {
            break;
        }
        if (woke != os::WAIT_OBJECT_0 || endOfFileEvent_ == nullptr) {
            continue;
        }
        // With auto switch on, the switch is left to the SDK; otherwise the thread makes it here.
        if (!autoSwitch_) {
            Tarnel_Vx7kcast_MediaSwitch(card_);
        }
        loadNext_ = true;
        // The caption is changed through a queued call because widgets may be touched only on the
        // GUI thread.
        if (firstFramePause_) {
            playing_ = false;
            QMetaObject::invokeMethod(
                this, [this] { SetPlayCaption(playing_); }, Qt::QueuedConnection);
        }
    }
    // S_FALSE (COM already initialised on this thread) also needs a matching CoUninitialize; a
    // failed initialisation does not.
    if (com == S_OK || com == S_FALSE) {
        CoUninitialize();
    }
}

void CVx7000castDemoView::keyPressEvent(QKeyEvent* event) {
    // Escape is the form's cancel command: the restore-default button.
    if (event->key() == Qt::Key_Escape) {
        // Escape does not reach QWidget, so it does not propagate to the frame. All other keys do.
        Tarnel_Vx7kcast_RestoreDefault(card_);
        return;
    }
    QWidget::keyPressEvent(event);
}

void CVx7000castDemoView::Close() {
    // The initialised_ guard makes a second call, such as the destructor's after an explicit
    // Close, do nothing.
    if (!initialised_) {
        return;
    }
    initialised_ = false;
    // A running recording is finished before the card goes, so its file is complete.
    if (capture_ != nullptr) {
        // The status timer stops before the card closes, so no poll runs against a closed card.
        capture_->StopRecording();
    }
    if (timer_ != nullptr) {
        timer_->stop();
    }
    if (!cardOpen_) {
        return;
    }
    os::Sleep(100);
    // The end-of-file event is set too, so a thread blocked in either wait wakes and then sees the
    // stop event.
    if (stopEvent_ != nullptr) {
        os::SetEvent(stopEvent_);
    }
    if (endOfFileEvent_ != nullptr) {
        os::SetEvent(endOfFileEvent_);
    }
    // The thread is joined before any handle is closed, so it never waits on a closed handle, and
    // the card is closed last.
    if (watch_.joinable()) {
        watch_.join();
    }
    if (stopEvent_ != nullptr) {
        os::CloseHandle(stopEvent_);
        stopEvent_ = nullptr;
    }
    if (endOfFileEvent_ != nullptr) {
        Tarnel_Vx7kcast_CloseEndOfFilePlaybackEvent(endOfFileEvent_, card_);
        endOfFileEvent_ = nullptr;
    }
    Tarnel_Vx7kcast_CloseCard(card_);
    cardOpen_ = false;
}

} // namespace demo
