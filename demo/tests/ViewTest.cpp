// The main view, the playback watch thread and the start-up against the recording stand-in of
// the exports.
#include "Application.h"
#include "DemoTestSupport.h"
#include "DemoView.h"
#include "FakeSdk.h"
#include "Pages.h"

#include "os/sync.h"
#include "os/testing.h"
#include "os/ui.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using demotest::FakeSdk;

// Card number given to every view these tests open; the SDK calls they check carry it as their
// last argument.
constexpr unsigned kCard = 3;
// Message the view shows once file analysis fails; two tests compare the recorded messages with
// it.
const QString kAnalysisFailed = QStringLiteral("素材文件存在问题，请重新转码！");

// Looks up a direct child whose object name is the decimal id, for example "1001". If it is
// missing, the test records a non-fatal failure and nullptr is returned.
template <typename T> T* Own(QWidget* view, int id) {
    T* w = view->findChild<T*>(QString::number(id), Qt::FindDirectChildrenOnly);
    EXPECT_NE(w, nullptr) << id;
    return w;
}

// Packs hours, minutes, seconds and frames into one byte each, hours highest. For example, Tc(1,
// 2, 3, 4) is 0x01020304, which the status timer shows as "01:02:03:04".
std::uint32_t Tc(unsigned h, unsigned m, unsigned s, unsigned f) {
    return (h << 24) | (m << 16) | (s << 8) | f;
}

// The cases below fix the rule: the result is true when fewer than five whole seconds are left,
// including at or past the end. Exactly five left is false, while five less a frame is true.
TEST(ProgrammeNearEnd, CountsTheSecondsLeftAcrossMinutesAndHours) {
    const struct {
        std::uint32_t length, position;
        bool nearEnd;
    } cases[] = {
        {Tc(0, 0, 3, 0), Tc(0, 0, 0, 0), true},    // a 3-second file: at once
        {Tc(0, 0, 30, 0), Tc(0, 0, 20, 0), false}, // 10 seconds left
        {Tc(0, 0, 30, 0), Tc(0, 0, 25, 24), true}, // 5 seconds and a frame: not 5 whole seconds
        {Tc(0, 0, 30, 0), Tc(0, 0, 25, 0), false}, // exactly 5 left
        {Tc(0, 1, 2, 0), Tc(0, 0, 58, 0), true},   // 4 seconds left across the minute
        {Tc(0, 1, 0, 0), Tc(0, 0, 56, 0), true},   // a one-minute file, 4 seconds before its end
        {Tc(0, 1, 0, 0), Tc(0, 0, 50, 0), false},
        {Tc(1, 0, 2, 0), Tc(0, 59, 59, 0), true}, // across the hour
        {Tc(1, 0, 2, 0), Tc(0, 59, 50, 0), false},
        {Tc(0, 0, 10, 0), Tc(0, 0, 10, 5), true}, // past the end
        {Tc(0, 0, 10, 0), Tc(0, 0, 10, 0), true},
    };
    // The hex output makes a failing case readable as packed time code.
    for (const auto& c : cases) {
        EXPECT_EQ(demo::ProgrammeNearEnd(c.length, c.position), c.nearEnd)
            << std::hex << c.length << " at " << c.position;
    }
}

class DemoView : public ::testing::Test {
protected:
    // Each test starts from a cleared fake with these two outputs set. The card type value is what
    // the first-update test expects to see as the model text.
    void SetUp() override {
        demotest::App();
        fake().Reset();
        fake().SetOut("GetVideoMode", 1);
        fake().SetOut("GetCardTypeNumber", 0x7A20);
    }
    // The view is destroyed before the fake is reset, so the calls it makes while closing reach
    // the fake before its state is cleared.
    void TearDown() override {
        view_.reset();
        fake().Reset();
    }
    FakeSdk& fake() { return FakeSdk::Instance(); }

    // `count` is the first OpenCard argument, as the first-update test checks ({1, kCard}).
    // OnInitialUpdate is the step that opens the card and starts the watch thread.
    demo::CVx7000castDemoView* Open(unsigned count = 1) {
        view_ = std::make_unique<demo::CVx7000castDemoView>(count, kCard);
        view_->OnInitialUpdate();
        return view_.get();
    }

    // Browses to `file` whose standby information says `length`.
    void Browse(const QString& file, std::uint32_t length) {
        // Every other field of the standby information stays zero.
        MediaFileInformation info{};
        info.ulTotalTime = length;
        fake().SetInformation("MediaNextGetFileInformation", info);
        // The next open-file dialog answers with `file`. Clicking 1001 then runs the whole browse
        // path: analysis, open and seek.
        dialogs.openAnswers = {file};
        Own<QPushButton>(view_.get(), 1001)->click();
    }

    // Waits until the watch thread sits in its wait for the end of the file.
    bool WatchWaiting() { return os::testing::WaitUntilBlocked(fake().EndOfFileEvent(), 1, 10000); }

    // Declared before view_, so the view is destroyed first and its closing messages still land
    // here.
    demotest::RecordedDialogs dialogs;
    std::unique_ptr<demo::CVx7000castDemoView> view_;
};

// Each SetOut value is read during the first update and shown as text. For example, 0x050104
// becomes "5.1.4" and 0x1234 becomes "00001234".
TEST_F(DemoView, FirstUpdateOpensTheCardAndBindsTheWindows) {
    fake().SetOut("GetSerialNumber", 0x1234);
    fake().SetOut("GetFPGAVersion", 0x050104);
    fake().SetOut("GetBoardVersion", 0x010203);
    auto* view = Open();
    EXPECT_EQ(fake().Calls("OpenCard")[0].args, (std::vector<std::int64_t>{1, kCard}));
    // The event name ends in the card number 3.
    EXPECT_EQ(fake().Calls("InitialEndOfFilePlaybackEvent")[0].text,
              "TarnelVx7000castEndOfFilePlaybackEvent3");
    EXPECT_EQ(Own<QLineEdit>(view, 1012)->text(), QStringLiteral("Vx7000Pro"));
    EXPECT_EQ(Own<QLineEdit>(view, 1011)->text(), QStringLiteral("00001234"));
    EXPECT_EQ(Own<QLineEdit>(view, 1015)->text(), QStringLiteral("5.1.4"));
    EXPECT_EQ(Own<QLineEdit>(view, 1016)->text(), QStringLiteral("1.2.3"));

    // The previews and meters get the windows of their own widgets.
    auto previews = fake().Calls("VideoPreviewWindowSet");
    // There is one preview per window: output 1005 on channel 0, then 1006.
    ASSERT_EQ(previews.size(), 2u);
    auto* output = Own<QWidget>(view, 1005);
    EXPECT_EQ(previews[0].args[0], 0);
    EXPECT_EQ(previews[0].args[1], static_cast<std::int64_t>(output->winId()));
    EXPECT_NE(previews[0].args[1], 0);
    // The fifth argument is the widget width less two.
    EXPECT_EQ(previews[0].args[4], output->width() - 2);
    EXPECT_EQ(previews[1].args[1], static_cast<std::int64_t>(Own<QWidget>(view, 1006)->winId()));
    // Two meter calls are made at start. The second binds widget 1099's window.
    auto bars = fake().Calls("MediaSetVolumnShowBarMode");
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_EQ(bars[1].args,
              (std::vector<std::int64_t>{
                  2, 1, static_cast<std::int64_t>(Own<QWidget>(view, 1099)->winId()), kCard}));
    EXPECT_EQ(fake().Calls("CapturedStreamSetDelayTime")[0].args,
              (std::vector<std::int64_t>{5, 0, kCard}));
    // These boxes start checked. 1097, the in-picture level display, starts unchecked, and the
    // rate field starts at "1".
    for (int id : {1077, 1079, 1081, 1082, 1083, 1084}) {
        EXPECT_TRUE(Own<QCheckBox>(view, id)->isChecked()) << id;
    }
    EXPECT_FALSE(Own<QCheckBox>(view, 1097)->isChecked());
    EXPECT_EQ(Own<QLineEdit>(view, 1018)->text(), QStringLiteral("1"));
    EXPECT_TRUE(view->WatchThreadRunning());

    // The level display inside the picture and back to the meters.
    fake().ClearCalls();
    // Each toggle makes two meter calls, so four in all. Switching on sends {1, 5, 0, kCard}, and
    // switching back binds 1098's window in the third call.
    Own<QCheckBox>(view, 1097)->click();
    Own<QCheckBox>(view, 1097)->click();
    bars = fake().Calls("MediaSetVolumnShowBarMode");
    ASSERT_EQ(bars.size(), 4u);
    EXPECT_EQ(bars[0].args, (std::vector<std::int64_t>{1, 5, 0, kCard}));
    EXPECT_EQ(bars[2].args[2], static_cast<std::int64_t>(Own<QWidget>(view, 1098)->winId()));
}

// The status timer updates the widgets on its own, so the test polls with WaitFor instead of
// reading them at once.
TEST_F(DemoView, StatusTimerShowsTimeCodeStatesAndInput) {
    auto* view = Open();
    fake().SetOut("MediaGetTimeCode", Tc(1, 2, 3, 4));
    fake().SetOut("MediaGetStatus", 2);
    fake().SetOut("MediaNextGetStatus", 1);
    fake().SetOut("GetVideoInputStatus", 1);
    ASSERT_TRUE(demotest::WaitFor([&] {
        return Own<QLabel>(view, 1021)->text() == QStringLiteral("Locked") &&
               Own<QLineEdit>(view, 1007)->text() == QStringLiteral("01:02:03:04");
    }));
    EXPECT_EQ(Own<QLabel>(view, 1058)->text(), QStringLiteral("播放"));
    EXPECT_EQ(Own<QLabel>(view, 1065)->text(), QStringLiteral("打开"));
    // A failed query keeps the last text.
    fake().SetResult("GetVideoInputStatus", 0);
    fake().SetOut("GetVideoInputStatus", 0);
    fake().SetOut("MediaGetStatus", 9);
    ASSERT_TRUE(demotest::WaitFor([&] { return Own<QLabel>(view, 1058)->text() == "空"; }));
    EXPECT_EQ(Own<QLabel>(view, 1021)->text(), QStringLiteral("Locked"));
}

TEST_F(DemoView, PlaybackButtonsAndRate) {
    auto* view = Open();
    // The play button alternates between two texts and makes one MediaPlay or MediaPause call per
    // click.
    auto* play = Own<QPushButton>(view, 1002);
    play->click();
    EXPECT_EQ(play->text(), QStringLiteral("暂停"));
    play->click();
    EXPECT_EQ(play->text(), QStringLiteral("播放"));
    EXPECT_EQ(fake().Count("MediaPlay"), 1);
    EXPECT_EQ(fake().Count("MediaPause"), 1);
    // 1080 is the first-frame pause box. After a switch through 1004 with it on, the play button
    // reads the play text again.
    Own<QCheckBox>(view, 1080)->click();
    Own<QPushButton>(view, 1004)->click();
    EXPECT_EQ(play->text(), QStringLiteral("播放"));
    EXPECT_EQ(fake().Count("MediaSwitch"), 1);

    // Every rate is sent as the text reads as a fraction, unreadable text as 0, and the view
    // shows no message of its own: the SDK's result is the refusal.
    const struct {
        const char* text;
        double rate;
    } rates[] = {{"abc", 0}, {"0", 0}, {"-2", -2}, {"1.5", 1.5}, {"2x", 2}, {"", 0}};
    // Each text is read as a leading number. "2x" gives 2, while "abc" and the empty text give 0,
    // and the call is still made.
    for (const auto& r : rates) {
        fake().ClearCalls();
        dialogs.messages.clear();
        Own<QLineEdit>(view, 1018)->setText(QString::fromLatin1(r.text));
        Own<QPushButton>(view, 1017)->click();
        ASSERT_EQ(fake().Count("MediaSetRate"), 1) << r.text;
        EXPECT_DOUBLE_EQ(fake().Calls("MediaSetRate")[0].real, r.rate) << r.text;
        EXPECT_TRUE(dialogs.messages.isEmpty()) << r.text;
    }
}

TEST_F(DemoView, EscapeAndTheButtonRestoreTheDefaults) {
    auto* view = Open();
    // Escape in the rate field and button 2 both end in RestoreDefault, one call each.
    QTest::keyClick(Own<QLineEdit>(view, 1018), Qt::Key_Escape);
    EXPECT_EQ(fake().Count("RestoreDefault"), 1);
    Own<QPushButton>(view, 2)->click();
    EXPECT_EQ(fake().Count("RestoreDefault"), 2);
}

TEST_F(DemoView, EnterHidesTheAudioPageUntilItsTabIsChosenAgain) {
    auto* view = Open();
    // Index 1 of tab widget 1008 holds the audio page.
    auto* tabs = view->findChild<QTabWidget*>("1008");
    tabs->setCurrentIndex(1);
    QWidget* audio = view->AudioPage();
    ASSERT_FALSE(audio->isHidden());
    // Return in the page's field 1009 hides the whole page. Choosing its tab again shows it.
    QTest::keyClick(audio->findChild<QLineEdit*>("1009"), Qt::Key_Return);
    EXPECT_TRUE(audio->isHidden());
    tabs->setCurrentIndex(0);
    tabs->setCurrentIndex(1);
    EXPECT_FALSE(audio->isHidden());
}

TEST_F(DemoView, RegisterTestAndDump) {
    auto* view = Open();
    // Outputs keyed "Test#n" apply to Test calls whose first argument is n. Here 171 is 0xAB, the
    // address typed below.
    fake().SetOut("Test#171", 0xBEEF);
    Own<QLineEdit>(view, 1028)->setText("ab");
    Own<QLineEdit>(view, 1029)->setText("1f");
    Own<QLineEdit>(view, 1030)->setText("ff");
    // The three fields are read as hexadecimal and the reply shows in lowercase hex, so 0xBEEF
    // becomes "beef".
    Own<QPushButton>(view, 1019)->click();
    EXPECT_EQ(fake().Calls("Test")[0].args,
              (std::vector<std::int64_t>{0xAB, 0x1F, 0xFF, 4, kCard}));
    EXPECT_EQ(Own<QLineEdit>(view, 1031)->text(), QStringLiteral("beef"));

    // mkdtemp replaces the X's in place, so `folder` then names the created directory.
    char folder[] = "/tmp/demo_stateXXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    ::setenv("XDG_STATE_HOME", folder, 1);
    fake().ClearCalls();
    // 145 is 0x91, the first value typed into 1014.
    fake().SetOut("Test#145", 7);
    Own<QLineEdit>(view, 1014)->setText("91");
    Own<QPushButton>(view, 1013)->click();
    Own<QLineEdit>(view, 1014)->setText("42");
    Own<QPushButton>(view, 1013)->click();
    ::unsetenv("XDG_STATE_HOME");
    // The two dumps together make 255 Test calls.
    EXPECT_EQ(fake().Count("Test"), 255);
    const std::string dump = std::string(folder) + "/vx7000cast/adv7343.txt";
    struct stat st {};
    ASSERT_EQ(::stat(dump.c_str(), &st), 0);
    // The 0777 mask keeps only the permission bits. The dump must be readable and writable by its
    // owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::FILE* f = std::fopen(dump.c_str(), "r");
    ASSERT_NE(f, nullptr);
    // Reads at most 8192 bytes, then shrinks the string to the count actually read.
    std::string text(8192, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), f));
    std::fclose(f);
    // Each line holds a register and its value in hex. The fake's output 7 appears as the value of
    // registers 0 and 1.
    EXPECT_EQ(text.substr(0, 28), " 0x0   0x7  \n  0x1   0x7  \n ");
    std::system((std::string("rm -rf ") + folder).c_str());
}

TEST_F(DemoView, BrowseAnalysesAndQueuesTheFile) {
    auto* view = Open();
    // The analysed demultiplexer number, 1 here, is passed on to the standby channel before the
    // open.
    MediaFileInformation analysed{};
    analysed.nDemultiplexer = 1;
    fake().SetInformation("GetAnalyzedMediaFileInformation", analysed);
    Own<QCheckBox>(view, 1080)->click(); // first-frame pause
    Browse(QStringLiteral("/media/节目.mpg"), Tc(0, 10, 0, 0));
    EXPECT_EQ(Own<QLineEdit>(view, 1000)->text(), QStringLiteral("/media/节目.mpg"));
    auto analysis = fake().Calls("GetAnalyzedMediaFileInformation");
    ASSERT_EQ(analysis.size(), 1u);
    EXPECT_EQ(analysis[0].text, "/media/节目.mpg");
    // 80 and the card number are the analysis arguments after the file name.
    EXPECT_EQ(analysis[0].args, (std::vector<std::int64_t>{80, kCard}));
    EXPECT_EQ(fake().Calls("MediaNextSetDemultiplexerNumber")[0].args,
              (std::vector<std::int64_t>{1, kCard}));
    EXPECT_EQ(fake().Calls("MediaNextOpen")[0].text, "/media/节目.mpg");
    // This seek follows the open while first-frame pause (1080) is on.
    EXPECT_EQ(fake().Calls("MediaNextSeek")[0].args, (std::vector<std::int64_t>{1, 0, kCard}));

    // A refused open: message.
    fake().SetResult("MediaNextOpen", 0);
    Browse(QStringLiteral("/media/b.mpg"), Tc(0, 10, 0, 0));
    EXPECT_EQ(dialogs.messages, QStringList{QStringLiteral("打开文件失败！")});
}

TEST_F(DemoView, AnalysisFailingTwiceStopsTheBrowse) {
    Open();
    // Output 1 makes analysis fail. The view tries once more, then shows the message and opens
    // nothing.
    fake().SetOut("GetAnalyzedMediaFileInformation", 1);
    Browse(QStringLiteral("/media/bad.mpg"), Tc(0, 0, 3, 0));
    EXPECT_EQ(fake().Count("GetAnalyzedMediaFileInformation"), 2);
    EXPECT_EQ(dialogs.messages, QStringList{kAnalysisFailed});
    EXPECT_EQ(fake().Count("MediaNextOpen"), 0);
    EXPECT_EQ(fake().Count("MediaNextSetDemultiplexerNumber"), 0);
}

// A short file makes ProgrammeNearEnd true at position zero. The watch thread therefore loads the
// file again on the standby channel at once, giving the second MediaNextOpen.
TEST_F(DemoView, WatchThreadQueuesAShortFileAtOnceAndLoopsAtItsEnd) {
    auto* view = Open();
    // A 3-second file: the thread loads it again on the standby channel before any switch.
    Browse(QStringLiteral("/media/short.mpg"), Tc(0, 0, 3, 0));
    // The thread's opens happen on its own thread, so counts are awaited instead of checked
    // directly.
    ASSERT_TRUE(fake().WaitForCount("MediaNextOpen", 2));
    // Waiting for the thread to block makes the event set below land in its wait, not before it.
    ASSERT_TRUE(WatchWaiting());
    EXPECT_EQ(fake().Count("MediaSwitch"), 0);

    // End of file with automatic switching on: the SDK switches, the thread queues again.
    os::SetEvent(fake().EndOfFileEvent());
    ASSERT_TRUE(fake().WaitForCount("MediaNextOpen", 3));
    ASSERT_TRUE(WatchWaiting());
    EXPECT_EQ(fake().Count("MediaSwitch"), 0);

    // Off: the thread switches itself; with first-frame pause the play button shows "play".
    Own<QCheckBox>(view, 1084)->click();
    Own<QCheckBox>(view, 1080)->click();
    Own<QPushButton>(view, 1002)->click();
    ASSERT_EQ(Own<QPushButton>(view, 1002)->text(), QStringLiteral("暂停"));
    os::SetEvent(fake().EndOfFileEvent());
    ASSERT_TRUE(fake().WaitForCount("MediaNextOpen", 4));
    EXPECT_EQ(fake().Count("MediaSwitch"), 1);
    EXPECT_TRUE(demotest::WaitFor(
        [&] { return Own<QPushButton>(view, 1002)->text() == QStringLiteral("播放"); }));
    // The thread's re-open must come after its switch. Searching from `sw` checks that order.
    const auto names = fake().Names();
    const auto sw = std::find(names.begin(), names.end(), "MediaSwitch");
    EXPECT_NE(std::find(sw, names.end(), "MediaNextOpen"), names.end());
    // The thread opens the file in an apartment-threaded COM thread of its own (the GUI thread
    // of this test has none).
    const auto opens = fake().Calls("MediaNextOpen");
    // `real` records the apartment state of the opening thread: 0 for the test's GUI thread, 1 for
    // every open made by the watch thread.
    EXPECT_EQ(opens[0].real, 0);
    for (std::size_t i = 1; i < opens.size(); ++i) {
        EXPECT_EQ(opens[i].real, 1) << i;
    }
}

TEST_F(DemoView, WatchThreadAnalysisFailureStillQueuesTheFile) {
    Open();
    Browse(QStringLiteral("/media/short.mpg"), Tc(0, 0, 3, 0));
    ASSERT_TRUE(fake().WaitForCount("MediaNextOpen", 2));
    ASSERT_TRUE(WatchWaiting());
    // Analysis fails only for the thread's next open. That open still happens, and the message
    // arrives on the GUI thread later, hence the wait.
    fake().SetOut("GetAnalyzedMediaFileInformation", 1);
    os::SetEvent(fake().EndOfFileEvent());
    ASSERT_TRUE(fake().WaitForCount("MediaNextOpen", 3));
    EXPECT_TRUE(
        demotest::WaitFor([&] { return dialogs.messages == QStringList{kAnalysisFailed}; }));
    // Only the two successful analyses set the demultiplexer number.
    EXPECT_EQ(fake().Count("MediaNextSetDemultiplexerNumber"), 2);
}

TEST_F(DemoView, ClosingWhileTheThreadWaitsEndsItWithoutASwitch) {
    auto* view = Open();
    // Without this, a switch by the SDK could not be told apart from one made by the thread.
    Own<QCheckBox>(view, 1084)->click(); // the thread would switch itself at an end of file
    Own<QCheckBox>(view, 1080)->click();
    Browse(QStringLiteral("/media/short.mpg"), Tc(0, 0, 3, 0));
    ASSERT_TRUE(fake().WaitForCount("MediaNextOpen", 2));
    ASSERT_TRUE(WatchWaiting());
    // A recording is open: it is stopped before the card closes.
    demo::CCaptureDlg* capture = view->CapturePage();
    // Supplies the save-file answer for the recording started by button 1141.
    demotest::RecordedDialogs local;
    local.saveAnswers = {QStringLiteral("/tmp/rec.mpg")};
    capture->findChild<QPushButton*>("1141")->click();
    ASSERT_TRUE(capture->RecorderOpen());
    // Destroying the view while the thread waits must end the thread without a switch, and in the
    // order checked below.
    view_.reset();
    EXPECT_EQ(fake().Count("MediaSwitch"), 0);
    const auto names = fake().Names();
    // Gives the index of the first call with this name. A missing name yields the list size, so it
    // fails the comparisons below.
    auto at = [&](const char* name) {
        return std::find(names.begin(), names.end(), name) - names.begin();
    };
    EXPECT_LT(at("RecorderStop"), at("CloseEndOfFilePlaybackEvent"));
    EXPECT_LT(at("CloseEndOfFilePlaybackEvent"), at("CloseCard"));
    EXPECT_EQ(names.back(), "CloseCard");
}

TEST_F(DemoView, FailedOpenShowsTheMessageAndStartsNothing) {
    // A zero OpenCard result makes the first update stop after its message. No event, thread or
    // system page is created, so closing has no event to close.
    fake().SetResult("OpenCard", 0);
    auto* view = Open();
    EXPECT_EQ(dialogs.messages, QStringList{QStringLiteral("Card open failed!")});
    EXPECT_FALSE(view->WatchThreadRunning());
    EXPECT_EQ(fake().Count("InitialEndOfFilePlaybackEvent"), 0);
    EXPECT_EQ(view->SystemPage(), nullptr);
    view_.reset();
    EXPECT_EQ(fake().Count("CloseEndOfFilePlaybackEvent"), 0);
    // The quit posted for the program is not left for the next test.
    QCoreApplication::removePostedEvents(qApp);
}

// ---- start-up -----------------------------------------------------------------------------

class DemoStart : public DemoView {
protected:
    // Runs the start-up; `answer` acts on the card-selection dialog once it is shown.
    bool Start(std::function<void(demo::CSelectCardDlg*)> answer) {
        // The zero timer fires inside the modal loop InitInstance runs for the card dialog, so
        // `answer` sees that dialog. ASSERT_NE only leaves the lambda.
        QTimer::singleShot(0, [answer] {
            auto* dialog = dynamic_cast<demo::CSelectCardDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            answer(dialog);
        });
        // Returns false when the start-up is cancelled or cannot count the cards.
        return app_.InitInstance();
    }
    void TearDown() override {
        // The application shuts down first. The base then drops any view and clears the fake.
        app_.ExitInstance();
        DemoView::TearDown();
    }
    // Destroyed before the base class's members, and so before view_ and dialogs.
    demo::CVx7000castDemoApp app_;
};

TEST_F(DemoStart, SixteenCardsAreListedAndTheChosenOneOpened) {
    fake().SetOut("GetTotalCardNumber", 16);
    QStringList listed;
    ASSERT_TRUE(Start([&](demo::CSelectCardDlg* dialog) {
        for (int i = 0; i < dialog->List()->count(); ++i) {
            listed.push_back(dialog->List()->itemText(i));
        }
        // Button "1" accepts the choice. The chosen list index, 12, becomes the OpenCard card
        // argument.
        dialog->List()->setCurrentIndex(12);
        dialog->findChild<QPushButton*>("1")->click();
    }));
    QStringList expected;
    // Cards are listed by their decimal index, "0" to "15".
    for (int i = 0; i < 16; ++i) {
        expected.push_back(QString::number(i));
    }
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(fake().Calls("OpenCard")[0].args, (std::vector<std::int64_t>{1, 12}));
    EXPECT_TRUE(app_.Frame()->isVisible());
    EXPECT_TRUE(app_.Frame()->windowTitle().endsWith(QStringLiteral("Vx7000castDemo")));

    // New and Open keep the one open card and the one thread.
    app_.Frame()->FileNew();
    app_.Frame()->FileNew();
    EXPECT_EQ(fake().Count("OpenCard"), 1);
    EXPECT_EQ(fake().Count("InitialEndOfFilePlaybackEvent"), 1);
    EXPECT_TRUE(app_.Frame()->View()->WatchThreadRunning());
    // Commands without a handler are disabled.
    for (int id : {57643, 57635, 57634, 57637, 57607}) {
        EXPECT_FALSE(app_.Frame()->Command(id)->isEnabled()) << id;
    }
    for (int id : {57600, 57601, 57603, 57604, 57664, 57665}) {
        EXPECT_TRUE(app_.Frame()->Command(id)->isEnabled()) << id;
    }
}

TEST_F(DemoStart, OpenedDocumentsFillTheRecentFileList) {
    char folder[] = "/tmp/demo_recentXXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    // User-scope native settings are redirected into the temporary folder, so the recent-file
    // profile stays there.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromLatin1(folder));
    fake().SetOut("GetTotalCardNumber", 1);
    ASSERT_TRUE(
        Start([](demo::CSelectCardDlg* dialog) { dialog->findChild<QPushButton*>("1")->click(); }));
    QStringList files;
    for (int i = 0; i < 5; ++i) {
        files.push_back(QStringLiteral("%1/doc%2.txt").arg(QString::fromLatin1(folder)).arg(i));
        // The temporary QFile creates an empty file and closes it as it is destroyed.
        QFile(files.back()).open(QIODevice::WriteOnly);
        app_.Frame()->OpenDocument(files.back());
    }
    // The newest first, four of them, in the profile under the program's company key.
    EXPECT_EQ(app_.Frame()->RecentFiles(), (QStringList{files[4], files[3], files[2], files[1]}));
    // File1 is the newest entry and File4 the oldest kept.
    QSettings profile(QString::fromUtf8(demo::kProfileCompany), demo::kProfileApplication);
    EXPECT_EQ(profile.value("Recent File List/File1").toString(), files[4]);
    EXPECT_EQ(profile.value("Recent File List/File4").toString(), files[1]);
    EXPECT_TRUE(app_.Frame()->windowTitle().startsWith(QStringLiteral("doc4.txt")));
    EXPECT_EQ(fake().Count("OpenCard"), 1);
    std::system((std::string("rm -rf ") + folder).c_str());
}

TEST_F(DemoStart, TheSdksMessageBoxesShowOnTheGuiThread) {
    fake().SetOut("GetTotalCardNumber", 1);
    ASSERT_TRUE(
        Start([](demo::CSelectCardDlg* dialog) { dialog->findChild<QPushButton*>("1")->click(); }));
    std::thread::id shownOn;
    // The message hook is replaced so the test can record which thread shows the box.
    demo::CurrentDialogs().message = [&](QWidget*, const QString& caption, const QString& text) {
        shownOn = std::this_thread::get_id();
        dialogs.messages.push_back(caption + ": " + text);
    };
    // A thread of the SDK shows a box: it goes on at once; the box appears on the GUI thread.
    std::thread sdk([] { os::MessageBoxA(nullptr, "找不到文件", "Vx7000cast", os::MB_OK); });
    sdk.join();
    EXPECT_TRUE(dialogs.messages.isEmpty());
    ASSERT_TRUE(demotest::WaitFor([&] { return !dialogs.messages.isEmpty(); }));
    EXPECT_EQ(dialogs.messages, QStringList{QStringLiteral("Vx7000cast: 找不到文件")});
    // The hook ran on the thread that runs this test, the GUI thread.
    EXPECT_EQ(shownOn, std::this_thread::get_id());
}

TEST_F(DemoStart, NoCardOpensTheFirstInNoCardMode) {
    // With zero cards the list is empty. Accepting still opens card 0 with the 0x8001 first
    // argument.
    fake().SetOut("GetTotalCardNumber", 0);
    int entries = -1;
    ASSERT_TRUE(Start([&](demo::CSelectCardDlg* dialog) {
        entries = dialog->List()->count();
        dialog->findChild<QPushButton*>("1")->click();
    }));
    EXPECT_EQ(entries, 0);
    EXPECT_EQ(fake().Calls("OpenCard")[0].args, (std::vector<std::int64_t>{0x8001, 0}));
}

TEST_F(DemoStart, CancelEndsBeforeAnyWindow) {
    fake().SetOut("GetTotalCardNumber", 2);
    // Button "2" cancels. InitInstance returns false before any frame exists or any card opens.
    EXPECT_FALSE(
        Start([](demo::CSelectCardDlg* dialog) { dialog->findChild<QPushButton*>("2")->click(); }));
    EXPECT_EQ(app_.Frame(), nullptr);
    EXPECT_EQ(fake().Count("OpenCard"), 0);
    // Any top-level widget left from the start-up must be hidden.
    for (auto* w : QApplication::topLevelWidgets()) {
        EXPECT_FALSE(w->isVisible()) << w->metaObject()->className();
    }
}

TEST_F(DemoStart, AFailedCardCountEndsSilently) {
    // A zero result from the card count ends the start-up before the dialog and without a message.
    // That is why InitInstance is called directly, with no timer left queued.
    fake().SetResult("GetTotalCardNumber", 0);
    EXPECT_FALSE(app_.InitInstance());
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_EQ(fake().Count("OpenCard"), 0);
}

} // namespace
