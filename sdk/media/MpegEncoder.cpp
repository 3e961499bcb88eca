/*
 * Gives CMpegEncoder's encoder, output-file, transport-stream and queue operations bodies that
 * ignore their arguments and keep no state: each returns 1 except the two transport-stream reads,
 * which return 0. No call order matters, since no call changes what a later one returns.
 */
#include "media/MpegEncoder.h"

int CMpegEncoder::EncoderReserved0() {
    return 1;
}
int CMpegEncoder::ReleaseEncoder() {
    return 1;
}
int CMpegEncoder::OpenOutputFile(const std::string&) {
    return 1;
}
int CMpegEncoder::CloseOutputFile() {
    return 1;
}
int CMpegEncoder::SetVideoEncodeParameters(const stVideoEncodeParameters*) {
    return 1;
}
int CMpegEncoder::OpenTsBuffer() {
    return 1;
}
int CMpegEncoder::CloseTsBuffer() {
    return 1;
}
int CMpegEncoder::SetTsParameters(const std::string&, const std::string&) {
    return 1;
}
int CMpegEncoder::SetVideoQueues(CHcQueue<MediaFrame>*, CHcQueue<MediaFrame>*) {
    return 1;
}
int CMpegEncoder::SetAudioQueues(CHcQueue<MediaFrame>*, CHcQueue<MediaFrame>*) {
    return 1;
}
int CMpegEncoder::SetEncodePictureSize(int, int) {
    return 1;
}
int CMpegEncoder::SetTsReadPointer(std::uint32_t) {
    return 1;
}
// Writes nothing through the pointer, so a caller that reads the count afterwards sees whatever it
// held before the call.
int CMpegEncoder::GetTsPacketCount(std::uint32_t*) {
    return 0;
}
int CMpegEncoder::EncoderReserved13() {
    return 1;
}
int CMpegEncoder::EncoderReserved14(int, int, int) {
    return 1;
}
int CMpegEncoder::EncoderReserved15(int) {
    return 1;
}
int CMpegEncoder::OnTimingParameterChanged(int) {
    return 1;
}
int CMpegEncoder::EncoderReserved17(int) {
    return 1;
}
int CMpegEncoder::SetTimingParameter(int) {
    return 1;
}
int CMpegEncoder::EncoderReserved19(int, int) {
    return 1;
}
// Copies nothing into the buffer; the 0 comes back for any buffer and size.
int CMpegEncoder::ReadTsPackets(std::uint8_t*, std::uint32_t) {
    return 0;
}
