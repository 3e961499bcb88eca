// Opening a media file by type: the two filters every file graph starts with, the dispatch by
// the file source's subtype and the extension, and the record filled from the video renderer's
// connection and the graph's duration.
#include "media/FilterGraph.h"
#include "media/ProgramStreamFile.h"

#include "dshow/base/mediatype.h"

#include <algorithm>
#include <cctype>
#include <string>

using namespace mediacode;

namespace {

// Used when the renderer's format gives no frame duration: 400000 of 10000000 units per second is
// 0.04 s, or 25 frames a second.
constexpr LONGLONG kDefaultFrameDuration = 400000;
constexpr LONGLONG kUnitsPerSecond = 10000000;

// Nulls the pointer after releasing it, so a second call on the same slot does nothing.
template <typename T> void SafeRelease(T*& p) {
    if (p != nullptr) {
        p->Release();
        p = nullptr;
    }
}

// Searches the whole path for the last dot, so "Movie.VOB" gives "vob" and a name with no dot is
// returned whole and lowered. A dot only in a folder name, as in "a.b/clip", gives "b/clip", which
// matches none of the branches below.
std::string LowerExtension(const std::string& name) {
    const auto dot = name.rfind('.');
    std::string ext = dot == std::string::npos ? name : name.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

// Compares exactly, so the names passed must be lowercase and without the dot.
bool OneOf(const std::string& ext, std::initializer_list<const char*> names) {
    return std::any_of(names.begin(), names.end(), [&](const char* n) { return ext == n; });
}

// The pack layout of a file opened by extension: 0 (also when it cannot be read), 1, 2.
int ProbePackType(const char* fileName) {
    media::CMpegProgramStreamFile file(fileName);
    int type = 0;
    std::int64_t offset = 0;
    if (file.OpenForScan()) {
        // A failed detection sets the type to 0 whatever DetectPackType wrote, so OpenMediaFile
        // builds it as mode 1.
        if (!file.DetectPackType(&type, &offset)) {
            type = 0;
        }
        file.CloseScan();
    }
    return type;
}

} // namespace

// Each builder passes the graph's own filter slots by address, so the build fills them directly in
// the CFilterGraph.
FileGraphBuilders DefaultFileGraphBuilders() {
    FileGraphBuilders builders;
    // The MPEG builder takes a build mode instead of media types and frees its own types. It
    // passes 1 to add the audio renderer, where ReopenDvdStreams passes 0.
    builders.Mpeg = [](CFilterGraph& g, const char* fileName, int buildMode) {
        AM_MEDIA_TYPE video{};
        video.majortype = MEDIATYPE_Video;
        AM_MEDIA_TYPE audio{};
        audio.majortype = MEDIATYPE_Audio;
        const int result = g.BuildMpegGraph(fileName, &g.pSourceFilter, &g.pDemultiplexerFilter,
                                            &g.pVideoDecoderFilter, &g.pAudioDecoderFilter,
                                            &g.pVideoRendererFilter, &g.pAudioRendererFilter,
                                            &video, &audio, buildMode, 1);
        FreeMediaType(video);
        FreeMediaType(audio);
        return result;
    };
    using T = AM_MEDIA_TYPE*;
    // Only the video type goes to the transport-stream build; the audio type is ignored.
    builders.TransportStream = [](CFilterGraph& g, const char* f, T video, T) {
        return g.BuildTransportStreamGraph(f, &g.pSourceFilter, &g.pDemultiplexerFilter,
                                           &g.pVideoRendererFilter, &g.pAudioRendererFilter, video);
    };
    // pSourceFilter goes by value, so this build uses the loaded file source but cannot replace
    // it.
    builders.Mp4 = [](CFilterGraph& g, const char* f, T, T) {
        return g.BuildMp4Graph(f, g.pSourceFilter, &g.pDemultiplexerFilter, &g.pVideoDecoderFilter,
                               &g.pAudioDecoderFilter, &g.pVideoRendererFilter,
                               &g.pAudioRendererFilter);
    };
    // The file name is not used: OpenMediaFile has already loaded the file into
    // pRealMediaSourceFilter.
    builders.RealMedia = [](CFilterGraph& g, const char*, T video, T audio) {
        return g.BuildRealMediaGraph(&g.pRealMediaSourceFilter, &g.pVideoDecoderFilter,
                                     &g.pAudioDecoderFilter, &g.pVideoRendererFilter,
                                     &g.pAudioRendererFilter, video, audio);
    };
    builders.Avi = [](CFilterGraph& g, const char* f, T video, T) {
        return g.BuildAviGraph(f, &g.pSourceFilter, &g.pDemultiplexerFilter, &g.pYuvTransformFilter,
                               &g.pVideoDecoderFilter, &g.pAudioDecoderFilter,
                               &g.pVideoRendererFilter, &g.pAudioRendererFilter, video);
    };
    // No source slot is passed, because OpenMediaFile drops the async file source before calling
    // this builder or the Matroska one.
    builders.WindowsMedia = [](CFilterGraph& g, const char* f, T, T) {
        return g.BuildWindowsMediaGraph(f, &g.pVideoDecoderFilter, &g.pAudioDecoderFilter,
                                        &g.pVideoRendererFilter, &g.pAudioRendererFilter);
    };
    builders.Matroska = [](CFilterGraph& g, const char* f, T, T) {
        return g.BuildMatroskaGraph(f, &g.pVideoDecoderFilter, &g.pAudioDecoderFilter,
                                    &g.pVideoRendererFilter, &g.pAudioRendererFilter);
    };
    builders.Mxf = [](CFilterGraph& g, const char* f, T video, T) {
        return g.BuildMxfGraph(f, &g.pSourceFilter, &g.pDemultiplexerFilter, &g.pVideoDecoderFilter,
                               &g.pAudioDecoderFilter, &g.pVideoRendererFilter,
                               &g.pAudioRendererFilter, video);
    };
    builders.Flv = [](CFilterGraph& g, const char* f, T video, T) {
        return g.BuildFlvGraph(f, &g.pSourceFilter, &g.pDemultiplexerFilter, &g.pVideoDecoderFilter,
                               &g.pAudioDecoderFilter, &g.pVideoRendererFilter,
                               &g.pAudioRendererFilter, video);
    };
    builders.AudioOnly = [](CFilterGraph& g, const char* f, T, T) {
        return g.BuildAudioOnlyGraph(f, &g.pAudioSourceFilter, &g.pAudioParserFilter,
                                     &g.pAudioDecoderFilter, &g.pAudioRendererFilter);
    };
    return builders;
}

// Returns 1 once a builder succeeds and 0 otherwise. The subtype the file source reports is
// checked before the extension, so a ".vob" reported as an MPEG-2 program is built as mode 3,
// while an unrecognised subtype falls through to the extension branches.
int CFilterGraph::OpenMediaFile(const char* fileName) {
    if (fileName == nullptr) {
        return 0;
    }
    const std::string name(fileName);
    const std::string ext = LowerExtension(name);

    AM_MEDIA_TYPE videoType{};
    videoType.majortype = MEDIATYPE_Video;
    AM_MEDIA_TYPE audioType{};
    audioType.majortype = MEDIATYPE_Audio;
    // Frees both media types on every return, including the early ones, since the builders may
    // leave format blocks in them.
    struct TypeGuard {
        AM_MEDIA_TYPE& v;
        AM_MEDIA_TYPE& a;
        ~TypeGuard() {
            FreeMediaType(v);
            FreeMediaType(a);
        }
    } typeGuard{videoType, audioType};

    // Reset before anything can fail, so a failed open leaves these at unknown and 0 rather than
    // at the previous file's values.
    FileInfo.nVideoFormat = kVideoUnknown;
    FileInfo.nAudioFormat = kAudioUnknown;
    FileInfo.dwBitRate = 0;
    FileInfo.rtAvgTimePerFrame = 0;
    FileInfo.dwPictAspectRatioX = 0;
    FileInfo.dwPictAspectRatioY = 0;
    FileInfo.nPictureWidth = 0;
    FileInfo.nPictureHeight = 0;
    FileInfo.wBitCount = 0;
    FileInfo.dwCompression = 0;
    FileInfo.dwImageSize = 0;

    if (!IsStopped()) {
        StopGraph();
    }
    if (!CloseGraph()) {
        return 0;
    }

    // The card video renderer, also in no-card mode.
    if (FAILED(
            AddFilterByClsid(CLSID_TarnelVideoRenderer, L"VideoRenderer", &pVideoRendererFilter)) ||
        FAILED(pVideoRendererFilter->QueryInterface(IID_ITarnelVideoRenderer,
                                                    reinterpret_cast<void**>(&pVideoRenderer)))) {
        // Cleared so the later null checks on pVideoRenderer hold. pVideoRendererFilter is not
        // released here.
        pVideoRenderer = nullptr;
        return 0;
    }
    // The settings come from the graph's current fields, so they must be set before the open. The
    // source rectangle stays empty until the picture size is known further down.
    pVideoRenderer->SetRenderMode(nRenderMode);
    pVideoRenderer->SetVideoStandard(nVideoStandard);
    pVideoRenderer->SetCardNumber(uiCardNumber);
    pVideoRenderer->SetRenderChannel(nRenderChannel);
    pVideoRenderer->SetSourceRect(RECT{0, 0, 0, 0});
    pVideoRenderer->SetDestRect(rcDveDest);
    pVideoRenderer->SetDiscardSamples(0);

    // The system file source and the subtype it reports for the file.
    GUID subtype = GUID_NULL;
    if (!LoadFileSource(CLSID_AsyncReader, L"AsyncReader", fileName) ||
        !LoadedFileSubtype(&subtype)) {
        return 0;
    }

    // OR keeps any bits dwContentFlags already had. Only the audio-only and unknown branches
    // assign it outright.
    dwContentFlags |= kContentVideo;
    // Zeroed so formats whose builders never set them report 0 streams in FileInfo.
    nDvdAudioStreams = 0;
    nDvdSubPictureStreams = 0;

    // An unset builder yields 0, so it fails the open just as a failed build does.
    auto call = [&](const FileGraphBuilders::Builder& builder) {
        return builder ? builder(*this, fileName, &videoType, &audioType) : 0;
    };
    auto mpeg = [&](int buildMode) {
        return Builders.Mpeg ? Builders.Mpeg(*this, fileName, buildMode) : 0;
    };
    // For sources that open the file themselves, the async reader is released and its slot
    // removed. The result is that of RemoveSlot.
    auto dropFileSource = [&]() {
        SafeRelease(pFileSource);
        return RemoveSlot(pSourceFilter);
    };

    int built = 0;
    int fileType = kFileTypeOther;
    if (subtype == MEDIASUBTYPE_MPEG1VideoCD || subtype == MEDIASUBTYPE_MPEG1System ||
        subtype == MEDIASUBTYPE_MPEG1Video) {
        FileInfo.nVideoFormat = subtype == MEDIASUBTYPE_MPEG1VideoCD  ? kVideoMpeg1VideoCd
                                : subtype == MEDIASUBTYPE_MPEG1System ? kVideoMpeg1System
                                                                      : kVideoMpeg1Elementary;
        fileType = kFileTypeMpeg1;
        built = mpeg(1);
    } else if (subtype == MEDIASUBTYPE_MPEG2_PROGRAM) {
        fileType = kFileTypeMpeg2Program;
        // Mode 3 adds the DVD subpicture handling in BuildMpegGraph, and mode 2 does not.
        built = mpeg(ext == "vob" ? 3 : 2);
        FileInfo.nVideoFormat = kVideoProgramStream;
    } else if (subtype == MEDIASUBTYPE_MP4) {
        fileType = kFileTypeMatroskaMp4;
        built = call(Builders.Mp4);
    } else if (OneOf(ext, {"rm", "rmvb"})) {
        fileType = kFileTypeRealMedia;
        if (!dropFileSource()) {
            return 0;
        }
        if (FAILED(AddFilterByClsid(CLSID_RealMediaSource, L"RealMedia Source",
                                    &pRealMediaSourceFilter)) ||
            FAILED(pRealMediaSourceFilter->QueryInterface(
                IID_IFileSourceFilter, reinterpret_cast<void**>(&pRealMediaSource)))) {
            pRealMediaSource = nullptr;
            return 0;
        }
        // A file the RealMedia source cannot read fails in the builder.
        const std::wstring wide = com::FromUtf8(name);
        pRealMediaSource->Load(wide.c_str(), nullptr);
        built = call(Builders.RealMedia);
        dwContentFlags |= kContentRealMedia;
    } else if (ext == "avi") {
        fileType = kFileTypeAvi;
        built = call(Builders.Avi);
        // Checked because a failed AVI build may leave no renderer interface.
        if (pVideoRenderer != nullptr) {
            pVideoRenderer->SetAviFlag(0);
        }
    } else if (ext == "asf" || ext == "wmv") {
        fileType = ext == "asf" ? kFileTypeAsf : kFileTypeWmv;
        if (!dropFileSource()) {
            return 0;
        }
        built = call(Builders.WindowsMedia);
    } else if (ext == "mkv") {
        fileType = kFileTypeMatroskaMp4;
        if (!dropFileSource()) {
            return 0;
        }
        built = call(Builders.Matroska);
    } else if (ext == "mxf") {
        // fileType stays kFileTypeOther for MXF.
        built = call(Builders.Mxf);
    } else if (ext == "flv") {
        fileType = kFileTypeFlv;
        built = call(Builders.Flv);
    } else if (OneOf(ext, {"mpg", "dat", "mpeg"})) {
        // A pack type of 2 builds as a program stream in mode 2. Types 0 and 1, and files that
        // cannot be read, build as MPEG-1 system in mode 1.
        const int packType = ProbePackType(fileName);
        FileInfo.nVideoFormat = packType == 2 ? kVideoProgramStream : kVideoMpeg1System;
        built = mpeg(packType == 2 ? 2 : 1);
    } else if (OneOf(ext, {"ts", "m2t", "m2ts"})) {
        // The transport-stream builder is tried first. If it fails, the file is built as an MPEG
        // program stream in mode 2 and fileType stays kFileTypeOther.
        built = call(Builders.TransportStream);
        if (!built) {
            FileInfo.nVideoFormat = kVideoProgramStream;
            built = mpeg(2);
        }
    } else if (ext == "vob") {
        FileInfo.nVideoFormat = kVideoProgramStream;
        built = mpeg(3);
    } else if (ext == "mp4") {
        fileType = kFileTypeMatroskaMp4;
        built = call(Builders.Mp4);
    } else if (OneOf(ext, {"mp3", "wav", "wma", "mpa"})) {
        if (!dropFileSource()) {
            return 0;
        }
        // The video renderer is released and removed, so pVideoRenderer is null and the picture
        // fields below are skipped. The content flags become kContentAudio alone.
        SafeRelease(pVideoRenderer);
        if (!RemoveSlot(pVideoRendererFilter)) {
            return 0;
        }
        dwContentFlags = kContentAudio;
        built = call(Builders.AudioOnly);
    } else {
        // An unknown extension clears the content flags and closes the graph built so far.
        dwContentFlags = 0;
        FileInfo.nVideoFormat = kVideoUnknown;
        CloseGraph();
        return 0;
    }
    if (!built) {
        CloseGraph();
        return 0;
    }

    // The stream counts are whatever the builder set. BuildMpegGraph in mode 3 sets the subpicture
    // count, and any other build leaves it at 0.
    bFileOpen = 1;
    FileInfo.nAudioStreams = nDvdAudioStreams;
    FileInfo.nSubpictureStreams = nDvdSubPictureStreams;
    if (pVideoRenderer != nullptr) {
        AM_MEDIA_TYPE connected{};
        if (SUCCEEDED(pVideoRenderer->GetConnectedMediaType(&connected))) {
            // The picture fields come only from a format block large enough for its type.
            const BITMAPINFOHEADER* bmi = nullptr;
            // Only VIDEOINFOHEADER2 carries the aspect ratio, so a VIDEOINFOHEADER connection
            // leaves both aspect fields at 0.
            if (connected.formattype == FORMAT_VideoInfo2 && connected.pbFormat != nullptr &&
                connected.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
                const auto* vih = reinterpret_cast<const VIDEOINFOHEADER2*>(connected.pbFormat);
                FileInfo.dwBitRate = vih->dwBitRate;
                FileInfo.rtAvgTimePerFrame = vih->AvgTimePerFrame;
                FileInfo.dwPictAspectRatioX = vih->dwPictAspectRatioX;
                FileInfo.dwPictAspectRatioY = vih->dwPictAspectRatioY;
                bmi = &vih->bmiHeader;
            } else if (connected.formattype == FORMAT_VideoInfo && connected.pbFormat != nullptr &&
                       connected.cbFormat >= sizeof(VIDEOINFOHEADER)) {
                const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(connected.pbFormat);
                FileInfo.dwBitRate = vih->dwBitRate;
                FileInfo.rtAvgTimePerFrame = vih->AvgTimePerFrame;
                bmi = &vih->bmiHeader;
            }
            if (bmi != nullptr) {
                FileInfo.nPictureWidth = bmi->biWidth;
                // A negative height marks a top-down bitmap, so only its size is kept: -576
                // becomes 576.
                FileInfo.nPictureHeight = bmi->biHeight < 0 ? -bmi->biHeight : bmi->biHeight;
                FileInfo.wBitCount = bmi->biBitCount;
                FileInfo.dwCompression = bmi->biCompression;
                FileInfo.dwImageSize = bmi->biSizeImage;
            }
            FreeMediaType(connected);
        }
        // If neither format block matched, this is an empty rectangle.
        rcDveSource = RECT{0, 0, FileInfo.nPictureWidth, FileInfo.nPictureHeight};
        pVideoRenderer->SetSourceRect(rcDveSource);
    }
    // A frame duration that is not above 0 would divide by it below.
    if (FileInfo.rtAvgTimePerFrame <= 0) {
        FileInfo.rtAvgTimePerFrame = kDefaultFrameDuration;
    }
    LONGLONG duration = 0;
    // A failed query counts as 0, and the renderers are told only a positive duration.
    if (!GetDurationMediaTime(&duration)) {
        duration = 0;
    }
    rtDuration = duration;
    if (duration > 0) {
        if (pAudioRenderer != nullptr) {
            pAudioRenderer->SetMediaDuration(duration);
        }
        if (pVideoRenderer != nullptr) {
            pVideoRenderer->SetMediaDuration(duration);
        }
    }
    // Example: 45123400000 units give 4512 seconds with 3400000 left over, so 75 minutes, nSeconds
    // 12, nMinutes 15, nHours 1, and nFrames 3400000 / 400000 = 8 after truncation.
    const std::int64_t seconds = duration / kUnitsPerSecond;
    const std::int64_t rest = duration % kUnitsPerSecond;
    const std::int64_t minutes = seconds / 60;
    FileInfo.nSeconds = std::int32_t(seconds % 60);
    FileInfo.nMinutes = std::int32_t(minutes % 60);
    FileInfo.nHours = std::int32_t(minutes / 60);
    FileInfo.nFrames = std::int32_t(rest / FileInfo.rtAvgTimePerFrame);
    FileInfo.dwContentFlags = dwContentFlags;
    SetTimeFormatIfSupported(TIME_FORMAT_MEDIA_TIME);
    FileInfo.nDemultiplexer = nDemultiplexer;
    if (pVideoRenderer != nullptr) {
        pVideoRenderer->SetFileType(fileType);
    }
    // Stored only on success. SetDvdAudioIndex and ReopenDvdStreams rebuild the graph from this
    // name.
    strFileName = name;
    return 1;
}

// Returns the result of Analyse. A percentage above 100 is refused, but a negative one is passed
// on. *pDuration is written whenever it is given, even if Analyse fails.
int CFilterGraph::CheckProgramStreamFile(const char* fileName, int percentage,
                                         LONGLONG* pDuration) {
    if (fileName == nullptr) {
        return 0;
    }
    const std::string ext = LowerExtension(fileName);
    // "m2p" is accepted here, although no extension branch of OpenMediaFile lists it.
    if (!OneOf(ext, {"mpg", "dat", "vob", "m2p"}) || percentage > 100) {
        return 0;
    }
    media::CMpegProgramStreamFile file(fileName);
    std::int64_t duration = 0;
    const int result = file.Analyse(ext, percentage, &duration);
    if (pDuration != nullptr) {
        *pDuration = duration;
    }
    return result;
}
