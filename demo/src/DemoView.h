// The main view: owner of the open card. Its first update opens the card, starts the playback
// watch thread, binds the previews and level meters and creates the setting pages; its
// destruction stops the recorder and the thread and closes the card.
#pragma once

#include <QWidget>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

class QLineEdit;
class QPushButton;
class QTabWidget;
class QTimer;

namespace demo {

class CSystemDlg;
class CAudioDlg;
class CCaptureDlg;
class CCurVideoDlg;
class CNextVideoDlg;

// A child widget with a window of its own, drawn by the SDK, not by Qt.
class NativeSurface : public QWidget {
public:
    NativeSurface(QWidget* parent, int id, int width, int height);
    std::uintptr_t Window();
    QPaintEngine* paintEngine() const override { return nullptr; }

protected:
    void paintEvent(QPaintEvent*) override {}
};

// Whether the watch thread queues the programme again: the file has ended (the position reached
// the length) or fewer than 5 seconds of it remain, counted on the unpacked time codes.
bool ProgrammeNearEnd(std::uint32_t length, std::uint32_t position);

class CVx7000castDemoView : public QWidget {
public:
    CVx7000castDemoView(unsigned cardCount, unsigned cardNumber, QWidget* parent = nullptr);
    ~CVx7000castDemoView() override;

    // The first update; later calls (a new or opened document) change nothing.
    void OnInitialUpdate();

    bool CardOpen() const { return cardOpen_; }
    CCaptureDlg* CapturePage() const { return capture_; }
    CCurVideoDlg* OnAirPage() const { return onAir_; }
    CNextVideoDlg* StandbyPage() const { return standby_; }
    CSystemDlg* SystemPage() const { return system_; }
    CAudioDlg* AudioPage() const { return audio_; }
    bool WatchThreadRunning() const { return watch_.joinable(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildControls();
    void Browse();
    // Analyses the programme file; false when both attempts report an error.
    bool Analyse(const std::string& name);
    void SetRate();
    void RegisterTest();
    void RegisterDump();
    void StatusTimer();
    void WatchThread();
    void SetPlayCaption(bool playing);
    void Close();

    unsigned cardCount_;
    unsigned card_;
    bool initialised_ = false;
    bool cardOpen_ = false;

    std::mutex nameMutex_;
    std::string fileName_; // UTF-8
    std::atomic<std::uint32_t> length_{0};
    std::atomic<std::uint32_t> position_{0};
    std::atomic<bool> playing_{false};
    std::atomic<bool> autoSwitch_{true};
    std::atomic<bool> firstFramePause_{false};
    std::atomic<bool> analyse_{true};
    std::atomic<bool> loadNext_{true};

    void* stopEvent_ = nullptr;
    void* endOfFileEvent_ = nullptr;
    std::thread watch_;
    QTimer* timer_ = nullptr;

    QPushButton* play_ = nullptr;
    NativeSurface* outputPreview_ = nullptr;
    NativeSurface* inputPreview_ = nullptr;
    NativeSurface* meters_[4] = {};
    QTabWidget* tabs_ = nullptr;
    CSystemDlg* system_ = nullptr;
    CAudioDlg* audio_ = nullptr;
    CCaptureDlg* capture_ = nullptr;
    CCurVideoDlg* onAir_ = nullptr;
    CNextVideoDlg* standby_ = nullptr;
};

} // namespace demo
