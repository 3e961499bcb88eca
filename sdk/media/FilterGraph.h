// CFilterGraph: one graph of the SDK (a media file played into the card renderers, a capture
// device, or a recording graph) with what its builders made: filter slots, the card renderers'
// control interfaces, the file information, the play range and the settings handed to the
// renderers and the MPEG decoder.
//
// Results are int 1 or 0 unless stated; every failed HRESULT becomes 0; nothing logs. The class
// has no lock: the play-channel controller serialises the calls on a graph. The waits for
// "stopped" poll GetState (10 ms) and give up after a few seconds.
#pragma once

#include "media/ChromaProbe.h"
#include "media/DXGraph.h"
#include "media/MediaRecords.h"
#include "media/WmProfile.h"

#include "audiorenderer/ITarnelAudioRenderer.h"
#include "dsfilters/Filters.h" // IVideoDecoderAdjust
#include "outside/TarnelCaptureFrames.h"
#include "outside/TarnelVideoRenderer.h"

#include <cstdint>
#include <functional>
#include <string>

class CFilterGraph;

// A RealVideo subtype that is no FOURCC: the Matroska builder hands it to the RealVideo decoder
// beside "RV10" .. "RV41", with video format 0.
DEFINE_GUID(MEDIASUBTYPE_RealVideoOther, 0x57428EC6, 0xC2B2, 0x44A2, 0xAA, 0x9C, 0x28, 0xF0, 0xB6,
            0xA5, 0xC4, 0x8E);

// The builders of the further file types (transport stream, Windows Media, RealMedia,
// audio-only, AVI and DV, MXF, FLV, Matroska, MP4). Each takes the graph with the video renderer
// and (where it keeps it) the loaded file source in their slots, the file name and the two media
// types (major types video and audio), fills its slots and the record's codes itself, and
// answers 1 or 0. An empty entry answers 0. The MPEG entry takes the build mode instead of the
// types. By default each entry calls the graph's builder of its type with the graph's slots.
struct FileGraphBuilders {
    using Builder = std::function<int(CFilterGraph&, const char*, AM_MEDIA_TYPE*, AM_MEDIA_TYPE*)>;
    std::function<int(CFilterGraph&, const char*, int buildMode)> Mpeg;
    Builder TransportStream;
    Builder Mp4;
    Builder RealMedia;
    Builder Avi;
    Builder WindowsMedia;
    Builder Matroska;
    Builder Mxf;
    Builder Flv;
    Builder AudioOnly;
};
FileGraphBuilders DefaultFileGraphBuilders();

class CFilterGraph : public CDXGraph {
public:
    // The most mosaic areas one call hands on.
    static constexpr int kMaxMosaicRects = 100;
    // How long the stop waits poll for "stopped" before they give up.
    static constexpr DWORD kStopWaitMs = 5000;

    CFilterGraph(int pushSourceValue, int renderChannel);
    ~CFilterGraph() override;

    // ---- virtual operations ------------------------------------------------------------------
    // Reserved: does nothing and answers 0.
    virtual int Reserved(int value);
    // Loads a media file (name in the ANSI code page, here UTF-8) into a playback graph behind
    // the card renderers by its type, and fills FileInfo; 1, or 0 with the graph closed or half
    // built.
    virtual int OpenMediaFile(const char* fileName);
    // Hands the start time (and the volume) to the card renderers and runs the graph; 0 when
    // there is no graph or Run fails.
    virtual int RunGraph();
    // Seeks to the range [start, stop] of time codes at the file's frame rate (stop 0: no stop);
    // 0 when stop < start or the positions cannot be set, and then nothing changes.
    virtual int SeekToRange(TimeCode start, TimeCode stop);
    // Stops, waits for "stopped", rewinds to 0 and clears the range start (the stop is kept).
    // 0 at once without a graph, 0 when the graph does not report stopped in time.
    virtual int StopGraph();
    // The current position in frames; 0 without frame time format.
    virtual int GetCurrentFrame(LONGLONG* pFrame);
    // The current position (100 ns), limited to the range stop and to the duration.
    virtual int GetPosition(LONGLONG* pPosition);

    // ---- operations --------------------------------------------------------------------------
    // Creates the media-type holders and the graph; keeps the graph's event interface.
    int InitialGraph(std::uint32_t cardNumber);
    int PauseGraph();
    // Moves the position on by the time code (frames of the file); 0 past the duration.
    int SeekForward(int hours, int minutes, int seconds, int frames);
    int GetRange(LONGLONG* pStart, LONGLONG* pStop);
    int GetRangeTimeCodes(TimeCode* pStart, TimeCode* pStop);
    int SetPlayStartTime(LONGLONG cardTime);
    int SetVolumn(int volume);
    int SetAudioChannel(int mode);
    // 0..255 each, converted for the MPEG decoder's picture adjustment; 0 without it.
    int SetBrightness(int value);
    int SetContrast(int value);
    int SetHue(int value);
    int SetSaturation(int value);
    int SetVideoStandard(int standard);
    int SetDemultiplexerNumber(int number);
    int SetDveSourceWindow(int x, int y, int width, int height);
    int SetDveDestWindow(int x, int y, int width, int height);
    // Validates every area against the 720 x 576 picture first; hands the list on whole or not
    // at all.
    int SetMosaicRectangles(const MosaicBlockRect* rects, int count);
    int SetDiscardSamples(int discard);
    // The renderer's busy flag; an absent renderer reads as idle (0).
    int GetVideoRenderBusy(int* pBusy);
    int GetAudioRenderBusy(int* pBusy);
    // The video renderer's status; 0 (and zeroes) without a video renderer.
    int GetRenderStatus(int* pPictures, LONGLONG* pLastTime);
    int GetFileInformation(MediaFileInfo* pInfo);

    // ---- the file graphs (OpenMediaFile.cpp, MpegGraph.cpp, AudioBranch.cpp) ------------------
    // MPEG-1 system (build mode 1), MPEG-2 program stream (2) and DVD VOB (3) behind the loaded
    // file source: demultiplexer, MPEG video decoder, DVD subpictures, then the audio branch.
    int BuildMpegGraph(const char* fileName, IBaseFilter** ppSource, IBaseFilter** ppDemultiplexer,
                       IBaseFilter** ppVideoDecoder, IBaseFilter** ppAudioDecoder,
                       IBaseFilter** ppVideoRenderer, IBaseFilter** ppAudioRenderer,
                       AM_MEDIA_TYPE* pVideoType, AM_MEDIA_TYPE* pAudioType, int buildMode,
                       int addAudioRenderer);
    // The audio streams of `pAudioSource` (or a companion audio file beside an MPEG video
    // elementary stream) through a decoder chosen by subtype to the audio renderer, which is
    // added when `addAudioRenderer` is set.
    int BuildAudioBranch(const char* fileName, IBaseFilter** ppCompanionSource,
                         IBaseFilter** ppAudioSource, IBaseFilter** ppCompanionParser,
                         IBaseFilter** ppAudioDecoder, IBaseFilter** ppAudioRenderer,
                         int addAudioRenderer);
    // The builders of the other file types (FileGraphs.cpp). The transport-stream builder
    // renders H.264 streams through the platform and leaves any other stream's file source free
    // for the program-stream build.
    int BuildTransportStreamGraph(const char* fileName, IBaseFilter** ppSource,
                                  IBaseFilter** ppDemultiplexer, IBaseFilter** ppVideoRenderer,
                                  IBaseFilter** ppAudioRenderer, AM_MEDIA_TYPE* pVideoType);
    // The ASF reader (into the file-source slot), a decoder DMO by the video FOURCC, the Windows
    // Media audio DMO and the card audio renderer (in every render mode).
    int BuildWindowsMediaGraph(const char* fileName, IBaseFilter** ppVideoDecoder,
                               IBaseFilter** ppAudioDecoder, IBaseFilter** ppVideoRenderer,
                               IBaseFilter** ppAudioRenderer);
    int BuildRealMediaGraph(IBaseFilter** ppSource, IBaseFilter** ppVideoDecoder,
                            IBaseFilter** ppAudioDecoder, IBaseFilter** ppVideoRenderer,
                            IBaseFilter** ppAudioRenderer, AM_MEDIA_TYPE* pVideoType,
                            AM_MEDIA_TYPE* pAudioType);
    // "mp3", "mpa", "wav" by parser and subtype, "wma" rendered by the platform; source and
    // parser go into the companion-audio slots.
    int BuildAudioOnlyGraph(const char* fileName, IBaseFilter** ppSource, IBaseFilter** ppParser,
                            IBaseFilter** ppAudioDecoder, IBaseFilter** ppAudioRenderer);
    // The AVI splitter, the DV decoder on a direct connection or three fallbacks, the YUV
    // transform; the audio may fail.
    int BuildAviGraph(const char* fileName, IBaseFilter** ppSource, IBaseFilter** ppSplitter,
                      IBaseFilter** ppYuvTransform, IBaseFilter** ppVideoDecoder,
                      IBaseFilter** ppAudioDecoder, IBaseFilter** ppVideoRenderer,
                      IBaseFilter** ppAudioRenderer, AM_MEDIA_TYPE* pVideoType);
    int BuildMxfGraph(const char* fileName, IBaseFilter** ppSource, IBaseFilter** ppDemultiplexer,
                      IBaseFilter** ppVideoDecoder, IBaseFilter** ppAudioDecoder,
                      IBaseFilter** ppVideoRenderer, IBaseFilter** ppAudioRenderer,
                      AM_MEDIA_TYPE* pVideoType);
    // The audio may fail.
    int BuildFlvGraph(const char* fileName, IBaseFilter** ppSource, IBaseFilter** ppDemultiplexer,
                      IBaseFilter** ppVideoDecoder, IBaseFilter** ppAudioDecoder,
                      IBaseFilter** ppVideoRenderer, IBaseFilter** ppAudioRenderer,
                      AM_MEDIA_TYPE* pVideoType);
    // The Matroska source goes into the file-source slot.
    int BuildMatroskaGraph(const char* fileName, IBaseFilter** ppVideoDecoder,
                           IBaseFilter** ppAudioDecoder, IBaseFilter** ppVideoRenderer,
                           IBaseFilter** ppAudioRenderer);
    int BuildMp4Graph(const char* fileName, IBaseFilter* pSource, IBaseFilter** ppDemultiplexer,
                      IBaseFilter** ppVideoDecoder, IBaseFilter** ppAudioDecoder,
                      IBaseFilter** ppVideoRenderer, IBaseFilter** ppAudioRenderer);

    // ---- the capture-device graph (CaptureGraph.cpp) ----------------------------------------
    // Adds the video input device of that friendly name (letter case counts) and asks its
    // capture pin for pictures of width x height.
    int AddCaptureDevice(const char* friendlyName, IBaseFilter** ppFilter, int width, int height);
    // Device -> "Avi Decompressor" -> card video renderer (source kind 2, fed into the engine's
    // capture-device buffers).
    int BuildCaptureDeviceGraph(const char* friendlyName, int width, int height);
    // Empties the graph and builds it for the device anew.
    int OpenCaptureDeviceGraph(const char* friendlyName, int width, int height);
    // The property frame of the crossbar found upstream of the device; 0 without one.
    int ShowCaptureDevicePages();

    // Switches the DVD audio stream: rebuilds the source side at the current position and
    // leaves the graph stopped. Only records the index while no file is open.
    int SetDvdAudioIndex(int index);
    // Rebuilds the source side of an MPEG graph around the renderers and the VOB branch it kept.
    int ReopenDvdStreams(const char* fileName);
    // The build mode with which ReopenDvdStreams rebuilds the open file (read while the source
    // side is whole), 0 when the file's graph cannot be rebuilt.
    int ReopenBuildMode(const char* fileName);
    // The program-stream pre-check of the analysis: the analyser's code for "mpg", "dat", "vob"
    // and "m2p" files, 0 otherwise.
    int CheckProgramStreamFile(const char* fileName, int percentage, LONGLONG* pDuration);
    // Switches the DVD subpicture stream: rebuilds the decoder at the current position and
    // leaves the graph stopped (the caller restarts it).
    int SetDvdSubPictureIndex(int index);
    // Empties the graph: releases every slot and removes every filter. 0 at a refused removal,
    // keeping the remaining slots.
    int CloseGraph();
    // Takes the source side and the decoder out for a DVD stream re-open.
    int ReleaseDecodeChain();
    // Frees the media-type holders, stops and empties the graph.
    int ShutdownGraph();
    int StopAndReleaseRecorder();
    int ReleaseRecorderFilters(int withSink);
    int ConnectSourcesToSink(IBaseFilter* pVideoSource, IBaseFilter* pAudioSource,
                             IBaseFilter* pSink);
    int ConnectSourcesToSinkWithoutClock(IBaseFilter* pVideoSource, IBaseFilter* pAudioSource,
                                         IBaseFilter* pSink);
    int ConnectSourcesThroughMux(IBaseFilter* pVideoSource, IBaseFilter* pAudioSource,
                                 IBaseFilter* pMux, IBaseFilter* pFileWriter);
    // Adds a second file reader ("AsyncReaderVob") and the DVD subpicture demultiplexer
    // ("Tarnel Vob Demux") for the file, connected, into the two slots.
    int AddVobDemultiplexer(const char* fileName, IBaseFilter** ppSource,
                            IBaseFilter** ppDemultiplexer);

    // The chroma format a demultiplexer's free MPEG-2 video outputs announce (1, 2, 3; 0 none),
    // the pin enumeration's error or VFW_E_TYPE_NOT_ACCEPTED.
    int ProbeChromaFormat(IBaseFilter* pFilter);
    std::string GetSubtypeName(const GUID& subtype);

    // Time code (frames of the open file) to 100 ns, and back.
    LONGLONG TimeCodeToTime(const TimeCode& code) const;
    TimeCode TimeToTimeCode(LONGLONG time) const;

    // The picture conversions for the decoder (values above 255 count as 255).
    static float BrightnessValue(int value);
    static float ContrastValue(int value); // also saturation
    static float HueValue(int value);

    // ---- the Windows Media recording graph (RecorderGraph.cpp) --------------------------------
    // Builds push sources -> ASF writer for record type 3 with a profile made from the recorder
    // settings, saves the profile as "Card_N.prx" in the per-user state folder (a failure there
    // does not matter) and marks the recorder busy. The writer of an earlier build of the same
    // type is kept and given the new file name.
    int BuildRecorderGraph(const char* fileName, int recordType, int width, int height);
    HRESULT CreateRecorderProfile(IWMProfile** ppProfile);
    HRESULT AddProfileStreams(IWMProfile* pProfile);
    HRESULT SetProfileDescription(IWMProfile* pProfile);
    // The system's major version (the row of the audio codec); a seam for the tests.
    DWORD (*pfnWindowsMajorVersion)() = &WindowsMajorVersion;
    static DWORD WindowsMajorVersion();

    // ---- members -----------------------------------------------------------------------------
    int nPushSourceValue;
    int nRenderChannel;
    std::uint32_t uiCardNumber = 0;
    IMediaEventEx* m_pEvent = nullptr;
    int nRenderMode = 0;
    int bFileOpen = 0;
    int bRecorderBusy = 0;
    LONGLONG rtRangeStart = 0;
    LONGLONG rtRangeStop = 0;
    int bEndOfRangeNotify = 0;
    LONGLONG rtDuration = 0;
    int bDvdSubpictureEnable = 1;
    int nRecordQuality = 0;
    int nRecordWidth = 360;
    int nRecordHeight = 288;
    int nRecordBitRate = 4200000;
    int bRecordVbr = 0;  // the video stream's VBR mark of the last profile
    int nRecordType = 0; // record type of the last successful build
    // The picture rate of the recorded video: 25, or 30000/1001 for 525-line pictures.
    double dRecordFrameRate = 25.0;
    WmProfileManagerRef pProfileManager;
    int nDvdSubPictureIndex = 0;
    int nDvdSubPictureStreams = 0;
    int nDvdAudioIndex = 0;
    int nDvdAudioStreams = 0;
    int nMpegBuildMode = 0; // the build mode of the open file's MPEG graph, 0 for other graphs
    int nVolumn = 255;
    std::uint32_t dwContentFlags = 0;
    int nDemultiplexer = 0;
    int nVideoStandard = 1;
    std::string strVideoSubtypeName;
    std::string strAudioSubtypeName;
    AM_MEDIA_TYPE* pConnectedVideoType = nullptr;
    AM_MEDIA_TYPE* pConnectedAudioType = nullptr;
    RECT rcDveSource{0, 0, 720, 576};
    RECT rcDveDest{0, 0, 720, 576};
    LONGLONG rtPlayStartTime = 0;
    MediaFileInfo FileInfo{};
    std::string strFileName;
    IPin* SubPicturePins[kMaxPins] = {};
    // The entry of SubPicturePins the last build connected to the decoder (-1: none).
    int nSubPictureEntryInUse = -1;
    // The builders OpenMediaFile hands the file types to (tests put fakes here).
    FileGraphBuilders Builders = DefaultFileGraphBuilders();
    IPin* AudioPins[kMaxPins] = {};

    IBaseFilter* pVideoRendererFilter = nullptr;
    ITarnelVideoRenderer* pVideoRenderer = nullptr;
    IBaseFilter* pAudioRendererFilter = nullptr;
    ITarnelAudioRenderer* pAudioRenderer = nullptr;
    IMediaSeeking* pAudioRendererSeeking = nullptr; // the card audio renderer's, kept
    IBaseFilter* pVideoDecoderFilter = nullptr;
    IVideoDecoderAdjust* pDecoderAdjust = nullptr;
    IBaseFilter* pDemultiplexerFilter = nullptr;

    // Further slots of the builders, in the order CloseGraph empties them: the source side, the
    // VOB branch, the decoders, the picture converter, then the renderers and the capture device.
    IBaseFilter* pSourceFilter = nullptr; // the system file source
    IFileSourceFilter* pFileSource = nullptr;
    IBaseFilter* pRealMediaSourceFilter = nullptr;
    IFileSourceFilter* pRealMediaSource = nullptr;
    IBaseFilter* pAudioSourceFilter = nullptr; // a companion audio file
    IBaseFilter* pAudioParserFilter = nullptr;
    IBaseFilter* pVobSourceFilter = nullptr;
    IBaseFilter* pVobDemultiplexerFilter = nullptr;
    IBaseFilter* pAudioDecoderFilter = nullptr;
    IBaseFilter* pYuvTransformFilter = nullptr;
    IBaseFilter* pCaptureFilter = nullptr;
    IAMStreamConfig* m_pStreamConfig = nullptr;
    IAMCrossbar* m_pCrossbar = nullptr;
    // 1 once BuildCaptureDeviceGraph succeeded, 0 again after a failed build or CloseGraph: the
    // controller rebuilds a graph whose build failed instead of running it.
    int bCaptureDeviceBuilt = 0;
    // The engine's capture-device Get and Render, handed to the card video renderer of the
    // capture-device graph (set by the controller; empty: the renderer keeps its channel).
    CaptureDeviceFrameCalls CaptureFrames{};
    // The recorder graph's push sources (with their control interfaces), sink and file writer.
    IBaseFilter* pVideoPushSourceFilter = nullptr;
    IUnknown* pVideoPushSource = nullptr;
    IBaseFilter* pAudioPushSourceFilter = nullptr;
    IUnknown* pAudioPushSource = nullptr;
    IBaseFilter* pSinkFilter = nullptr;
    IBaseFilter* pFileWriterFilter = nullptr;

private:
    // The audio renderer of a file graph: the system one in no-card mode (unless the card's is
    // wanted in every mode), else the card's with its set-up (Windows Media order when
    // `cardInEveryMode`); `keepSeeking` keeps its IMediaSeeking.
    int AddFileAudioRenderer(IBaseFilter** ppAudioRenderer, bool cardInEveryMode, bool keepSeeking);
    // Polls IsStopped in 1 ms sleeps up to kStopWaitMs; false when it never said so.
    bool WaitUntilStopped();
    // Removes the slot's filter from the graph and releases it; false (slot kept) when the graph
    // refuses the removal.
    bool RemoveSlot(IBaseFilter*& slot);
    // Adds the file source `clsid` into pSourceFilter, its loader into pFileSource, and loads
    // the whole name; false when any step fails (pFileSource null when the source has no
    // loader).
    bool LoadFileSource(REFCLSID clsid, const wchar_t* pName, const char* fileName);
    // The subtype the loaded file source reports for its file; false when it names no file.
    bool LoadedFileSubtype(GUID* pSubtype);
    // Adds the MPEG video decoder into the slot with its adjustment in pDecoderAdjust; false
    // (pDecoderAdjust null) when either fails.
    bool AddMpegVideoDecoder(const wchar_t* pName, IBaseFilter** ppVideoDecoder);
    void ReleasePinTables();
    void FreeMediaTypeHolders();
};
