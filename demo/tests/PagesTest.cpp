// The setting pages against the recording stand-in of the exports: what each control sends,
// the checks on typed points, the scroll rule, the DVD stream lists and the recorder record.
#include "Pages.h"
#include "DemoTestSupport.h"
#include "FakeSdk.h"

#include <gtest/gtest.h>

#include <QAbstractSlider>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using demotest::FakeSdk;

// Card number every page is given before Init; each expected argument list below ends with it, so
// a page that sent its calls to another card would fail every comparison.
constexpr unsigned kCard = 3;

// Looks up a control by its object name, which the pages set to the control's numeric id written
// in decimal. A missing control records a failure tagged with the id, and the null pointer is
// still returned.
template <typename T> T* Get(QWidget* page, int id) {
    T* w = page->findChild<T*>(QString::number(id));
    EXPECT_NE(w, nullptr) << id;
    return w;
}

// setText emits textChanged but not textEdited, so this only stands in for typing where the page
// reads the edit later, for example when a button is clicked.
void Type(QWidget* page, int id, const QString& text) {
    Get<QLineEdit>(page, id)->setText(text);
}

// setCurrentIndex alone never emits activated, which Qt sends only for user choices. The signal is
// emitted by hand so that handlers connected to activated run as they would for an operator.
void Choose(QWidget* page, int id, int index) {
    auto* list = Get<QComboBox>(page, id);
    list->setCurrentIndex(index);
    emit list->activated(index);
}

// Item texts of a combo box in list order. An empty list gives an empty QStringList.
QStringList Entries(QWidget* page, int id) {
    QStringList out;
    auto* list = Get<QComboBox>(page, id);
    for (int i = 0; i < list->count(); ++i) {
        out.push_back(list->itemText(i));
    }
    return out;
}

// Arguments of the k-th recorded call of `name`. If there were fewer calls, an empty vector is
// returned, so a missing call shows up as an unequal comparison rather than an out-of-range
// access.
std::vector<std::int64_t> Args(const std::string& name, std::size_t k = 0) {
    auto calls = FakeSdk::Instance().Calls(name);
    return k < calls.size() ? calls[k].args : std::vector<std::int64_t>{};
}

class DemoPages : public ::testing::Test {
protected:
    // The fake is one instance shared by every test, so Reset has to run first to drop calls and
    // settings left by earlier tests. GetVideoMode then reports 1, and the background test relies
    // on that when it expects 576 rows.
    void SetUp() override {
        demotest::App();
        fake().Reset();
        fake().SetOut("GetVideoMode", 1);
    }
    FakeSdk& fake() { return FakeSdk::Instance(); }
    // The card number is set before Init, so any call Init makes already carries kCard. Each page
    // is owned by the test and destroyed when it ends.
    template <typename P> std::unique_ptr<P> Make() {
        auto page = std::make_unique<P>();
        page->SetCardNumber(kCard);
        page->Init();
        return page;
    }
    // Collects the message boxes the pages show and hands out the queued answers for save and open
    // dialogs, as the tests below read and set them.
    demotest::RecordedDialogs dialogs;
};

// Each case types hours, minutes, seconds and frames into a page's four in-point edits and clicks
// its seek button. Out-of-range fields must produce the message box and no seek, while the limits
// themselves must pass. The on-air page accepts 59 but not 60 in each of the last three fields,
// and the standby page accepts 255 hours but not 256.
TEST_F(DemoPages, PointsAreCheckedBeforeTheSeek) {
    auto onAir = Make<demo::CCurVideoDlg>();
    auto standby = Make<demo::CNextVideoDlg>();
    const struct {
        QWidget* page;
        int first, button;
        const char* seek;
        unsigned h, m, s, f;
        bool accepted;
    } cases[] = {
        {onAir.get(), 1066, 1075, "MediaSeek", 0, 0, 0, 59, true},
        {onAir.get(), 1066, 1075, "MediaSeek", 0, 60, 0, 0, false},
        {onAir.get(), 1066, 1075, "MediaSeek", 0, 0, 60, 0, false},
        {onAir.get(), 1066, 1075, "MediaSeek", 0, 0, 0, 60, false},
        {standby.get(), 1085, 1093, "MediaNextSeek", 255, 59, 59, 59, true},
        {standby.get(), 1085, 1093, "MediaNextSeek", 256, 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.seek << " " << c.h << ":" << c.m << ":" << c.s << ":" << c.f);
        // Calls and messages are cleared per case, so a rejected case cannot pass by seeing an
        // earlier case's seek or miss its own message.
        fake().ClearCalls();
        dialogs.messages.clear();
        // The on-air page's in-point edits are not numbered in a row.
        const int in[] = {c.first, c.first == 1066 ? 1068 : c.first + 1,
                          c.first == 1066 ? 1069 : c.first + 2,
                          c.first == 1066 ? 1070 : c.first + 3};
        // Same order as the edits in `in`: hours, minutes, seconds, frames.
        const unsigned values[] = {c.h, c.m, c.s, c.f};
        for (int i = 0; i < 4; ++i) {
            Type(c.page, in[i], QString::number(values[i]));
        }
        Get<QPushButton>(c.page, c.button)->click();
        if (c.accepted) {
            EXPECT_TRUE(dialogs.messages.isEmpty());
            // One byte per field, hours highest. For example, 255:59:59:59 packs to 0xFF3B3B3B,
            // and 0:0:0:59 packs to 59. Only h is widened, because it is the field shifted into
            // the top byte.
            const std::int64_t packed = (std::int64_t(c.h) << 24) | (c.m << 16) | (c.s << 8) | c.f;
            EXPECT_EQ(Args(c.seek), (std::vector<std::int64_t>{packed, 0, kCard}));
        } else {
            // The rejection must be exactly one message box, and the seek export must never be
            // called.
            EXPECT_EQ(dialogs.messages, QStringList{QStringLiteral("请检查参数设置是否正确！")});
            EXPECT_EQ(fake().Count(c.seek), 0);
        }
    }
}

// Steps and page steps move a bar by 1 and 10 and clamp at 0 and 255. Each move sends the new
// value with the card and writes it into the bar's label. The colour labels carry a letter prefix,
// as in C:255, and the phase labels are bare numbers. For example, contrast at 255 stepped up
// still sends 255, and contrast at 1 paged down sends 0.
TEST_F(DemoPages, ScrollBarsStepPageAndClamp) {
    auto onAir = Make<demo::CCurVideoDlg>();
    auto capture = Make<demo::CCaptureDlg>();
    const struct {
        QWidget* page;
        int bar, label;
        const char* call;
        int start, action, sent;
        const char* text;
    } cases[] = {
        {onAir.get(), 1003, 1145, "MediaSetContrast", 255, QAbstractSlider::SliderSingleStepAdd,
         255, "C:255"},
        {onAir.get(), 1003, 1145, "MediaSetContrast", 1, QAbstractSlider::SliderPageStepSub, 0,
         "C:0"},
        {onAir.get(), 1004, 1146, "MediaSetBrightness", 128, QAbstractSlider::SliderPageStepAdd,
         138, "L:138"},
        {onAir.get(), 1005, 1147, "MediaSetHue", 128, QAbstractSlider::SliderSingleStepSub, 127,
         "H:127"},
        {onAir.get(), 1007, 1149, "SetFieldPhase", 40, QAbstractSlider::SliderSingleStepAdd, 41,
         "41"},
        {onAir.get(), 1008, 1150, "SetLinePhase", 40, QAbstractSlider::SliderPageStepSub, 30, "30"},
        {capture.get(), 1132, 1145, "SetVideoInputContrast", 255,
         QAbstractSlider::SliderSingleStepAdd, 255, "C:255"},
        {capture.get(), 1135, 1148, "SetVideoInputSaturation", 0,
         QAbstractSlider::SliderSingleStepSub, 0, "S:0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bar << " " << c.start << " " << c.action);
        fake().ClearCalls();
        auto* bar = Get<QScrollBar>(c.page, c.bar);
        bar->setValue(c.start);
        bar->triggerAction(static_cast<QAbstractSlider::SliderAction>(c.action));
        EXPECT_EQ(Args(c.call), (std::vector<std::int64_t>{c.sent, kCard}));
        EXPECT_EQ(Get<QLabel>(c.page, c.label)->text(), QString::fromLatin1(c.text));
        // After the action the bar must sit on the value it sent. The max only matters for a bar
        // whose minimum lies above that value.
        EXPECT_EQ(bar->value(), std::max(c.sent, bar->minimum()));
    }
    // Dragging the thumb, releasing it or jumping to an end leaves the bar where it was and sends
    // that position, clamped to 0 to 255 (the on-air bars reach 256).
    const struct {
        QWidget* page;
        int bar;
        const char* call;
        int start, sent;
    } stay[] = {{onAir.get(), 1006, "MediaSetSaturation", 100, 100},
                {onAir.get(), 1007, "SetFieldPhase", 256, 255},
                {capture.get(), 1133, "SetVideoInputBrightness", 7, 7}};
    for (const auto& c : stay) {
        // -1 is not a Qt action; it marks the drag-and-release case handled in the branch below.
        for (int action : {int(QAbstractSlider::SliderMove), int(QAbstractSlider::SliderToMaximum),
                           int(QAbstractSlider::SliderToMinimum), -1}) {
            SCOPED_TRACE(testing::Message() << c.bar << " action " << action);
            fake().ClearCalls();
            auto* bar = Get<QScrollBar>(c.page, c.bar);
            bar->setValue(c.start);
            if (action < 0) {
                // A thumb dragged and let go.
                bar->setSliderDown(true);
                // The thumb is moved far from the start, to 3 for high starts and to 200 for low
                // ones, so that a page which sent the moved position would be caught.
                bar->setSliderPosition(c.start > 128 ? 3 : 200);
                bar->setSliderDown(false);
            } else {
                bar->setSliderPosition(c.start > 128 ? 3 : 200);
                bar->triggerAction(static_cast<QAbstractSlider::SliderAction>(action));
            }
            // The bar ends on the clamped start. For the field phase started at 256, that is 255.
            EXPECT_EQ(bar->value(), std::max(c.sent, bar->minimum()));
            // Every call made during the action must carry the start value, so no intermediate
            // thumb position may ever reach the SDK.
            ASSERT_GE(fake().Count(c.call), 1);
            for (const auto& call : fake().Calls(c.call)) {
                EXPECT_EQ(call.args, (std::vector<std::int64_t>{c.sent, kCard}));
            }
        }
    }
}

// The genlock phases sit in the on-air page's group "场相位自动调整" with their adjustment.
TEST_F(DemoPages, PhasesSitInTheirGroup) {
    // The group is found by its title. If several groups share the title, the last one found is
    // used.
    auto onAir = Make<demo::CCurVideoDlg>();
    QGroupBox* group = nullptr;
    for (auto* box : onAir->findChildren<QGroupBox*>()) {
        if (box->title() == QStringLiteral("场相位自动调整")) {
            group = box;
        }
    }
    ASSERT_NE(group, nullptr);
    // The field and line phase bars must be inside the group, while contrast, brightness, hue and
    // saturation must not be.
    for (int id : {1007, 1008}) {
        EXPECT_NE(group->findChild<QScrollBar*>(QString::number(id)), nullptr) << id;
    }
    for (int id : {1003, 1004, 1005, 1006}) {
        EXPECT_EQ(group->findChild<QScrollBar*>(QString::number(id)), nullptr) << id;
    }
}

// The file information is set after the page exists, and the test waits for the list to change.
// The lists are therefore rebuilt from information read after Init, not only at start. List 1036
// holds the sub-picture streams and list 1059 the audio streams, each numbered 0 to count minus 1.
TEST_F(DemoPages, OnAirDvdListsFollowTheStreamCounts) {
    auto page = Make<demo::CCurVideoDlg>();
    MediaFileInformation info{};
    info.nSubpictureStreams = 2;
    info.nAudioStreams = 3;
    fake().SetInformation("MediaGetFileInformation", info);
    ASSERT_TRUE(demotest::WaitFor([&] { return Entries(page.get(), 1036).size() == 2; }));
    EXPECT_EQ(Entries(page.get(), 1036), (QStringList{"0", "1"}));
    EXPECT_EQ(Entries(page.get(), 1059), (QStringList{"0", "1", "2"}));
    // The operator picks audio stream 2; twelve sub-picture streams rebuild only their list.
    Choose(page.get(), 1059, 2);
    // Choosing an entry sends its index, here 2, as the DVD audio index.
    EXPECT_EQ(Args("MediaSetDvdAudioIndex"), (std::vector<std::int64_t>{2, kCard}));
    info.nSubpictureStreams = 12;
    fake().SetInformation("MediaGetFileInformation", info);
    ASSERT_TRUE(demotest::WaitFor([&] { return Entries(page.get(), 1036).size() == 12; }));
    QStringList twelve;
    for (int i = 0; i < 12; ++i) {
        twelve.push_back(QString::number(i));
    }
    EXPECT_EQ(Entries(page.get(), 1036), twelve);
    // When only the sub-picture count changes, the audio list keeps the operator's choice of
    // stream 2.
    EXPECT_EQ(Get<QComboBox>(page.get(), 1059)->currentIndex(), 2);
    // A file without DVD streams: both lists hold "0".
    fake().SetInformation("MediaGetFileInformation", MediaFileInformation{});
    // With zero streams, each list still holds the single entry "0", unlike the standby page
    // below.
    ASSERT_TRUE(demotest::WaitFor([&] { return Entries(page.get(), 1059).size() == 1; }));
    EXPECT_EQ(Entries(page.get(), 1036), QStringList{"0"});
    EXPECT_EQ(Entries(page.get(), 1059), QStringList{"0"});
}

// Here the information is set before the page is made, so Init already finds the standby file. Its
// total time packs one field per byte: 0x01020304 is shown as 01:02:03:04. With no sub-picture
// streams, the standby list stays empty.
TEST_F(DemoPages, StandbyPageShowsTheStandbyFile) {
    MediaFileInformation info{};
    info.ulTotalTime = 0x01020304;
    info.nPictureWidth = 352;
    info.nPictureHeight = 288;
    info.nAudioStreams = 3;
    fake().SetInformation("MediaNextGetFileInformation", info);
    auto page = Make<demo::CNextVideoDlg>();
    ASSERT_TRUE(demotest::WaitFor([&] { return Entries(page.get(), 1059).size() == 3; }));
    EXPECT_EQ(Entries(page.get(), 1059), (QStringList{"0", "1", "2"}));
    EXPECT_TRUE(Entries(page.get(), 1036).isEmpty());
    EXPECT_EQ(Get<QLabel>(page.get(), 1033)->text(), QStringLiteral("01:02:03:04"));
    // A typed source width gives way to the file's.
    Type(page.get(), 1042, "999");
    ASSERT_TRUE(
        demotest::WaitFor([&] { return Get<QLineEdit>(page.get(), 1042)->text() == "352"; }));
    EXPECT_EQ(Get<QLineEdit>(page.get(), 1043)->text(), QStringLiteral("288"));
    // With 10 typed into edit 1048 and button 1050 clicked, the page enables the playback DVE
    // once. It then sends the file's 352 x 288 as the source window and a 720 x 576 destination
    // offset by 10.
    Type(page.get(), 1048, "10");
    Get<QPushButton>(page.get(), 1050)->click();
    EXPECT_EQ(fake().Count("MediaEnablePlaybackDve"), 1);
    EXPECT_EQ(Args("MediaNextSetDveSourceWindow"),
              (std::vector<std::int64_t>{0, 0, 352, 288, kCard}));
    EXPECT_EQ(Args("MediaNextSetDveDestWindow"),
              (std::vector<std::int64_t>{10, 0, 720, 576, kCard}));
}

// Stop is sent with 2 before any open and with 1 after one. After the stop, RecorderOpen reports
// false.
TEST_F(DemoPages, RecorderSettingsAndFile) {
    auto page = Make<demo::CCaptureDlg>();
    // Stop without an open still tells the SDK.
    Get<QPushButton>(page.get(), 1143)->click();
    EXPECT_EQ(Args("RecorderStop"), (std::vector<std::int64_t>{2, kCard}));
    fake().ClearCalls();
    // With radio 1026 chosen and index 1 in lists 1024 and 1137, the record handed over by button
    // 1139 must hold file type 3, bit rate 4200, sampling 1, aspect 1, quality 80, and 288 rows of
    // 360.
    Get<QRadioButton>(page.get(), 1026)->click();
    Get<QComboBox>(page.get(), 1024)->setCurrentIndex(1);
    Get<QComboBox>(page.get(), 1137)->setCurrentIndex(1);
    Get<QPushButton>(page.get(), 1139)->click();
    const RecorderConfiguration r = fake().Recorder();
    EXPECT_EQ((std::vector<int>{r.nFileType, r.nBitRate, r.nSampling, r.nAspectRatio, r.nQuality,
                                r.nHeight, r.nWidth}),
              (std::vector<int>{3, 4200, 1, 1, 80, 288, 360}));

    // The input as the source; the file is opened once, the button does nothing while it is.
    Get<QComboBox>(page.get(), 1138)->setCurrentIndex(1);
    Get<QPushButton>(page.get(), 1139)->click();
    // Two save answers are queued. The second click on 1141 must not use one, because the recorder
    // is already open and the dialog is shown only once.
    dialogs.saveAnswers = {QStringLiteral("/tmp/录像.mpg"), QStringLiteral("/tmp/other.mpg")};
    Get<QPushButton>(page.get(), 1141)->click();
    ASSERT_EQ(fake().Count("RecorderOpen"), 1);
    EXPECT_EQ(fake().Calls("RecorderOpen")[0].text, "/tmp/录像.mpg");
    EXPECT_EQ(fake().Calls("RecorderOpen")[0].args, (std::vector<std::int64_t>{1, kCard}));
    Get<QPushButton>(page.get(), 1141)->click();
    EXPECT_EQ(dialogs.saveCalls, 1);
    EXPECT_EQ(fake().Count("RecorderOpen"), 1);
    // The length shows while the recorder is open.
    fake().SetRecorderLength({0, 1, 2, 3});
    ASSERT_TRUE(demotest::WaitFor(
        [&] { return Get<QLabel>(page.get(), 1159)->text() == QStringLiteral("00:01:02:03"); }));
    Get<QPushButton>(page.get(), 1142)->click();
    EXPECT_EQ(Args("RecorderStart"), (std::vector<std::int64_t>{1, kCard}));
    Get<QPushButton>(page.get(), 1143)->click();
    EXPECT_EQ(Args("RecorderStop"), (std::vector<std::int64_t>{1, kCard}));
    EXPECT_FALSE(page->RecorderOpen());

    // A refused open: message, and a new file may be chosen.
    fake().SetResult("RecorderOpen", 0);
    Get<QPushButton>(page.get(), 1141)->click();
    EXPECT_EQ(dialogs.messages, QStringList{QStringLiteral("打开视频采集失败！")});
    EXPECT_FALSE(page->RecorderOpen());
}

// Each card type the fake reports disables its own set of the page's radio buttons, and 0x7A20
// disables none. A new page is made for each type after the type is set, and both lists are sorted
// so that only membership counts.
TEST_F(DemoPages, SystemPageDisablesWhatTheModelLacks) {
    const std::vector<int> all = {1056, 1061, 1057, 1106, 1109, 1107, 1108, 1105, 1020,
                                  1102, 1103, 1104, 1040, 1027, 1032, 1063, 1064, 1113,
                                  1067, 1076, 1084, 1085, 1080, 1081, 1082, 1083};
    const struct {
        unsigned type;
        std::vector<int> disabled;
    } cases[] = {
        {0x7A40, {1109, 1064, 1084, 1085, 1067, 1076, 1080, 1081, 1020, 1102, 1103, 1063}},
        {0x7A10, {1109, 1064, 1084, 1085, 1067, 1076, 1080, 1081, 1105, 1104, 1113, 1082, 1083}},
        {0x7A20, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        fake().SetOut("GetCardTypeNumber", c.type);
        auto page = Make<demo::CSystemDlg>();
        std::vector<int> disabled;
        for (int id : all) {
            if (!Get<QRadioButton>(page.get(), id)->isEnabled()) {
                disabled.push_back(id);
            }
        }
        std::vector<int> expected = c.disabled;
        std::sort(expected.begin(), expected.end());
        std::sort(disabled.begin(), disabled.end());
        EXPECT_EQ(disabled, expected);
    }
}

// The reported sources and the relay modes, keyed by their first argument (1 and 10), decide which
// radio buttons start checked. Showing them must not send SetSyncSource back. Each click below
// then sends its own setting with the values listed, for example 11 and 1 for the video relay
// button 1083.
TEST_F(DemoPages, SystemPageShowsAndSetsTheBoard) {
    fake().SetOut("GetSyncSource", 77);
    fake().SetOut("GetVideoSource", 6);
    fake().SetOut("GetAudioSource", 3);
    fake().SetOut("GetAudioRelayMode#1", 1, 0);
    fake().SetOut("GetVideoRelayMode#10", 1, 0);
    fake().SetOut("GetCardTypeNumber", 0x7A20);
    auto page = Make<demo::CSystemDlg>();
    for (int id : {1056, 1057, 1027, 1064, 1067, 1085, 1081, 1082}) {
        EXPECT_TRUE(Get<QRadioButton>(page.get(), id)->isChecked()) << id;
    }
    EXPECT_TRUE(fake().Calls("SetSyncSource").empty());
    const struct {
        int id;
        const char* call;
        std::vector<std::int64_t> args;
    } clicks[] = {
        {1107, "SetSyncSource", {1, kCard}},        {1061, "SetVideoMode", {0, kCard}},
        {1032, "SetVideoSource", {7, kCard}},       {1113, "SetAudioSource", {2, kCard}},
        {1084, "SetAudioRelayMode", {1, 0, kCard}}, {1083, "SetVideoRelayMode", {11, 1, kCard}}};
    for (const auto& c : clicks) {
        fake().ClearCalls();
        Get<QRadioButton>(page.get(), c.id)->click();
        EXPECT_EQ(Args(c.call), c.args) << c.id;
    }
}

// Init must send nothing. Choosing index 0 in lists 1125 and 1126 sends the playback mode as (2,
// 1) and (2, 2).
TEST_F(DemoPages, AudioPageSendsOutputModeAndSwitches) {
    auto page = Make<demo::CAudioDlg>();
    EXPECT_TRUE(fake().Calls().empty());
    Choose(page.get(), 1125, 0);
    Choose(page.get(), 1126, 0);
    auto calls = fake().Calls("SetAudioPlayBackMode");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].args, (std::vector<std::int64_t>{2, 1, kCard}));
    EXPECT_EQ(calls[1].args, (std::vector<std::int64_t>{2, 2, kCard}));

    // The automatic volume button toggles. Its first click sends the enable and shows "禁止", and
    // its second sends the disable and shows "使能" again, with each export called once.
    auto* button = Get<QPushButton>(page.get(), 1012);
    button->click();
    EXPECT_EQ(button->text(), QStringLiteral("禁止"));
    button->click();
    EXPECT_EQ(button->text(), QStringLiteral("使能"));
    EXPECT_EQ(fake().Count("MediaEnableAudioVolumnAutoAdjust"), 1);
    EXPECT_EQ(fake().Count("MediaDisableAudioVolumnAutoAdjust"), 1);
    Get<QPushButton>(page.get(), 1013)->click();
    EXPECT_EQ(fake().Count("CapturedStreamEnableAudioVolumnAutoAdjust"), 1);

    Type(page.get(), 1009, "300");
    Get<QPushButton>(page.get(), 1010)->click();
    EXPECT_EQ(Args("MediaSetAudioVolumn"), (std::vector<std::int64_t>{300, kCard}));
    Choose(page.get(), 1014, 3);
    EXPECT_EQ(Args("MediaNextSetAudioChannel"), (std::vector<std::int64_t>{3, kCard}));
}

TEST_F(DemoPages, OnAirPageControls) {
    auto page = Make<demo::CCurVideoDlg>();
    // The page counts the CG layer as shown without telling the SDK at its initialisation.
    EXPECT_EQ(fake().Count("EnableCgOverlay"), 0);
    EXPECT_EQ(fake().Count("DisableCgOverlay"), 0);
    // Index 1 of the overlay list is sent as overlay mode 2.
    Choose(page.get(), 1129, 1);
    EXPECT_EQ(Args("SetVideoOverlayMode"), (std::vector<std::int64_t>{2, kCard}));

    // Button 1082 hands over one mosaic rectangle at 50,50 of 150 x 100 with level 30. Button 1118
    // makes a second MediaSetMosaicRectangles call with zero rectangles, which is why call index 1
    // is read.
    Get<QPushButton>(page.get(), 1082)->click();
    const auto mosaic = fake().Mosaic();
    ASSERT_EQ(mosaic.size(), 1u);
    EXPECT_EQ((std::vector<int>{mosaic[0].nX, mosaic[0].nY, mosaic[0].nWidth, mosaic[0].nHeight,
                                mosaic[0].nLevel}),
              (std::vector<int>{50, 50, 150, 100, 30}));
    Get<QPushButton>(page.get(), 1118)->click();
    EXPECT_EQ(Args("MediaSetMosaicRectangles", 1), (std::vector<std::int64_t>{0, 0, kCard}));

    // As the page counts the CG layer as shown from the start, the first click sends the disable.
    auto* cg = Get<QPushButton>(page.get(), 1128);
    cg->click();
    EXPECT_EQ(cg->text(), QStringLiteral("使能字幕"));
    cg->click();
    EXPECT_EQ(cg->text(), QStringLiteral("取消字幕"));
    EXPECT_EQ(fake().Count("DisableCgOverlay"), 1);
    EXPECT_EQ(fake().Count("EnableCgOverlay"), 1);

    // With text that is not a number in edit 1130, the transform is still triggered once, with
    // effect 10 and duration 0.
    Type(page.get(), 1130, "abc");
    Get<QPushButton>(page.get(), 1131)->click();
    EXPECT_EQ(Args("VideoStreamSetTransformEffect"), (std::vector<std::int64_t>{10, kCard}));
    EXPECT_EQ(Args("VideoStreamSetTransformEffectDuration"), (std::vector<std::int64_t>{0, kCard}));
    EXPECT_EQ(fake().Count("VideoStreamTriggerTransform"), 1);

    // Button 1122 reads the field phase back from the SDK into both the bar and its label.
    fake().SetOut("GetFieldPhase", 77);
    Get<QPushButton>(page.get(), 1122)->click();
    EXPECT_EQ(Get<QScrollBar>(page.get(), 1007)->value(), 77);
    EXPECT_EQ(Get<QLabel>(page.get(), 1149)->text(), QStringLiteral("77"));

    // The snapshot goes to vx6k_1.bmp in the application's directory, which the page passes to the
    // SDK as text.
    Get<QPushButton>(page.get(), 1127)->click();
    ASSERT_EQ(fake().Count("RecorderPlaybackFrameToFile"), 1);
    const std::string snapshot = fake().Calls("RecorderPlaybackFrameToFile")[0].text;
    EXPECT_EQ(snapshot, QCoreApplication::applicationDirPath().toStdString() + "/vx6k_1.bmp");
}

TEST_F(DemoPages, BackgroundPictureReachesTheSdkAsAFullFrame) {
    // A 320 x 240 picture, every pixel of it a colour of its own column and row.
    char path[] = "/tmp/demo_backgroundXXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    // The header precedes 320 x 240 pixels of three bytes each. Their values are x, y and 1 + x /
    // 2, so each pixel tells which source column and row it came from.
    std::vector<std::uint8_t> file = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 64, 1, 240, 0, 24, 0x20};
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 320; ++x) {
            file.push_back(static_cast<std::uint8_t>(x));
            file.push_back(static_cast<std::uint8_t>(y));
            file.push_back(static_cast<std::uint8_t>(1 + x / 2));
        }
    }
    ASSERT_EQ(::write(fd, file.data(), file.size()), static_cast<ssize_t>(file.size()));
    ::close(fd);
    auto page = Make<demo::CCurVideoDlg>();
    // The first click opens the temporary file and the second gets a path that does not exist.
    dialogs.openAnswers = {QString::fromLatin1(path), QStringLiteral("/nonexistent.tga")};
    Get<QPushButton>(page.get(), 1062)->click();
    ::unlink(path);
    const auto frame = fake().Background();
    ASSERT_EQ(frame.size(), 720u * 576u);
    for (int y : {0, 100, 575}) {
        for (int x : {0, 1, 2, 3, 500, 719}) {
            // Nearest source pixel by integer scaling. For x 719, sx is 719 * 320 / 720 = 319,
            // giving blue 319 & 0xFF = 63 and red 1 + 159 = 160. For y 575, sy is 239. The file's
            // three bytes per pixel become blue, green and red under an opaque alpha byte.
            const int sx = x * 320 / 720;
            const int sy = y * 240 / 576;
            const std::uint32_t expected = 0xFF000000u | ((1u + sx / 2) << 16) |
                                           (std::uint32_t(sy) << 8) | (std::uint32_t(sx) & 0xFF);
            EXPECT_EQ(frame[y * 720 + x], expected) << x << "," << y;
        }
    }
    // A picture that cannot be read sends nothing.
    Get<QPushButton>(page.get(), 1062)->click();
    // The count stays at the one call from the first picture, so the unreadable file sent nothing.
    EXPECT_EQ(fake().Count("MediaSetBackgroundPicture"), 1);
}

} // namespace
