// What the engine's recorder calls of the MPEG-2 program-stream encoder.
//
// The encoder lives above the engine (it needs the media layer's run-time
// libraries); the engine reaches it through this interface only, and gets one
// from the factory that whoever builds the engine hands it. Without a factory
// the engine records no program streams: the open fails as when the encoder's
// libraries are missing.
#pragma once

#include "hardware/base/HcQueue.h"
#include "records/MediaFrame.h"

#include <cstdint>
#include <string>

class CLogFile;

// The video encoding record the engine builds from the recorder
// configuration; the encoder keeps the first four fields.
struct stVideoEncodeParameters {
    std::int32_t nBitRate;     // bit/s
    std::int32_t nPixelFormat; // 0 planar 4:2:0, 4 planar 4:2:2
    float fAspectX;            // picture aspect, e.g. 4.0 : 3.0
    float fAspectY;
    std::int32_t nWidth; // output picture size (not read)
    std::int32_t nHeight;
    std::int32_t nReserved; // passed on from the configuration call (not read)
};

class IRecorderEncoder {
public:
    virtual ~IRecorderEncoder() = default;

    // Loads the three libraries by name (beside the executable first, then the
    // system path) and fetches their entry points; once loaded they stay
    // until ReleaseEncoder. 0 when one is missing (a message box names it).
    virtual int LoadFFmpegLibraries(const char* pszAvFormat, const char* pszAvCodec,
                                    const char* pszAvUtil) = 0;
    // Stops a running encoder, closes an open output, frees what the load
    // took and unloads the libraries.
    virtual int ReleaseEncoder() = 0;
    // 0 for a null record.
    virtual int SetVideoEncodeParameters(const stVideoEncodeParameters* pParameters) = 0;
    // 0 (nothing kept) above 720 x 576.
    virtual int SetEncodePictureSize(int nWidth, int nHeight) = 0;
    // Opens the program-stream file; 1 without effect while one is open.
    virtual int OpenOutputFile(const std::string& strFileName) = 0;
    // The recorder queue pairs the encoder thread consumes; 0 when one is null
    // or while the thread runs.
    virtual int SetVideoQueues(CHcQueue<MediaFrame>* pFilled, CHcQueue<MediaFrame>* pFree) = 0;
    virtual int SetAudioQueues(CHcQueue<MediaFrame>* pFilled, CHcQueue<MediaFrame>* pFree) = 0;
    // 0 without an open output, queues, or while the thread runs.
    virtual int StartEncoderThread() = 0;
    // 0 when no thread runs; else ends it once what the queues hold is
    // encoded, and returns 1.
    virtual int StopEncoderThread() = 0;
    // Finishes the file (buffered pictures first) and closes it; 1 also when
    // none is open.
    virtual int CloseOutputFile() = 0;
};

// Makes the encoder of a card: the SDK's log writer and the video standard
// (1 PAL, any other value NTSC).
using RecorderEncoderFactory = IRecorderEncoder* (*)(CLogFile* pLog, int nStandard);
