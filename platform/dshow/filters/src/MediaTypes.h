// Between stream descriptions of the media layer and the media types of pins.
#pragma once

#include "dshow/base/mediatype.h"
#include "dsmedia/Types.h"

#include <vector>

namespace dsfilters {

// How a demultiplexer names the video of a transport stream: H.264 pins say so in their name.
// The types a demultiplexer's output pin offers for `stream`, in order of preference. MPEG
// video carries its sequence header (and extensions) in the format block; other codecs carry
// the container's codec data after the format structure.
std::vector<CMediaType> StreamMediaTypes(const dsmedia::StreamInfo& stream);

// Reads a pin's media type back into a stream description (codec, FOURCC or format tag, sizes,
// rates, codec data). False when the type describes no video, audio or subpicture stream.
bool StreamFromMediaType(const AM_MEDIA_TYPE& mt, dsmedia::StreamInfo& stream);

// Packed 4:2:2 pictures: VIDEOINFOHEADER2 (with the picture aspect ratio and interlace flags)
// or VIDEOINFOHEADER.
CMediaType Yuy2MediaType(int width, int height, REFERENCE_TIME avgTimePerFrame, int aspectX,
                         int aspectY, bool videoInfo2, DWORD interlaceFlags);
// Width, height of a packed 4:2:2 type (either header); false for any other type.
bool Yuy2Size(const AM_MEDIA_TYPE& mt, int* width, int* height);

// Interleaved 16-bit PCM.
CMediaType PcmMediaType(int sampleRate, int channels);

// A FOURCC as text ("dvsd"), for names.
std::string FourccText(DWORD fourcc);

} // namespace dsfilters
