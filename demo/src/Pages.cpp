/*
 * Builds the setting pages that sit beside the main view's previews: system inputs and relays,
 * audio, capture and recording, the on-air file and the standby file. Each page lays out its
 * controls with Grid, tags each control with a numeric id and finds it again by that id through
 * Child. Constructors only build and wire controls, while Init fills lists and defaults and reads
 * current settings back from the card. Controls call the Tarnel_Vx7kcast functions directly with
 * the page's card_ as read when they fire. The capture, on-air and standby pages poll the card on
 * a timer started at the end of Init, and DvdList rebuilds the DVD stream lists only when a stream
 * count changes.
 */
#include "Pages.h"

#include "Support.h"
#include "TgaImage.h"

#include <QAbstractSlider>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>

#include <functional>
#include <vector>

namespace demo {

namespace {

// Poll period of the capture, on-air and standby pages: each starts its timer with it at the end
// of Init, so the recording length and file information refresh about 50 times a second.
constexpr int kPageTimerMs = 20;
// Numbers are short: the pages' edits stay narrow so that the widest page fits beside the
// previews.
constexpr int kEditWidth = 70;

// One labelled control per cell pair of a grid, row by row.
class Grid {
public:
    // Either constructor creates the layout on its owner, so each widget or group box gets at most
    // one Grid. columns counts label-and-control pairs, and the layout gets twice as many grid
    // columns.
    Grid(QWidget* owner, int columns) : layout_(new QGridLayout(owner)), columns_(columns) {}
    Grid(QGroupBox* box, int columns) : layout_(new QGridLayout(box)), columns_(columns) {}

    // Puts the label in the even column and the control in the odd column of the current pair,
    // then moves on; with columns 4, the fifth Add lands in row 1, columns 0 and 1. An empty label
    // leaves its cell blank. Only line edits are narrowed, so a caller can widen one afterwards,
    // as the capture page does with its path edit.
    template <typename W> W* Add(const QString& label, W* widget) {
        if (auto* edit = qobject_cast<QLineEdit*>(widget); edit != nullptr) {
            edit->setMaximumWidth(kEditWidth);
        }
        if (!label.isEmpty()) {
            layout_->addWidget(new QLabel(label, layout_->parentWidget()), row_, column_ * 2);
        }
        layout_->addWidget(widget, row_, column_ * 2 + 1);
        Next();
        return widget;
    }
    // Gives one widget the cells of several pairs, two grid columns each, and advances once per
    // pair; the on-air page calls it right after NewRow with 4, so the phase group fills a whole
    // row of a four-pair grid.
    void Span(QWidget* widget, int cells = 1) {
        layout_->addWidget(widget, row_, column_ * 2, 1, cells * 2);
        for (int i = 0; i < cells; ++i) {
            Next();
        }
    }
    // Starts a new row only when the current one is partly used, so two NewRow calls in a row, or
    // one right after a row wrapped, leave no empty row.
    void NewRow() {
        if (column_ != 0) {
            column_ = 0;
            ++row_;
        }
    }
    QGridLayout* layout() { return layout_; }

private:
    // Advances one pair and wraps to column 0 of the next row after the last pair.
    void Next() {
        if (++column_ >= columns_) {
            column_ = 0;
            ++row_;
        }
    }
    QGridLayout* layout_;
    int columns_;
    int row_ = 0;
    int column_ = 0;
};

// Finds a descendant of the page whose object name is IdName(id) and whose type is T, searching
// recursively. It returns null when none matches, so callers that dereference the result rely on
// the id having been given to a control of that type.
template <typename T> T* Child(QWidget* page, int id) {
    return page->findChild<T*>(IdName(id));
}

QLineEdit* Edit(QWidget* page, int id) {
    return Child<QLineEdit>(page, id);
}

// Writes to whichever control carries the id, trying a label first and a line edit second, and
// does nothing when neither exists.
void SetText(QWidget* page, int id, const QString& text) {
    if (auto* label = Child<QLabel>(page, id)) {
        label->setText(text);
    } else if (auto* edit = Child<QLineEdit>(page, id)) {
        edit->setText(text);
    }
}

// Appends each text with its value as item data. Handlers later send currentData, so the order
// shown and the value sent are independent; in the audio page's output mode list the first item
// carries 2.
void AddEntries(QComboBox* list, const std::vector<std::pair<QString, int>>& entries) {
    for (const auto& [text, value] : entries) {
        list->addItem(text, value);
    }
}

// Wires every action of a bar to `handle`, the release of a dragged thumb as an action that
// moves nothing: the arrows and page areas step the position, a thumb drag or a jump to an end
// leaves it, and each of them sends the position.
void OnScroll(QScrollBar* bar, std::function<void(QScrollBar*, int)> handle) {
    // With tracking off, dragging the thumb does not change the value until release, so the card
    // gets no stream of settings while the thumb moves.
    bar->setTracking(false);
    // actionTriggered carries the action code that ScrollPosition turns into a step. The bar
    // itself is the context object, so the connection ends when the bar is destroyed.
    QObject::connect(bar, &QAbstractSlider::actionTriggered, bar,
                     [bar, handle](int action) { handle(bar, action); });
    // A release is passed as SliderNoAction, which ScrollPosition leaves unchanged, so the handler
    // resends the bar's current value.
    QObject::connect(bar, &QAbstractSlider::sliderReleased, bar,
                     [bar, handle] { handle(bar, QAbstractSlider::SliderNoAction); });
}

// Sets a bar to `position` after an action: the bar shows it (within its range) and the label
// the value sent.
void ShowBar(QScrollBar* bar, int position, QLabel* label, const char* format) {
    // Blocking the bar's signals keeps setValue from emitting valueChanged while the page
    // positions the bar.
    const QSignalBlocker block(bar);
    bar->setValue(position);
    // setValue clamps to the bar's range, and copying the clamped value to the slider position
    // also moves a thumb that an action left elsewhere. The label gets the unclamped position, so
    // a value of 300 read from the card puts a 0 to 255 thumb at 255 and shows 300.
    bar->setSliderPosition(bar->value());
    if (label != nullptr) {
        label->setText(QString::asprintf(format, position));
    }
}

} // namespace

// Turns a bar action into a new position from the current one. Arrows step by 1 and page areas by
// 10, while any other action, such as a drag, a jump to an end or no action, keeps it. The result
// is clamped to 0 to 255: 250 with a page add gives 260 and returns 255, and 5 with a page
// subtract gives -5 and returns 0.
int ScrollPosition(int position, int action) {
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
        position -= 1;
        break;
    case QAbstractSlider::SliderSingleStepAdd:
        position += 1;
        break;
    case QAbstractSlider::SliderPageStepSub:
        position -= 10;
        break;
    case QAbstractSlider::SliderPageStepAdd:
        position += 10;
        break;
    default:
        break;
    }
    return position <= 0 ? 0 : position >= 255 ? 255 : position;
}

// Reads the in-point edits and then the out-point edits, each as hours, minutes, seconds and
// frames, and packs each point with PackTimeCode. When the in point fails its checks, the out
// point is never read and a single message is shown. inPoint is written as soon as the in point
// passes, so after a failed out point it holds a value while the result is false.
bool ReadPoints(QWidget* page, const int (&in)[4], const int (&out)[4], unsigned* inPoint,
                unsigned* outPoint) {
    auto read = [page](const int(&ids)[4], unsigned* packed) {
        const unsigned h = ReadUnsigned(Edit(page, ids[0]));
        const unsigned m = ReadUnsigned(Edit(page, ids[1]));
        const unsigned s = ReadUnsigned(Edit(page, ids[2]));
        const unsigned f = ReadUnsigned(Edit(page, ids[3]));
        // Hours must be below 256, and minutes, seconds and frames below 60; 01:30:00:12 passes
        // and 00:60:00:00 fails.
        if (!(h < 256 && m < 60 && s < 60 && f < 60)) {
            Message(page, QStringLiteral("请检查参数设置是否正确！"));
            return false;
        }
        *packed = PackTimeCode(h, m, s, f);
        return true;
    };
    return read(in, inPoint) && read(out, outPoint);
}

// Remembers the stream count the list was built for. A new count empties the list and marks it for
// rebuilding. An unchanged count keeps both the list and the user's selection between timer ticks.
void DvdList::Track(int count) {
    if (count != builtFor) {
        list->clear();
        built = false;
        builtFor = count;
    }
}

// Builds the list once per count. Track has to run first on each tick, because a built list
// ignores every Fill until Track sees a different count.
void DvdList::Fill(int count, bool single) {
    if (built) {
        return;
    }
    // Keeps the list's change signals quiet while it is filled and its first item selected.
    const QSignalBlocker block(list);
    // With single set the list shows just 0, whatever count says. Otherwise it gets one entry per
    // stream, 0 to count - 1: a count of 3 gives 0, 1 and 2, and a count of 0 leaves it empty with
    // no current item.
    if (single) {
        list->addItem(QStringLiteral("0"));
    } else {
        for (int i = 0; i < count; ++i) {
            list->addItem(QString::asprintf("%d", i));
        }
    }
    list->setCurrentIndex(list->count() > 0 ? 0 : -1);
    built = true;
}

// ---- system settings ----------------------------------------------------------------------

namespace {

// One radio button of a settings group: its child id, its caption, and the call that sends that
// setting for a given card number.
struct RadioSpec {
    int id;
    const char* caption;
    std::function<void(unsigned)> send; // card
};

} // namespace

CSystemDlg::CSystemDlg(QWidget* parent) : QWidget(parent) {
    // The groups are data: each entry pairs a radio id with the SDK call made when it is clicked.
    // Adding a choice therefore means one entry here and a matching case in Init's read-back.
    auto* grid = new QGridLayout(this);
    struct Group {
        QString label;
        std::vector<RadioSpec> radios;
    };
    const std::vector<Group> groups = {
        {QStringLiteral("制　式"),
         {{1056, "PAL", [](unsigned c) { Tarnel_Vx7kcast_SetVideoMode(1, c); }},
          {1061, "NTSC", [](unsigned c) { Tarnel_Vx7kcast_SetVideoMode(0, c); }}}},
        {QStringLiteral("同步源"),
         {{1057, "Internal", [](unsigned c) { Tarnel_Vx7kcast_SetSyncSource(128, c); }},
          {1106, "CVBS", [](unsigned c) { Tarnel_Vx7kcast_SetSyncSource(0, c); }},
          {1109, "GENLOCK", [](unsigned c) { Tarnel_Vx7kcast_SetSyncSource(32, c); }},
          {1107, "S-Video", [](unsigned c) { Tarnel_Vx7kcast_SetSyncSource(1, c); }},
          {1108, "YUV", [](unsigned c) { Tarnel_Vx7kcast_SetSyncSource(2, c); }},
          {1105, "SDI", [](unsigned c) { Tarnel_Vx7kcast_SetSyncSource(4, c); }}}},
        {QStringLiteral("视频源"),
         {{1020, "CVBS", [](unsigned c) { Tarnel_Vx7kcast_SetVideoSource(0, c); }},
          {1102, "S-Video", [](unsigned c) { Tarnel_Vx7kcast_SetVideoSource(1, c); }},
          {1103, "YUV", [](unsigned c) { Tarnel_Vx7kcast_SetVideoSource(2, c); }},
          {1104, "SDI", [](unsigned c) { Tarnel_Vx7kcast_SetVideoSource(4, c); }},
          {1040, "Y-CVBS", [](unsigned c) { Tarnel_Vx7kcast_SetVideoSource(5, c); }},
          {1027, "U-CVBS", [](unsigned c) { Tarnel_Vx7kcast_SetVideoSource(6, c); }},
          {1032, "V-CVBS", [](unsigned c) { Tarnel_Vx7kcast_SetVideoSource(7, c); }}}},
        {QStringLiteral("音频源"),
         {{1063, "RCA", [](unsigned c) { Tarnel_Vx7kcast_SetAudioSource(1, c); }},
          {1064, "XLR", [](unsigned c) { Tarnel_Vx7kcast_SetAudioSource(3, c); }},
          {1113, "SDI", [](unsigned c) { Tarnel_Vx7kcast_SetAudioSource(2, c); }}}},
        {QStringLiteral("继电器  音频RCA"),
         {{1067, "直通", [](unsigned c) { Tarnel_Vx7kcast_SetAudioRelayMode(0, 0, c); }},
          {1076, "正常", [](unsigned c) { Tarnel_Vx7kcast_SetAudioRelayMode(0, 1, c); }}}},
        {QStringLiteral("音频XLR"),
         {{1084, "直通", [](unsigned c) { Tarnel_Vx7kcast_SetAudioRelayMode(1, 0, c); }},
          {1085, "正常", [](unsigned c) { Tarnel_Vx7kcast_SetAudioRelayMode(1, 1, c); }}}},
        {QStringLiteral("视频CVBS"),
         {{1080, "直通", [](unsigned c) { Tarnel_Vx7kcast_SetVideoRelayMode(10, 0, c); }},
          {1081, "正常", [](unsigned c) { Tarnel_Vx7kcast_SetVideoRelayMode(10, 1, c); }}}},
        {QStringLiteral("视频SDI"),
         {{1082, "直通", [](unsigned c) { Tarnel_Vx7kcast_SetVideoRelayMode(11, 0, c); }},
          {1083, "正常", [](unsigned c) { Tarnel_Vx7kcast_SetVideoRelayMode(11, 1, c); }}}},
    };
    // Group boxes fill the outer grid three per row, and radios fill each box four per row, so the
    // six sync radios take two rows of their box.
    int at = 0;
    for (const auto& group : groups) {
        auto* box = new QGroupBox(group.label, this);
        auto* layout = new QGridLayout(box);
        int n = 0;
        for (const auto& radioRow : group.radios) {
            auto* radio = MakeRadio(box, radioRow.id, QString::fromUtf8(radioRow.caption));
            layout->addWidget(radio, n / 4, n % 4);
            ++n;
            auto send = radioRow.send;
            // The lambda reads card_ when the radio is clicked, not when it is wired. clicked
            // fires on a user click, not on setChecked, so Init's read-back sends nothing to the
            // card.
            connect(radio, &QRadioButton::clicked, this, [this, send] { send(card_); });
        }
        grid->addWidget(box, at / 3, at % 3);
        ++at;
    }
}

// Looks up a radio by id; each id used in Init is created by the constructor, and the result is
// dereferenced without a check.
QRadioButton* CSystemDlg::Radio(int id) {
    return Child<QRadioButton>(this, id);
}

// Reads each setting back from the card and checks the matching radio, so the page starts out
// showing the card's state; it uses card_ and the radios made by the constructor.
void CSystemDlg::Init() {
    unsigned value = 0;
    Tarnel_Vx7kcast_GetVideoMode(&value, card_);
    // A mode of 1 checks PAL, and any other value checks NTSC.
    Radio(value == 1 ? 1056 : 1061)->setChecked(true);

    unsigned type = 0;
    Tarnel_Vx7kcast_GetCardTypeNumber(&type, card_);
    auto disable = [this](std::initializer_list<int> ids) {
        for (int id : ids) {
            Radio(id)->setEnabled(false);
        }
    };
    // Some card type numbers disable a set of radios. The checks are independent, so a type listed
    // in more than one, such as 0x7A10, loses the union of both sets. A disabled radio can still
    // be checked below when the card reports that setting.
    if (type == 0x7A10 || type == 0x7A00 || type == 0x7A40) {
        disable({1109, 1064, 1084, 1085, 1067, 1076, 1080, 1081});
    }
    if (type == 0x7A10 || type == 0x7A30) {
        disable({1105, 1104, 1113, 1082, 1083});
    }
    if (type == 0x7A40) {
        disable({1020, 1102, 1103, 1063});
    }

    value = 0;
    Tarnel_Vx7kcast_GetSyncSource(&value, card_);
    // Each known value maps to its radio, and any other value, 128 included, falls back to the
    // Internal radio.
    const int sync = value == 0    ? 1106
                     : value == 32 ? 1109
                     : value == 1  ? 1107
                     : value == 2  ? 1108
                     : value == 4  ? 1105
                                   : 1057;
    Radio(sync)->setChecked(true);

    value = 0;
    Tarnel_Vx7kcast_GetVideoSource(&value, card_);
    // 0 and any unknown video source both check the CVBS radio 1020.
    const int video = value == 1   ? 1102
                      : value == 2 ? 1103
                      : value == 4 ? 1104
                      : value == 5 ? 1040
                      : value == 6 ? 1027
                      : value == 7 ? 1032
                                   : 1020;
    Radio(video)->setChecked(true);

    value = 0;
    Tarnel_Vx7kcast_GetAudioSource(&value, card_);
    // Audio source has no fallback: a value other than 1, 2 or 3 leaves every radio of that group
    // unchecked.
    const int audio = value == 1 ? 1063 : value == 2 ? 1113 : value == 3 ? 1064 : 0;
    if (audio != 0) {
        Radio(audio)->setChecked(true);
    }

    // Each relay reads back 1 as the 正常 radio and any other value as 直通. value is reset before
    // each call, so a call that leaves it untouched gives 直通 rather than the previous relay's
    // result.
    value = 0;
    Tarnel_Vx7kcast_GetAudioRelayMode(0, &value, card_);
    Radio(value == 1 ? 1076 : 1067)->setChecked(true);
    value = 0;
    Tarnel_Vx7kcast_GetAudioRelayMode(1, &value, card_);
    Radio(value == 1 ? 1085 : 1084)->setChecked(true);
    value = 0;
    Tarnel_Vx7kcast_GetVideoRelayMode(10, &value, card_);
    Radio(value == 1 ? 1081 : 1080)->setChecked(true);
    value = 0;
    Tarnel_Vx7kcast_GetVideoRelayMode(11, &value, card_);
    Radio(value == 1 ? 1083 : 1082)->setChecked(true);
}

// ---- audio settings -----------------------------------------------------------------------

CAudioDlg::CAudioDlg(QWidget* parent) : QWidget(parent) {
    // Two pairs per row: the channel lists, each volume edit with its own set button, the two
    // auto-adjust toggles and the two output lists. Nothing reaches the card until the user acts;
    // Init only fills lists and defaults.
    Grid g(this, 2);
    onAirChannel_ = g.Add(QStringLiteral("在播文件声道"), MakeList(this, 1011));
    standbyChannel_ = g.Add(QStringLiteral("待播文件声道"), MakeList(this, 1014));
    onAirVolume_ = g.Add(QStringLiteral("在播音量(0～255)"), MakeEdit(this, 1009));
    auto* setOnAir = g.Add(QString(), MakeButton(this, 1010, QStringLiteral("设置")));
    standbyVolume_ = g.Add(QStringLiteral("待播音量(0～255)"), MakeEdit(this, 1015));
    auto* setStandby = g.Add(QString(), MakeButton(this, 1016, QStringLiteral("设置")));
    playbackAutoButton_ =
        g.Add(QStringLiteral("播放音量自动控制"), MakeButton(this, 1012, QStringLiteral("使能")));
    captureAutoButton_ =
        g.Add(QStringLiteral("转播音量自动控制"), MakeButton(this, 1013, QStringLiteral("使能")));
    outputMode_ = g.Add(QStringLiteral("输出模式"), MakeList(this, 1125));
    outputSource_ = g.Add(QStringLiteral("输出源"), MakeList(this, 1126));

    // activated fires only on a user choice, so Init's setCurrentIndex calls send nothing. The
    // channel sent is the item's data, 0 to 3.
    connect(onAirChannel_, &QComboBox::activated, this, [this] {
        Tarnel_Vx7kcast_MediaSetAudioChannel(onAirChannel_->currentData().toUInt(), card_);
    });
    connect(standbyChannel_, &QComboBox::activated, this, [this] {
        Tarnel_Vx7kcast_MediaNextSetAudioChannel(standbyChannel_->currentData().toUInt(), card_);
    });
    // The edit's text is parsed as decimal and cast to unsigned with no range check, so the card
    // receives whatever number is typed.
    connect(setOnAir, &QPushButton::clicked, this, [this] {
        Tarnel_Vx7kcast_MediaSetAudioVolumn(static_cast<unsigned>(ReadDecimal(onAirVolume_)),
                                            card_);
    });
    connect(setStandby, &QPushButton::clicked, this, [this] {
        Tarnel_Vx7kcast_MediaNextSetAudioVolumn(static_cast<unsigned>(ReadDecimal(standbyVolume_)),
                                                card_);
    });
    // Flips the flag first and then calls enable or disable to match the new state. The caption
    // reads 禁止 while auto adjust is on, offering the opposite action, and starting from false the
    // first click enables.
    auto toggle = [](bool* flag, QPushButton* button, int (*enable)(unsigned),
                     int (*disable)(unsigned), unsigned card) {
        *flag = !*flag;
        if (!*flag) {
            disable(card);
        } else {
            enable(card);
        }
        button->setText(*flag ? QStringLiteral("禁止") : QStringLiteral("使能"));
    };
    connect(playbackAutoButton_, &QPushButton::clicked, this, [this, toggle] {
        toggle(&playbackAuto_, playbackAutoButton_,
               Tarnel_Vx7kcast_MediaEnableAudioVolumnAutoAdjust,
               Tarnel_Vx7kcast_MediaDisableAudioVolumnAutoAdjust, card_);
    });
    connect(captureAutoButton_, &QPushButton::clicked, this, [this, toggle] {
        toggle(&captureAuto_, captureAutoButton_,
               Tarnel_Vx7kcast_CapturedStreamEnableAudioVolumnAutoAdjust,
               Tarnel_Vx7kcast_CapturedStreamDisableAudioVolumnAutoAdjust, card_);
    });
    // Both lists go through SendOutputMode, which sends the pair together, so changing either list
    // also resends the other's current value.
    connect(outputMode_, &QComboBox::activated, this, [this] { SendOutputMode(); });
    connect(outputSource_, &QComboBox::activated, this, [this] { SendOutputMode(); });
}

// Appends the list entries and resets the fields to defaults; nothing clears the lists first.
void CAudioDlg::Init() {
    const std::vector<std::pair<QString, int>> channels = {{QStringLiteral("立体声"), 0},
                                                           {QStringLiteral("左声道"), 1},
                                                           {QStringLiteral("右声道"), 2},
                                                           {QStringLiteral("混合声道"), 3}};
    AddEntries(onAirChannel_, channels);
    AddEntries(standbyChannel_, channels);
    AddEntries(outputMode_, {{QStringLiteral("手动"), 2}, {QStringLiteral("自动"), 1}});
    AddEntries(outputSource_, {{QStringLiteral("播放"), 2}, {QStringLiteral("输入"), 1}});
    onAirChannel_->setCurrentIndex(0);
    standbyChannel_->setCurrentIndex(0);
    onAirVolume_->setText(QStringLiteral("255"));
    standbyVolume_->setText(QStringLiteral("255"));
    // Resets both toggle flags to off without calling the card, so the next click on either button
    // enables.
    playbackAuto_ = false;
    captureAuto_ = false;
    // Index 1 is 自动 with value 1 in the mode list and 输入 with value 1 in the source list; the card
    // is not told until a list is activated.
    outputMode_->setCurrentIndex(1);
    outputSource_->setCurrentIndex(1);
}

// Sends mode and source data together: manual is 2 and automatic 1, playback is 2 and input 1.
void CAudioDlg::SendOutputMode() {
    Tarnel_Vx7kcast_SetAudioPlayBackMode(outputMode_->currentData().toUInt(),
                                         outputSource_->currentData().toUInt(), card_);
}

void CAudioDlg::keyPressEvent(QKeyEvent* event) {
    // Enter confirms the page like a dialog, which hides it until its tab is chosen again.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---- capture and recording ----------------------------------------------------------------

CCaptureDlg::CCaptureDlg(QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
    // Four pairs per row: the eight DVE window edits take two rows, followed by the DVE button,
    // the four input adjust bars with their read-outs, the recorder settings, and the file, start,
    // stop and caption controls with the length read-out.
    Grid g(this, 4);
    auto dve = [&](int id, const char* label) {
        g.Add(QString::fromUtf8(label), MakeEdit(this, id));
    };
    dve(1049, "源X");
    dve(1038, "源Y");
    dve(1039, "源宽度");
    dve(1040, "源高度");
    dve(1054, "目的X");
    dve(1051, "目的Y");
    dve(1052, "目的宽度");
    dve(1053, "目的高度");
    auto* dveButton = g.Add(QString(), MakeButton(this, 1055, QStringLiteral("DVE设置")));
    g.NewRow();
    const struct {
        int bar, label;
        const char* caption;
        const char* format;
        int (*set)(unsigned, unsigned);
    } bars[] = {
        {1132, 1145, "对比度", "C:%d", Tarnel_Vx7kcast_SetVideoInputContrast},
        {1133, 1146, "亮度", "L:%d", Tarnel_Vx7kcast_SetVideoInputBrightness},
        {1134, 1147, "色度", "H:%d", Tarnel_Vx7kcast_SetVideoInputHue},
        {1135, 1148, "饱和度", "S:%d", Tarnel_Vx7kcast_SetVideoInputSaturation},
    };
    // Each bar runs 0 to 255, and its read-out starts with the first two characters of its format,
    // such as C:, until a value arrives. A user action computes the new position, sends it to the
    // card and then shows it.
    for (const auto& b : bars) {
        auto* bar = g.Add(QString::fromUtf8(b.caption), MakeBar(this, b.bar, 0, 255));
        g.Add(QString(), MakeStatic(this, b.label, QString::fromUtf8(b.format).left(2)));
        auto* label = Child<QLabel>(this, b.label);
        const char* format = b.format;
        auto set = b.set;
        OnScroll(bar, [this, label, format, set](QScrollBar* s, int action) {
            const int position = ScrollPosition(s->value(), action);
            set(static_cast<unsigned>(position), card_);
            ShowBar(s, position, label, format);
        });
    }
    g.NewRow();
    auto* fileType = g.Add(QStringLiteral("文件类型"), MakeList(this, 1024));
    auto* size576 =
        g.Add(QStringLiteral("录制像素"), MakeRadio(this, 1025, QStringLiteral("720X576")));
    auto* size288 = g.Add(QString(), MakeRadio(this, 1026, QStringLiteral("360X288")));
    g.NewRow();
    auto* bitRate = g.Add(QStringLiteral("录制码率(0~15000)"), MakeEdit(this, 1136));
    auto* quality = g.Add(QStringLiteral("录制质量(1~100)"), MakeEdit(this, 1023));
    auto* sampling = g.Add(QStringLiteral("视频编码格式"), MakeList(this, 1137));
    auto* source = g.Add(QStringLiteral("音视频源"), MakeList(this, 1138));
    auto* settings = g.Add(QString(), MakeButton(this, 1139, QStringLiteral("录制设置")));
    g.NewRow();
    auto* path = g.Add(QString(), MakeEdit(this, 1140));
    path->setMinimumWidth(160);
    path->setMaximumWidth(320);
    auto* file = g.Add(QString(), MakeButton(this, 1141, QStringLiteral("录制文件")));
    auto* start = g.Add(QString(), MakeButton(this, 1142, QStringLiteral("录制开始")));
    auto* stop = g.Add(QString(), MakeButton(this, 1143, QStringLiteral("录制停止")));
    auto* withCg = g.Add(QString(), MakeCheck(this, 1144, QStringLiteral("录制字幕")));
    g.Add(QStringLiteral("录制长度："), MakeStatic(this, 1159, QStringLiteral("00:00:00:00")));
    (void)size576;

    // Enables DVE for the captured stream, then sets the source window and the destination window,
    // each as x, y, width and height read from the edits.
    connect(dveButton, &QPushButton::clicked, this, [this] {
        auto n = [this](int id) { return static_cast<unsigned>(ReadDecimal(Edit(this, id))); };
        Tarnel_Vx7kcast_CapturedStreamEnablePlaybackDve(card_);
        Tarnel_Vx7kcast_CapturedStreamSetDveSourceWindow(n(1049), n(1038), n(1039), n(1040), card_);
        Tarnel_Vx7kcast_CapturedStreamSetDveDestWindow(n(1054), n(1051), n(1052), n(1053), card_);
    });
    // Builds the recorder configuration from the page. The second file type, WMV, sends 3 and MPG
    // sends 1; the second sampling entry sends 1; the second source entry, 输入, stores 1 and 输出
    // stores 2. A checked 360X288 radio gives 360 by 288, otherwise 720 by 576. recordSource_ is
    // used by the open, start and stop buttons, so a source chosen here takes effect on the next
    // open.
    connect(settings, &QPushButton::clicked, this,
            [this, bitRate, quality, fileType, sampling, source, size288] {
                RecorderConfiguration c{};
                c.nBitRate = ReadDecimal(bitRate);
                c.nQuality = ReadDecimal(quality);
                c.nFileType = fileType->currentIndex() == 1 ? 3 : 1;
                c.nSampling = sampling->currentIndex() == 1 ? 1 : 0;
                c.nAspectRatio = 1;
                recordSource_ = source->currentIndex() == 1 ? 1 : 2;
                const bool small = size288->isChecked();
                c.nWidth = small ? 360 : 720;
                c.nHeight = small ? 288 : 576;
                Tarnel_Vx7kcast_RecorderConfig(&c, card_);
            });
    // Opening is refused while a recorder is open, and a cancelled dialog returns an empty name
    // and changes nothing. The path edit shows the chosen name even when opening fails, and a 0
    // result leaves recorderOpen_ false, so the length timer stays idle.
    connect(file, &QPushButton::clicked, this, [this, path] {
        if (recorderOpen_) {
            return;
        }
        const QString chosen =
            CurrentDialogs().saveFile(this, QStringLiteral("视频采集文件"),
                                      QStringLiteral("Media Files (*.mpg);;All Files(*.*) (*)"));
        if (chosen.isEmpty()) {
            return;
        }
        path->setText(chosen);
        if (Tarnel_Vx7kcast_RecorderOpen(Narrow(chosen).c_str(), recordSource_, card_) == 0) {
            Message(this, QStringLiteral("打开视频采集失败！"));
            return;
        }
        recorderOpen_ = true;
    });
    connect(start, &QPushButton::clicked, this,
            [this] { Tarnel_Vx7kcast_RecorderStart(recordSource_, card_); });
    // Stop clears recorderOpen_ whatever the card reports, which lets the file button open a new
    // file and freezes the length read-out.
    connect(stop, &QPushButton::clicked, this, [this] {
        Tarnel_Vx7kcast_RecorderStop(recordSource_, card_);
        recorderOpen_ = false;
    });
    // clicked carries the new check state. Init's setChecked does not emit it, so the card is told
    // only on a user click.
    connect(withCg, &QCheckBox::clicked, this,
            [this](bool checked) { Tarnel_Vx7kcast_RecorderCgEnable(checked ? 1 : 0, card_); });
    connect(timer_, &QTimer::timeout, this, [this] { Timer(); });
}

// Stops polling before the page and its child timer are destroyed.
CCaptureDlg::~CCaptureDlg() {
    timer_->stop();
}

// Fills lists and defaults and reads the card state, then starts the timer last, so the first tick
// sees a fully set-up page. recordSource_ is reset to 2 to match 输出, the first source entry shown.
void CCaptureDlg::Init() {
    auto* fileType = Child<QComboBox>(this, 1024);
    fileType->addItems({QStringLiteral("MPG"), QStringLiteral("WMV")});
    fileType->setCurrentIndex(0);
    Edit(this, 1023)->setText(QStringLiteral("80"));
    Edit(this, 1136)->setText(QStringLiteral("4200"));
    auto* sampling = Child<QComboBox>(this, 1137);
    sampling->addItems({QStringLiteral("YUV420"), QStringLiteral("YUV422")});
    sampling->setCurrentIndex(0);
    auto* source = Child<QComboBox>(this, 1138);
    source->addItems({QStringLiteral("输出"), QStringLiteral("输入")});
    source->setCurrentIndex(0);
    Child<QRadioButton>(this, 1025)->setChecked(true);
    recordSource_ = 2;

    Tarnel_Vx7kcast_GetVideoMode(&videoMode_, card_);
    // Video mode 1 gives 576 rows and any other mode 480, used for both the source and destination
    // heights.
    const QString rows = videoMode_ == 1 ? QStringLiteral("576") : QStringLiteral("480");
    for (int id : {1049, 1038, 1054, 1051}) {
        Edit(this, id)->setText(QStringLiteral("0"));
    }
    Edit(this, 1039)->setText(QStringLiteral("720"));
    Edit(this, 1040)->setText(rows);
    Edit(this, 1052)->setText(QStringLiteral("720"));
    Edit(this, 1053)->setText(rows);

    const struct {
        int bar, label;
        const char* format;
        int (*get)(unsigned*, unsigned);
    } bars[] = {
        {1132, 1145, "C:%d", Tarnel_Vx7kcast_GetVideoInputContrast},
        {1133, 1146, "L:%d", Tarnel_Vx7kcast_GetVideoInputBrightness},
        {1134, 1147, "H:%d", Tarnel_Vx7kcast_GetVideoInputHue},
        {1135, 1148, "S:%d", Tarnel_Vx7kcast_GetVideoInputSaturation},
    };
    // Shows each input adjustment read from the card without sending it back; a value the card
    // leaves untouched shows as 0.
    for (const auto& b : bars) {
        unsigned value = 0;
        b.get(&value, card_);
        ShowBar(Child<QScrollBar>(this, b.bar), static_cast<int>(value),
                Child<QLabel>(this, b.label), b.format);
    }
    Child<QCheckBox>(this, 1144)->setChecked(true);
    timer_->start(kPageTimerMs);
}

// Stops only an open recorder, so a second call does nothing more.
void CCaptureDlg::StopRecording() {
    if (recorderOpen_) {
        Tarnel_Vx7kcast_RecorderStop(recordSource_, card_);
        recorderOpen_ = false;
    }
}

// Returns at once while no recorder is open; a length read that returns 0 keeps the last text
// shown.
void CCaptureDlg::Timer() {
    if (!recorderOpen_) {
        return;
    }
    TimeCode length{};
    if (Tarnel_Vx7kcast_RecorderGetCurrentFileLength(&length, card_) != 0) {
        SetText(this, 1159,
                QString::asprintf("%02d:%02d:%02d:%02d", length.nHours, length.nMinutes,
                                  length.nSeconds, length.nFrames));
    }
}

// ---- on-air file --------------------------------------------------------------------------

CCurVideoDlg::CCurVideoDlg(QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
    // Four pairs per row: DVE edits and button, the file's length, width and height read-outs, in
    // and out point edits, the mosaic rectangle, layer, effect and picture controls, the picture
    // bars, the phase group and the two DVD lists.
    Grid g(this, 4);
    const std::pair<int, const char*> dve[] = {
        {1021, "源X"},   {1022, "源Y"},   {1023, "源宽度"},   {1024, "源高度"},
        {1032, "目的X"}, {1029, "目的Y"}, {1030, "目的宽度"}, {1031, "目的高度"}};
    for (const auto& [id, label] : dve) {
        g.Add(QString::fromUtf8(label), MakeEdit(this, id));
    }
    auto* dveButton = g.Add(QString(), MakeButton(this, 1025, QStringLiteral("DVE设置")));
    g.Add(QStringLiteral("长度"), MakeStatic(this, 1026, QStringLiteral("00:00:00:00")));
    g.Add(QStringLiteral("宽度"), MakeStatic(this, 1027, QStringLiteral("0")));
    g.Add(QStringLiteral("高度"), MakeStatic(this, 1028, QStringLiteral("0")));
    const char* units[] = {"时", "分", "秒", "帧"};
    const int in[] = {1066, 1068, 1069, 1070};
    const int out[] = {1071, 1072, 1073, 1074};
    for (int i = 0; i < 4; ++i) {
        g.Add(QStringLiteral("入点") + QString::fromUtf8(units[i]), MakeEdit(this, in[i]));
    }
    for (int i = 0; i < 4; ++i) {
        g.Add(QStringLiteral("出点") + QString::fromUtf8(units[i]), MakeEdit(this, out[i]));
    }
    auto* points = g.Add(QString(), MakeButton(this, 1075, QStringLiteral("打点设置")));
    g.NewRow();
    const std::pair<int, const char*> mosaic[] = {
        {1083, "马赛克 X"}, {1084, "Y"}, {1094, "宽度"}, {1095, "高度"}, {1096, "颗粒度"}};
    for (const auto& [id, label] : mosaic) {
        g.Add(QString::fromUtf8(label), MakeEdit(this, id));
    }
    auto* show = g.Add(QString(), MakeButton(this, 1082, QStringLiteral("显示")));
    auto* clear = g.Add(QString(), MakeButton(this, 1118, QStringLiteral("清除")));
    g.NewRow();
    auto* layers = g.Add(QStringLiteral("视频层设置"), MakeList(this, 1129));
    auto* effectLength = g.Add(QStringLiteral("特效长度(1-100)"), MakeEdit(this, 1130));
    auto* effect = g.Add(QString(), MakeButton(this, 1131, QStringLiteral("转场特效")));
    auto* ratio = g.Add(QString(), MakeCheck(this, 1002, QStringLiteral("素材纵横比例自动调整")));
    auto* background = g.Add(QString(), MakeButton(this, 1062, QStringLiteral("设置背景图片")));
    auto* snapshot = g.Add(QString(), MakeButton(this, 1127, QStringLiteral("图片抓拍")));
    auto* cg = g.Add(QString(), MakeButton(this, 1128, QStringLiteral("取消字幕")));
    g.NewRow();
    const struct {
        int bar, label;
        const char* caption;
        const char* format;
        int (*set)(unsigned, unsigned);
    } bars[] = {
        {1003, 1145, "对比度", "C:%d", Tarnel_Vx7kcast_MediaSetContrast},
        {1004, 1146, "亮度", "L:%d", Tarnel_Vx7kcast_MediaSetBrightness},
        {1005, 1147, "色度", "H:%d", Tarnel_Vx7kcast_MediaSetHue},
        {1006, 1148, "饱和度", "S:%d", Tarnel_Vx7kcast_MediaSetSaturation},
        {1007, 1149, "场相位", "%d", Tarnel_Vx7kcast_SetFieldPhase},
        {1008, 1150, "行相位", "%d", Tarnel_Vx7kcast_SetLinePhase},
    };
    // The two genlock phases and their adjustment sit in a group of their own.
    auto* phases = new QGroupBox(QStringLiteral("场相位自动调整"), this);
    // The phase group gets its own three-pair grid. Its widgets are created with the page as
    // parent and taken over by the group's layout, and Child still finds them because the group is
    // itself a child of the page.
    Grid p(phases, 3);
    for (const auto& b : bars) {
        // Only the field and line phase bars go into the group; the other four bars stay on the
        // main grid.
        const bool phase = b.bar == 1007 || b.bar == 1008;
        Grid& in = phase ? p : g;
        auto* bar = in.Add(QString::fromUtf8(b.caption), MakeBar(this, b.bar, 1, 256));
        auto* label = in.Add(QString(), MakeStatic(this, b.label, QString()));
        const char* format = b.format;
        auto set = b.set;
        OnScroll(bar, [this, label, format, set](QScrollBar* s, int action) {
            const int position = ScrollPosition(s->value(), action);
            set(static_cast<unsigned>(position), card_);
            ShowBar(s, position, label, format);
        });
    }
    // The adjust button takes the next free cell of the phase group.
    auto* phase = p.Add(QString(), MakeButton(this, 1122, QStringLiteral("相位调整")));
    g.NewRow();
    // NewRow followed by Span gives the group a whole row of the main grid.
    g.Span(phases, 4);
    subpictures_.list = g.Add(QStringLiteral("DVD字幕"), MakeList(this, 1036));
    audio_.list = g.Add(QStringLiteral("DVD语言"), MakeList(this, 1059));
    // The DVD lists are editable so that Init can show 0 before any streams are known; a choice
    // sends the entry's index.
    subpictures_.list->setEditable(true);
    audio_.list->setEditable(true);

    // Enables DVE, then sets the on-air file's source and destination windows from the edits, each
    // as x, y, width and height.
    connect(dveButton, &QPushButton::clicked, this, [this] {
        auto n = [this](int id) { return static_cast<unsigned>(ReadDecimal(Edit(this, id))); };
        Tarnel_Vx7kcast_MediaEnablePlaybackDve(card_);
        Tarnel_Vx7kcast_MediaSetDveSourceWindow(n(1021), n(1022), n(1023), n(1024), card_);
        Tarnel_Vx7kcast_MediaSetDveDestWindow(n(1032), n(1029), n(1030), n(1031), card_);
    });
    connect(points, &QPushButton::clicked, this, [this] { Points(); });
    // Sends a single mosaic rectangle made of x, y, width, height and grain size; clear sends no
    // rectangles, a null pointer with a count of 0.
    connect(show, &QPushButton::clicked, this, [this] {
        auto n = [this](int id) { return ReadDecimal(Edit(this, id)); };
        const MosaicRectangle rect{n(1083), n(1084), n(1094), n(1095), n(1096)};
        Tarnel_Vx7kcast_MediaSetMosaicRectangles(&rect, 1, card_);
    });
    connect(clear, &QPushButton::clicked, this,
            [this] { Tarnel_Vx7kcast_MediaSetMosaicRectangles(nullptr, 0, card_); });
    // Sends the chosen layer order's data, 1 or 2 as added in Init.
    connect(layers, &QComboBox::activated, this, [this, layers] {
        Tarnel_Vx7kcast_SetVideoOverlayMode(layers->currentData().toUInt(), card_);
    });
    // Each click sets the effect, then its duration from the edit, then triggers the transform, in
    // that order.
    connect(effect, &QPushButton::clicked, this, [this, effectLength] {
        Tarnel_Vx7kcast_VideoStreamSetTransformEffect(10, card_);
        Tarnel_Vx7kcast_VideoStreamSetTransformEffectDuration(ReadDecimal(effectLength), card_);
        Tarnel_Vx7kcast_VideoStreamTriggerTransform(card_);
    });
    connect(ratio, &QCheckBox::clicked, this, [this](bool checked) {
        if (checked) {
            Tarnel_Vx7kcast_MediaEnableWindowRatioAutoAdjust(card_);
        } else {
            Tarnel_Vx7kcast_MediaDisableWindowRatioAutoAdjust(card_);
        }
    });
    connect(background, &QPushButton::clicked, this, [this] { Background(); });
    connect(snapshot, &QPushButton::clicked, this, [this] { Snapshot(); });
    connect(cg, &QPushButton::clicked, this, [this] { CgSwitch(); });
    // After the card adjusts the phase, only the field phase is read back and shown; the line
    // phase bar keeps its old position.
    connect(phase, &QPushButton::clicked, this, [this] {
        Tarnel_Vx7kcast_PhaseAdjust(card_);
        unsigned value = 0;
        Tarnel_Vx7kcast_GetFieldPhase(&value, card_);
        ShowBar(Child<QScrollBar>(this, 1007), static_cast<int>(value), Child<QLabel>(this, 1149),
                "%d");
    });
    // The index of the chosen entry is sent; in a list built by DvdList, entry i reads i, so the
    // text and the index match.
    connect(subpictures_.list, &QComboBox::activated, this, [this](int index) {
        Tarnel_Vx7kcast_MediaSetDvdSubPictureIndex(static_cast<unsigned>(index), card_);
    });
    connect(audio_.list, &QComboBox::activated, this, [this](int index) {
        Tarnel_Vx7kcast_MediaSetDvdAudioIndex(static_cast<unsigned>(index), card_);
    });
    connect(timer_, &QTimer::timeout, this, [this] { Timer(); });
}

// Fills the layer list, sets default DVE, point and mosaic values and picture bars, and reads both
// phases from the card. cg_ starts true to match the 取消字幕 caption, so the first CgSwitch disables
// the overlay.
void CCurVideoDlg::Init() {
    cg_ = true;
    auto* layers = Child<QComboBox>(this, 1129);
    layers->addItem(QStringLiteral("MediaOverCapture"), 1);
    layers->addItem(QStringLiteral("CaptureOverMedia"), 2);
    layers->setCurrentIndex(0);
    Tarnel_Vx7kcast_GetVideoMode(&videoMode_, card_);
    subpictures_.list->setEditText(QStringLiteral("0"));
    audio_.list->setEditText(QStringLiteral("0"));
    for (int id : {1021, 1022, 1023, 1024, 1032, 1029}) {
        Edit(this, id)->setText(QStringLiteral("0"));
    }
    Edit(this, 1030)->setText(QStringLiteral("720"));
    Edit(this, 1031)->setText(videoMode_ == 1 ? QStringLiteral("576") : QStringLiteral("480"));
    for (int id : {1066, 1068, 1069, 1070, 1071, 1072, 1073, 1074}) {
        Edit(this, id)->setText(QStringLiteral("00"));
    }
    Edit(this, 1083)->setText(QStringLiteral("50"));
    Edit(this, 1084)->setText(QStringLiteral("50"));
    Edit(this, 1094)->setText(QStringLiteral("150"));
    Edit(this, 1095)->setText(QStringLiteral("100"));
    Edit(this, 1096)->setText(QStringLiteral("30"));
    // Each pair holds a bar id and its read-out id, matched by position with formats. The four
    // bars are shown at 128 without telling the card.
    const std::pair<int, int> controls[] = {{1003, 1145}, {1006, 1148}, {1005, 1147}, {1004, 1146}};
    const char* formats[] = {"C:%d", "S:%d", "H:%d", "L:%d"};
    for (int i = 0; i < 4; ++i) {
        ShowBar(Child<QScrollBar>(this, controls[i].first), 128,
                Child<QLabel>(this, controls[i].second), formats[i]);
    }
    timer_->start(kPageTimerMs);
    unsigned value = 0;
    Tarnel_Vx7kcast_GetFieldPhase(&value, card_);
    ShowBar(Child<QScrollBar>(this, 1007), static_cast<int>(value), Child<QLabel>(this, 1149),
            "%d");
    value = 0;
    Tarnel_Vx7kcast_GetLinePhase(&value, card_);
    ShowBar(Child<QScrollBar>(this, 1008), static_cast<int>(value), Child<QLabel>(this, 1150),
            "%d");
}

// Seeks the on-air file only when both points pass ReadPoints; otherwise the user has seen a
// message and nothing is sent.
void CCurVideoDlg::Points() {
    unsigned in = 0;
    unsigned out = 0;
    if (ReadPoints(this, {1066, 1068, 1069, 1070}, {1071, 1072, 1073, 1074}, &in, &out)) {
        Tarnel_Vx7kcast_MediaSeek(in, out, card_);
    }
}

// A cancelled dialog returns an empty path and nothing changes. A picture that fails to load is
// dropped without a message.
void CCurVideoDlg::Background() {
    const QString path = CurrentDialogs().openFile(
        this, QString(), QStringLiteral("Picture Files (*.tga);;All Files (*.*) (*)"),
        QStringLiteral("tga"));
    if (path.isEmpty()) {
        return;
    }
    // The SDK takes one whole output frame, so the picture is made that size.
    TgaPicture picture;
    // Video mode 1 gives 720 by 576, and any other mode 720 by 480.
    const int rows = videoMode_ == 1 ? 576 : 480;
    if (CTgaImage::Load(Narrow(path).c_str(), &picture, 720, rows) != CTgaImage::kLoaded) {
        return;
    }
    Tarnel_Vx7kcast_MediaSetBackgroundPicture(picture.pixels.data(), card_);
}

// Saves the current playback frame under one fixed file name in the application's directory, so
// each snapshot uses the same path.
void CCurVideoDlg::Snapshot() {
    const QString path =
        QCoreApplication::applicationDirPath().trimmed() + QStringLiteral("/vx6k_1.bmp");
    Tarnel_Vx7kcast_RecorderPlaybackFrameToFile(Narrow(path).c_str(), card_);
}

// Flips the overlay and relabels the button with the action the next click will take.
void CCurVideoDlg::CgSwitch() {
    auto* button = Child<QPushButton>(this, 1128);
    if (cg_) {
        button->setText(QStringLiteral("使能字幕"));
        Tarnel_Vx7kcast_DisableCgOverlay(card_);
        cg_ = false;
    } else {
        button->setText(QStringLiteral("取消字幕"));
        Tarnel_Vx7kcast_EnableCgOverlay(card_);
        cg_ = true;
    }
}

// Refreshes the file's length, width and height and the DVD lists on each tick. Track runs before
// Fill so that a changed stream count rebuilds a list. A list with no streams shows just 0, while
// a file with 3 subpicture streams gives 0, 1 and 2 and keeps the user's choice on later ticks.
void CCurVideoDlg::Timer() {
    Tarnel_Vx7kcast_MediaGetFileInformation(&info_, card_);
    SetText(this, 1026, TimeCodeText(info_.ulTotalTime));
    SetText(this, 1027, QString::asprintf("%d", info_.nPictureWidth));
    SetText(this, 1028, QString::asprintf("%d", info_.nPictureHeight));
    subpictures_.Track(info_.nSubpictureStreams);
    audio_.Track(info_.nAudioStreams);
    subpictures_.Fill(info_.nSubpictureStreams, info_.nSubpictureStreams <= 0);
    audio_.Fill(info_.nAudioStreams, info_.nAudioStreams <= 0);
}

// ---- standby file -------------------------------------------------------------------------

CNextVideoDlg::CNextVideoDlg(QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
    // Same layout as the upper part of the on-air page: DVE edits and read-outs, in points 1085 to
    // 1088, out points 1089 to 1092 and the two DVD lists. Its controls call the MediaNext
    // functions for the standby file.
    Grid g(this, 4);
    const std::pair<int, const char*> dve[] = {
        {1044, "源X"},   {1041, "源Y"},   {1042, "源宽度"},   {1043, "源高度"},
        {1048, "目的X"}, {1045, "目的Y"}, {1046, "目的宽度"}, {1047, "目的高度"}};
    for (const auto& [id, label] : dve) {
        g.Add(QString::fromUtf8(label), MakeEdit(this, id));
    }
    auto* dveButton = g.Add(QString(), MakeButton(this, 1050, QStringLiteral("DVE设置")));
    g.Add(QStringLiteral("长度"), MakeStatic(this, 1033, QStringLiteral("00:00:00:00")));
    g.Add(QStringLiteral("宽度"), MakeStatic(this, 1034, QStringLiteral("0")));
    g.Add(QStringLiteral("高度"), MakeStatic(this, 1035, QStringLiteral("0")));
    const char* units[] = {"时", "分", "秒", "帧"};
    for (int i = 0; i < 4; ++i) {
        g.Add(QStringLiteral("入点") + QString::fromUtf8(units[i]), MakeEdit(this, 1085 + i));
    }
    for (int i = 0; i < 4; ++i) {
        g.Add(QStringLiteral("出点") + QString::fromUtf8(units[i]), MakeEdit(this, 1089 + i));
    }
    auto* points = g.Add(QString(), MakeButton(this, 1093, QStringLiteral("打点设置")));
    g.NewRow();
    subpictures_.list = g.Add(QStringLiteral("DVD字幕"), MakeList(this, 1036));
    audio_.list = g.Add(QStringLiteral("DVD语言"), MakeList(this, 1059));
    subpictures_.list->setEditable(true);
    audio_.list->setEditable(true);

    // The source and destination windows use the MediaNext calls, while DVE is enabled with the
    // same call the on-air page makes.
    connect(dveButton, &QPushButton::clicked, this, [this] {
        auto n = [this](int id) { return static_cast<unsigned>(ReadDecimal(Edit(this, id))); };
        Tarnel_Vx7kcast_MediaEnablePlaybackDve(card_);
        Tarnel_Vx7kcast_MediaNextSetDveSourceWindow(n(1044), n(1041), n(1042), n(1043), card_);
        Tarnel_Vx7kcast_MediaNextSetDveDestWindow(n(1048), n(1045), n(1046), n(1047), card_);
    });
    connect(points, &QPushButton::clicked, this, [this] { Points(); });
    connect(subpictures_.list, &QComboBox::activated, this, [this](int index) {
        Tarnel_Vx7kcast_MediaNextSetDvdSubPictureIndex(static_cast<unsigned>(index), card_);
    });
    connect(audio_.list, &QComboBox::activated, this, [this](int index) {
        Tarnel_Vx7kcast_MediaNextSetDvdAudioIndex(static_cast<unsigned>(index), card_);
    });
    connect(timer_, &QTimer::timeout, this, [this] { Timer(); });
}

// Stops polling before the page and its child timer are destroyed.
CNextVideoDlg::~CNextVideoDlg() {
    timer_->stop();
}

// Sets defaults and starts polling; the DVD lists show 0 until the first tick builds them.
void CNextVideoDlg::Init() {
    Tarnel_Vx7kcast_GetVideoMode(&videoMode_, card_);
    for (int id : {1044, 1041, 1042, 1043, 1048, 1045}) {
        Edit(this, id)->setText(QStringLiteral("0"));
    }
    Edit(this, 1046)->setText(QStringLiteral("720"));
    Edit(this, 1047)->setText(videoMode_ == 1 ? QStringLiteral("576") : QStringLiteral("480"));
    for (int id = 1085; id <= 1092; ++id) {
        Edit(this, id)->setText(QStringLiteral("00"));
    }
    subpictures_.list->setEditText(QStringLiteral("0"));
    audio_.list->setEditText(QStringLiteral("0"));
    timer_->start(kPageTimerMs);
}

// Seeks the standby file only when both points pass ReadPoints.
void CNextVideoDlg::Points() {
    unsigned in = 0;
    unsigned out = 0;
    if (ReadPoints(this, {1085, 1086, 1087, 1088}, {1089, 1090, 1091, 1092}, &in, &out)) {
        Tarnel_Vx7kcast_MediaNextSeek(in, out, card_);
    }
}

// Besides the read-outs, each tick writes the file's picture width and height into the source
// width and height edits. The standby source window therefore follows the file's size, and a value
// typed there lasts only until the next tick.
void CNextVideoDlg::Timer() {
    Tarnel_Vx7kcast_MediaNextGetFileInformation(&info_, card_);
    SetText(this, 1033, TimeCodeText(info_.ulTotalTime));
    const QString width = QString::asprintf("%d", info_.nPictureWidth);
    const QString height = QString::asprintf("%d", info_.nPictureHeight);
    Edit(this, 1042)->setText(width);
    SetText(this, 1034, width);
    Edit(this, 1043)->setText(height);
    SetText(this, 1035, height);
    subpictures_.Track(info_.nSubpictureStreams);
    audio_.Track(info_.nAudioStreams);
    // Unlike the on-air page, the single 0 entry is used only when both counts are 0; when just
    // one count is 0, that list is built empty with no current item.
    const bool none = info_.nSubpictureStreams <= 0 && info_.nAudioStreams <= 0;
    subpictures_.Fill(info_.nSubpictureStreams, none);
    audio_.Fill(info_.nAudioStreams, none);
}

} // namespace demo
