// CFFmpegEncoderPro: the recorder's MPEG-2 program-stream encoder.
//
// It loads the encoding libraries at run time by name (nothing links them),
// writes the "dvd" flavour of the program stream with MPEG-2 video and the
// format's default audio (MPEG-1 layer II), and runs an encoder thread that
// takes the engine's recorded pictures (packed 4:2:2) and 40 ms audio blocks
// out of the recorder queues. Both streams are timed by their own frame
// counts: one picture per frame period, 1152 stereo pairs per audio frame.
//
// Threads: the control operations come from one host thread and never run
// while the encoder thread does, except StopEncoderThread; the encoder thread
// is the only consumer of the queues while it runs.
#pragma once

#include "engine/RecorderEncoder.h"
#include "media/MpegEncoder.h"

#include "os/handles.h"
#include "os/types.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CLogFile;

// Samples of one recorded audio block: 1920 stereo pairs of 16 bits.
inline constexpr int kRecordedAudioPairs = 1920;
// Bytes of the NTSC line-shift work picture (one 720 x 576 packed picture).
inline constexpr std::uint32_t kNtscWorkBufferBytes = 829440;
// The transport-stream rings that a load allocates (that mode is never opened).
inline constexpr std::uint32_t kTsFillBufferBytes = 103680 * 188;
inline constexpr std::uint32_t kTsAuxBufferBytes = 204 * 188;
inline constexpr std::uint32_t kTsAuxFillWord = 0x1296FF;

class CFFmpegEncoderPro : public CMpegEncoder, public IRecorderEncoder {
public:
    // nStandard 1 PAL, any other value NTSC (which gets the line-shift work
    // picture). Loads nothing.
    CFFmpegEncoderPro(CLogFile* pLogFile, int nStandardValue);
    // Stops and releases whatever is still running, open or loaded.
    ~CFFmpegEncoderPro() override;

    int LoadFFmpegLibraries(const char* pszAvFormat, const char* pszAvCodec,
                            const char* pszAvUtil) override;
    int ReleaseEncoder() override;
    int OpenOutputFile(const std::string& strFileName) override;
    int CloseOutputFile() override;
    int SetVideoEncodeParameters(const stVideoEncodeParameters* pParameters) override;
    int SetVideoQueues(CHcQueue<MediaFrame>* pFilled, CHcQueue<MediaFrame>* pFree) override;
    int SetAudioQueues(CHcQueue<MediaFrame>* pFilled, CHcQueue<MediaFrame>* pFree) override;
    int SetEncodePictureSize(int nWidth, int nHeight) override;
    int StartEncoderThread() override;
    // Ends the thread once it has encoded what the queues hold (a last audio
    // frame made up with silence); 0 when none runs.
    int StopEncoderThread() override;
    // Transport-stream mode: never opened; the table's results.
    virtual int SetAuxTsReadPointer(std::uint32_t uiPosition);

    // The encoder thread's body: one audio or one video frame per pass until
    // bStop and the queues are empty, or until a packet cannot be written.
    int EncoderHandler();

    // One encoder frame of audio into the sample buffer: nAudioChunk pairs cut
    // out of the recorded blocks, each block handed back to the free queue
    // once used up. Waits (1 ms polls) for blocks; at bStop the rest of the
    // frame is silence. Returns the pairs taken from the queue.
    int FillAudioFrame();
    // The picture the converter reads for a recorded one: the recorded buffer
    // itself (PAL), or the work picture holding it one line lower (NTSC; its
    // top line stays zero).
    const std::uint8_t* PictureSource(const std::uint8_t* pRecorded);

    // ---- members ----
    CLogFile* pLog;
    int nStandard;
    std::uint8_t* pNtscWorkBuffer = nullptr;
    int nOutputMode = 1;
    int bOpen = 0;
    std::atomic<int> bStop{1};
    os::HANDLE hThread = nullptr;
    os::HMODULE hAvFormat = nullptr, hAvCodec = nullptr, hAvUtil = nullptr;
    CHcQueue<MediaFrame>* pVideoFilled = nullptr;
    CHcQueue<MediaFrame>* pVideoFree = nullptr;
    CHcQueue<MediaFrame>* pAudioFilled = nullptr;
    CHcQueue<MediaFrame>* pAudioFree = nullptr;
    int nVideoBitRate = 4200000;
    int nPixelFormat = 0;
    float fAspectX = 4.0F, fAspectY = 3.0F;
    int nAudioBitRate = 224000;
    int nEncodeWidth = 720, nEncodeHeight = 576;
    int nAudioChunk = 1152;
    int nAudioLeft = 0;
    int nFrameCount = 0;
    // Stereo pairs handed to the audio encoder since the output opened.
    std::int64_t nAudioSamples = 0;
    // The input sample buffer of one audio frame (nAudioChunk pairs).
    std::vector<std::uint8_t> AudioSamples;
    // The transport-stream rings of the load (kept until ReleaseEncoder).
    std::uint8_t* pTsFillBuffer = nullptr;
    std::uint8_t* pTsAuxBuffer = nullptr;
    // Set by the encoder thread when a packet could not be written.
    std::atomic<int> bWriteFailed{0};

private:
    struct Entries;
    struct Output;

    int FetchEntries();
    void UnloadLibraries();
    int AddStreams(Output& out);
    int WriteVideoFrame();
    int WriteAudioFrame();
    // Sends one frame (null: drain) and writes every packet the codec gives
    // back; 0 when a packet could not be written.
    int EncodeAndWrite(int bVideo, bool bDrain);
    void ConvertPicture(const std::uint8_t* pSource);
    void FreeOutput();

    std::unique_ptr<Entries> m_pEntries;
    std::unique_ptr<Output> m_pOutput;
};

// The factory the engine is handed: a new CFFmpegEncoderPro.
IRecorderEncoder* CreateFFmpegEncoder(CLogFile* pLogFile, int nStandard);
