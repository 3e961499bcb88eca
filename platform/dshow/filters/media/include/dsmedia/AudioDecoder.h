// Decoding compressed audio to interleaved signed 16-bit PCM, mono or stereo.
#pragma once

#include "dsmedia/Types.h"

#include <memory>
#include <string>

namespace dsmedia {

class AudioDecoder {
public:
    // A decoder for the stream `info` describes. The output keeps the stream's sample rate and
    // has one channel for a mono stream and two for anything else (more channels are mixed
    // down); planar and floating-point samples are converted. `info` without a rate or channel
    // count gets 48000 Hz stereo, and decoded audio that differs is converted to the output.
    static std::unique_ptr<AudioDecoder> Open(const StreamInfo& info, std::string* error);
    virtual ~AudioDecoder() = default;

    virtual int outputChannels() const = 0;
    virtual int outputRate() const = 0;

    // Feeds one compressed unit with its presentation time (kNoTime: it follows the last).
    // False when the unit was damaged and dropped; decoding goes on with the next one.
    virtual bool Send(const std::uint8_t* data, std::size_t size, std::int64_t start) = 0;
    virtual void SendEnd() = 0;
    // The next block of decoded samples; false when none is ready.
    virtual bool Receive(AudioBlock& block) = 0;
    virtual void Flush() = 0;
};

} // namespace dsmedia
