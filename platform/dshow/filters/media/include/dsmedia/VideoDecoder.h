// Decoding compressed video to packed 4:2:2 pictures (Y0 U Y1 V).
#pragma once

#include "dsmedia/Types.h"

#include <memory>
#include <string>

namespace dsmedia {

struct VideoDecoderOptions {
    int threads = 1;           // decoding threads; 1 keeps the output order and timing simple
    bool concealErrors = true; // hide damaged macroblocks instead of showing garbage
};

enum class DecodeStatus { Ok, Rejected, Error };

class VideoDecoder {
public:
    // A decoder for the stream `info` describes (codec or FOURCC, extradata, sizes, frame
    // duration). Null with a reason in `error` when no decoder fits or it cannot start.
    static std::unique_ptr<VideoDecoder>
    Open(const StreamInfo& info, const VideoDecoderOptions& options, std::string* error);
    virtual ~VideoDecoder() = default;

    // Feeds one compressed unit with its presentation time (kNoTime when it carries none).
    // Rejected: the unit was damaged and dropped (decoding goes on with the next one);
    // Error: the decoder cannot go on.
    virtual DecodeStatus Send(const std::uint8_t* data, std::size_t size, std::int64_t start) = 0;
    // Tells the decoder no more units follow, so that it hands out the pictures it holds back.
    virtual void SendEnd() = 0;
    // The next decoded picture, in presentation order: true and its description, after which
    // WritePicture may copy it out; false when none is ready.
    virtual bool Receive(PictureInfo& info) = 0;
    // Writes the picture last received as packed 4:2:2 into `dst` (`stride` bytes per line),
    // scaled to width x height when those differ from the picture's own size.
    virtual bool WritePicture(std::uint8_t* dst, int stride, int width, int height) = 0;
    // Drops every unit and picture held (after a seek), keeping the stream set-up.
    virtual void Flush() = 0;
};

} // namespace dsmedia
