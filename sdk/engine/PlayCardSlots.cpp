// The slots of the playout level without a body of their own. Each returns 0
// and touches nothing, so no caller takes it for a success; the reserved slots
// and the CG overlay mode pair have no work and return 1.
#include "engine/PlayCardMainFunc.h"

int CPlayCardMainFunc::MediaEnablePlaybackDve() {
    return 0;
}
int CPlayCardMainFunc::MediaDisablePlaybackDve() {
    return 0;
}
int CPlayCardMainFunc::MediaEnableWindowRatioAutoAdjust() {
    return 0;
}
int CPlayCardMainFunc::MediaDisableWindowRatioAutoAdjust() {
    return 0;
}
int CPlayCardMainFunc::MediaSetBackgroundPicture(const std::uint32_t*) {
    return 0;
}
int CPlayCardMainFunc::MediaSetDveDestWindow(std::uint32_t, std::uint32_t, std::uint32_t,
                                             std::uint32_t) {
    return 0;
}
int CPlayCardMainFunc::MediaSetDveSourceWindow(std::uint32_t, std::uint32_t, std::uint32_t,
                                               std::uint32_t) {
    return 0;
}
int CPlayCardMainFunc::MediaNextSetDveDestWindow(std::uint32_t, std::uint32_t, std::uint32_t,
                                                 std::uint32_t) {
    return 0;
}
int CPlayCardMainFunc::MediaNextSetDveSourceWindow(std::uint32_t, std::uint32_t, std::uint32_t,
                                                   std::uint32_t) {
    return 0;
}
int CPlayCardMainFunc::MediaSetAudioVolumn(std::uint32_t) {
    return 0;
}
int CPlayCardMainFunc::MediaSetAudioLevel(std::uint32_t) {
    return 0;
}
int CPlayCardMainFunc::MediaGetAudioLevel(std::uint32_t*) {
    return 0;
}
int CPlayCardMainFunc::MediaSetAudioChannel(std::uint32_t) {
    return 0;
}
int CPlayCardMainFunc::MediaNextSetAudioVolumn(std::uint32_t) {
    return 0;
}
int CPlayCardMainFunc::MediaNextSetAudioChannel(std::uint32_t) {
    return 0;
}
int CPlayCardMainFunc::MediaEnableAudioMute() {
    return 0;
}
int CPlayCardMainFunc::MediaDisableAudioMute() {
    return 0;
}
int CPlayCardMainFunc::MediaEnableAudioVolumnAutoAdjust() {
    return 0;
}
int CPlayCardMainFunc::MediaDisableAudioVolumnAutoAdjust() {
    return 0;
}
int CPlayCardMainFunc::MediaSetContrast(std::uint32_t) {
    return 0;
}
int CPlayCardMainFunc::MediaSetBrightness(std::uint32_t) {
    return 0;
}
int CPlayCardMainFunc::MediaSetHue(std::uint32_t) {
    return 0;
}
int CPlayCardMainFunc::MediaSetSaturation(std::uint32_t) {
    return 0;
}
int CPlayCardMainFunc::MediaNextSetContrast(std::uint32_t) {
    return 0;
}
int CPlayCardMainFunc::MediaNextSetBrightness(std::uint32_t) {
    return 0;
}
int CPlayCardMainFunc::MediaNextSetHue(std::uint32_t) {
    return 0;
}
int CPlayCardMainFunc::MediaNextSetSaturation(std::uint32_t) {
    return 0;
}
int CPlayCardMainFunc::MediaSetMosaicRectangles(const MosaicRectangle*, std::uint32_t) {
    return 0;
}
int CPlayCardMainFunc::MediaNextSetMosaicRectangles(const MosaicRectangle*, std::uint32_t) {
    return 0;
}
int CPlayCardMainFunc::MediaNextSetDemultiplexerNumber(std::uint32_t) {
    return 0;
}
int CPlayCardMainFunc::MediaGetAudioPlaybackVolumn(std::uint32_t*, std::uint32_t*) {
    return 0;
}
int CPlayCardMainFunc::Reserved146(std::uintptr_t, std::uintptr_t, std::uintptr_t) {
    return 1;
}
int CPlayCardMainFunc::Reserved147(std::uintptr_t, std::uintptr_t, std::uintptr_t) {
    return 1;
}
int CPlayCardMainFunc::CgSetOverlayMode(std::uint32_t) {
    return 1;
}
int CPlayCardMainFunc::CgGetOverlayMode(std::uint32_t*) {
    return 1;
}
int CPlayCardMainFunc::EnableCapturedStreamPlayback() {
    return 0;
}
int CPlayCardMainFunc::DisableCapturedStreamPlayback() {
    return 0;
}
int CPlayCardMainFunc::CapturedStreamEnablePlaybackDve() {
    return 0;
}
int CPlayCardMainFunc::CapturedStreamDisablePlaybackDve() {
    return 0;
}
int CPlayCardMainFunc::CapturedStreamSetDveDestWindow(std::uint32_t, std::uint32_t, std::uint32_t,
                                                      std::uint32_t) {
    return 0;
}
int CPlayCardMainFunc::CapturedStreamSetDveSourceWindow(std::uint32_t, std::uint32_t, std::uint32_t,
                                                        std::uint32_t) {
    return 0;
}
int CPlayCardMainFunc::CapturedStreamSetAudioVolumn(std::uint32_t) {
    return 0;
}
int CPlayCardMainFunc::CapturedStreamSetAudioLevel(std::uint32_t) {
    return 0;
}
int CPlayCardMainFunc::CapturedStreamGetAudioLevel(std::uint32_t*) {
    return 0;
}
int CPlayCardMainFunc::CapturedStreamSetAudioChannel(std::uint32_t) {
    return 0;
}
int CPlayCardMainFunc::CapturedStreamEnableAudioMute() {
    return 0;
}
int CPlayCardMainFunc::CapturedStreamDisableAudioMute() {
    return 0;
}
int CPlayCardMainFunc::CapturedStreamEnableAudioVolumnAutoAdjust() {
    return 0;
}
int CPlayCardMainFunc::CapturedStreamDisableAudioVolumnAutoAdjust() {
    return 0;
}
int CPlayCardMainFunc::CapturedStreamGetAudioVolumn(std::uint32_t*, std::uint32_t*) {
    return 0;
}
int CPlayCardMainFunc::Reserved203(std::uintptr_t, std::uintptr_t, std::uintptr_t) {
    return 1;
}
int CPlayCardMainFunc::SetAudioPlayBackMode(std::uint32_t, std::uint32_t) {
    return 0;
}
int CPlayCardMainFunc::SetVideoSource(std::uint32_t, const std::string&) {
    return 0;
}
int CPlayCardMainFunc::Reserved207(std::uintptr_t, std::uintptr_t, std::uintptr_t) {
    return 1;
}
int CPlayCardMainFunc::SetOutputFrameSize(std::uint32_t, std::uint32_t) {
    return 0;
}
int CPlayCardMainFunc::SetPlayBackWriteCardEnable() {
    return 0;
}
int CPlayCardMainFunc::SetPlayBackWriteCardDisable() {
    return 0;
}
