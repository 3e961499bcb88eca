// The slots of the playout level without a body of their own. Each returns 0
// and touches nothing, so no caller takes it for a success; the reserved slots
// and the CG overlay mode pair have no work and return 1.
#include "engine/PlayCardMainFunc.h"

int CPlayCardMainFunc::EnableMediaFilePlayback() {
    return 0;
}
int CPlayCardMainFunc::DisableMediaFilePlayback() {
    return 0;
}
int CPlayCardMainFunc::GetAnalyzedMediaFileInformation(const std::string&, std::uint32_t,
                                                       std::uint32_t*, MediaFileInformation*) {
    return 0;
}
int CPlayCardMainFunc::MediaNextOpen(const std::string&) {
    return 0;
}
int CPlayCardMainFunc::MediaNextSeek(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                     std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {
    return 0;
}
int CPlayCardMainFunc::MediaNextPeek(TimeCode*, TimeCode*) {
    return 0;
}
int CPlayCardMainFunc::MediaNextSetRate(double) {
    return 0;
}
int CPlayCardMainFunc::MediaEnableAutoSwitch() {
    return 0;
}
int CPlayCardMainFunc::MediaDisableAutoSwitch() {
    return 0;
}
int CPlayCardMainFunc::ExecuteMediaSwitch() {
    return 0;
}
int CPlayCardMainFunc::MediaSwitch() {
    return 0;
}
int CPlayCardMainFunc::MediaPlay() {
    return 0;
}
int CPlayCardMainFunc::MediaPause() {
    return 0;
}
int CPlayCardMainFunc::MediaStop() {
    return 0;
}
int CPlayCardMainFunc::MediaEnableFirstFramePause() {
    return 0;
}
int CPlayCardMainFunc::MediaDisableFirstFramePause() {
    return 0;
}
int CPlayCardMainFunc::MediaGetStatus(std::uint32_t*) {
    return 0;
}
int CPlayCardMainFunc::MediaNextGetStatus(std::uint32_t*) {
    return 0;
}
int CPlayCardMainFunc::MediaSeek(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                 std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {
    return 0;
}
int CPlayCardMainFunc::MediaSeekForward(std::uint32_t, std::uint32_t, std::uint32_t,
                                        std::uint32_t) {
    return 0;
}
int CPlayCardMainFunc::MediaPeek(TimeCode*, TimeCode*) {
    return 0;
}
int CPlayCardMainFunc::MediaSetRate(double) {
    return 0;
}
int CPlayCardMainFunc::MediaSetDvdAudioIndex(std::uint32_t) {
    return 0;
}
int CPlayCardMainFunc::MediaSetDvdSubPictureIndex(std::uint32_t) {
    return 0;
}
int CPlayCardMainFunc::MediaNextSetDvdAudioIndex(std::uint32_t) {
    return 0;
}
int CPlayCardMainFunc::MediaNextSetDvdSubPictureIndex(std::uint32_t) {
    return 0;
}
int CPlayCardMainFunc::MediaGetTimeCode(std::uint32_t*) {
    return 0;
}
int CPlayCardMainFunc::MediaGetFileInformation(MediaFileInformation*) {
    return 0;
}
int CPlayCardMainFunc::MediaNextGetFileInformation(MediaFileInformation*) {
    return 0;
}
int CPlayCardMainFunc::MediaSetVolumnShowBarMode(std::uint32_t, std::uint32_t, os::HWND) {
    return 0;
}
int CPlayCardMainFunc::MediaSetDVDSubEnable(int) {
    return 0;
}
int CPlayCardMainFunc::Reserved146(std::uintptr_t, std::uintptr_t, std::uintptr_t) {
    return 1;
}
int CPlayCardMainFunc::Reserved147(std::uintptr_t, std::uintptr_t, std::uintptr_t) {
    return 1;
}
int CPlayCardMainFunc::SaveFrameToBitmapFile(const char*, const std::uint32_t*, std::uint32_t,
                                             std::uint32_t) {
    return 0;
}
int CPlayCardMainFunc::RecorderPlaybackFrameToFile(const std::string&) {
    return 0;
}
int CPlayCardMainFunc::CgSetOverlayMode(std::uint32_t) {
    return 1;
}
int CPlayCardMainFunc::CgGetOverlayMode(std::uint32_t*) {
    return 1;
}
int CPlayCardMainFunc::EnableVideoPreviewWindow(std::uint32_t) {
    return 0;
}
int CPlayCardMainFunc::DisableVideoPreviewWindow(std::uint32_t) {
    return 0;
}
int CPlayCardMainFunc::VideoPreviewWindowSet(std::uint32_t, os::HWND, std::uint32_t, std::uint32_t,
                                             std::uint32_t, std::uint32_t) {
    return 0;
}
int CPlayCardMainFunc::EnableShowSafeMargins() {
    return 0;
}
int CPlayCardMainFunc::DisableShowSafeMargins() {
    return 0;
}
int CPlayCardMainFunc::InitialMediaPlayer() {
    return 0;
}
int CPlayCardMainFunc::CloseMediaPlayer() {
    return 0;
}
int CPlayCardMainFunc::InitialEndOfFilePlaybackEvent(const char*, os::HANDLE*) {
    return 0;
}
int CPlayCardMainFunc::CapturedStreamSetVolumnShowBarMode(std::uint32_t, std::uint32_t, os::HWND) {
    return 0;
}
int CPlayCardMainFunc::CapturedStreamSetVideoMattingParam(const VideoMattingParam*) {
    return 0;
}
int CPlayCardMainFunc::CapturedStreamEnableVideoMatting() {
    return 0;
}
int CPlayCardMainFunc::CapturedStreamDisableVideoMatting() {
    return 0;
}
int CPlayCardMainFunc::CapturedStreamSetVideoKeyingParam(const float*) {
    return 0;
}
int CPlayCardMainFunc::Reserved203(std::uintptr_t, std::uintptr_t, std::uintptr_t) {
    return 1;
}
int CPlayCardMainFunc::SetVideoOverlayMode(std::uint32_t) {
    return 0;
}
int CPlayCardMainFunc::Reserved207(std::uintptr_t, std::uintptr_t, std::uintptr_t) {
    return 1;
}
int CPlayCardMainFunc::VideoStreamSetTransformEffect(std::uint32_t) {
    return 0;
}
int CPlayCardMainFunc::VideoStreamSetTransformMode(std::uint32_t) {
    return 0;
}
int CPlayCardMainFunc::VideoStreamSetTransformEffectDuration(int) {
    return 0;
}
int CPlayCardMainFunc::VideoStreamTriggerTransform() {
    return 0;
}
int CPlayCardMainFunc::ShowCaptureDevicePropertyPage() {
    return 0;
}
