// The five setting pages of the main view's tab control. Each is created after its card number
// is set; Init reads what the page shows from the card and starts its timer.
#pragma once

#include <Vx7000cast.h>

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QTimer;

namespace demo {

// The on-air and standby pages' DVD stream list: rebuilt when its stream count changes.
struct DvdList {
    QComboBox* list = nullptr;
    int builtFor = 0;
    bool built = false;
    // Empties the list when the count differs from the one it was built for.
    void Track(int count);
    // Fills an unbuilt list: 0 to count - 1, or the single entry "0" when `single`; the first
    // entry selected.
    void Fill(int count, bool single);
};

// Board settings: standard, sync source, video and audio input, bypass relays.
class CSystemDlg : public QWidget {
public:
    explicit CSystemDlg(QWidget* parent = nullptr);
    void SetCardNumber(unsigned card) { card_ = card; }
    void Init();

private:
    QRadioButton* Radio(int id);
    unsigned card_ = 0;
};

// Volumes and channels of the two media, automatic volume, output audio.
class CAudioDlg : public QWidget {
public:
    explicit CAudioDlg(QWidget* parent = nullptr);
    void SetCardNumber(unsigned card) { card_ = card; }
    void Init();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void SendOutputMode();
    unsigned card_ = 0;
    bool playbackAuto_ = false;
    bool captureAuto_ = false;
    QComboBox* onAirChannel_;
    QComboBox* standbyChannel_;
    QComboBox* outputMode_;
    QComboBox* outputSource_;
    QLineEdit* onAirVolume_;
    QLineEdit* standbyVolume_;
    QPushButton* playbackAutoButton_;
    QPushButton* captureAutoButton_;
};

// Captured input DVE and picture controls, the recorder.
class CCaptureDlg : public QWidget {
public:
    explicit CCaptureDlg(QWidget* parent = nullptr);
    ~CCaptureDlg() override;
    void SetCardNumber(unsigned card) { card_ = card; }
    void Init();

    // Whether a recorder file is open, and the source open, start and stop use.
    bool RecorderOpen() const { return recorderOpen_; }
    unsigned RecordSource() const { return recordSource_; }
    // Stops the recorder when one is open (the window closes).
    void StopRecording();

private:
    void Bar(QScrollBar* bar, int action);
    void Timer();
    unsigned card_ = 0;
    unsigned videoMode_ = 0;
    unsigned recordSource_ = 2;
    bool recorderOpen_ = false;
    QTimer* timer_;
};

// The on-air media: DVE, points, mosaic, layers, transition, background, snapshot, CG switch,
// picture controls, DVD streams, genlock phases.
class CCurVideoDlg : public QWidget {
public:
    explicit CCurVideoDlg(QWidget* parent = nullptr);
    void SetCardNumber(unsigned card) { card_ = card; }
    void Init();

private:
    void Bar(QScrollBar* bar, int action);
    void Points();
    void Background();
    void Snapshot();
    void CgSwitch();
    void Timer();
    unsigned card_ = 0;
    unsigned videoMode_ = 0;
    bool cg_ = true;
    MediaFileInformation info_{};
    DvdList subpictures_;
    DvdList audio_;
    QTimer* timer_;
};

// The standby media: DVE, points, DVD streams.
class CNextVideoDlg : public QWidget {
public:
    explicit CNextVideoDlg(QWidget* parent = nullptr);
    ~CNextVideoDlg() override;
    void SetCardNumber(unsigned card) { card_ = card; }
    void Init();

private:
    void Points();
    void Timer();
    unsigned card_ = 0;
    unsigned videoMode_ = 0;
    MediaFileInformation info_{};
    DvdList subpictures_;
    DvdList audio_;
    QTimer* timer_;
};

// Reads two groups of four point edits, checks them and packs them; false (after the message)
// when a field is out of range.
bool ReadPoints(QWidget* page, const int (&in)[4], const int (&out)[4], unsigned* inPoint,
                unsigned* outPoint);

// The picture-control scroll rule: line steps 1, page steps 10, anything else keeps the
// position; clamped to 0 to 255.
int ScrollPosition(int position, int action);

} // namespace demo
