// The MPEG program-stream and DVD graphs behind the loaded file source, and the switch of the
// DVD audio stream by rebuilding the source side.
#include "media/FilterGraph.h"
#include "media/ProgramStreamFile.h"

#include "dshow/base/mediatype.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>

namespace {

constexpr LONGLONG kLateToleranceFactor = 33333;
constexpr LONGLONG kLateToleranceOffset = 37265308;

template <typename T> void SafeRelease(T*& p) {
    if (p != nullptr) {
        p->Release();
        p = nullptr;
    }
}

std::string LowerExtension(const std::string& name) {
    const auto dot = name.rfind('.');
    std::string ext = dot == std::string::npos ? name : name.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

std::string PinId(IPin* pin) {
    LPWSTR id = nullptr;
    std::string text;
    if (pin != nullptr && SUCCEEDED(pin->QueryId(&id)) && id != nullptr) {
        text = com::ToUtf8(id);
    }
    CoTaskMemFree(id);
    return text;
}

} // namespace

// The MPEG decoder's set-up: neutral picture, interlace, concealment, threads, then the late
// tolerance from the pictures it delivered. The result is that of enabling the adjustment.
HRESULT RunDecoderAdjustment(IVideoDecoderAdjust* adjust) {
    adjust->SetBrightness(0.0f);
    adjust->SetContrast(1.0f);
    adjust->SetHue(0.0f);
    adjust->SetSaturation(1.0f);
    adjust->SetInterlaceFlags(1);
    adjust->SetErrorConcealment(1);
    adjust->SetMultithreading(1);
    const HRESULT enabled = adjust->EnableAdjustment(1);
    LONGLONG delivered = 0;
    adjust->GetPicturesDelivered(&delivered);
    adjust->SetLateTolerance(delivered * kLateToleranceFactor + kLateToleranceOffset);
    return enabled;
}

// Sorts the first `count` pins of a table by their ids, byte by byte, ascending.
void SortPinsById(IPin** pins, int count) {
    std::vector<std::pair<std::string, IPin*>> keyed;
    for (int i = 0; i < count; ++i) {
        keyed.emplace_back(PinId(pins[i]), pins[i]);
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (int i = 0; i < count; ++i) {
        pins[i] = keyed[std::size_t(i)].second;
    }
}

int CFilterGraph::BuildMpegGraph(const char* fileName, IBaseFilter** ppSource,
                                 IBaseFilter** ppDemultiplexer, IBaseFilter** ppVideoDecoder,
                                 IBaseFilter** ppAudioDecoder, IBaseFilter** ppVideoRenderer,
                                 IBaseFilter** ppAudioRenderer, AM_MEDIA_TYPE* pVideoType,
                                 AM_MEDIA_TYPE*, int buildMode, int addAudioRenderer) {
    if (ppSource == nullptr || *ppSource == nullptr || ppVideoRenderer == nullptr ||
        *ppVideoRenderer == nullptr || ppDemultiplexer == nullptr || ppVideoDecoder == nullptr ||
        pVideoType == nullptr) {
        return 0;
    }
    if (buildMode < 1 || buildMode > 3) {
        return 0;
    }
    nSubPictureEntryInUse = -1;

    // The demultiplexer.
    if (buildMode == 1) {
        if (FAILED(AddFilterByClsid(CLSID_MpegDemultiplexer, L"Tarnel MPEG Demultiplexer",
                                    ppDemultiplexer))) {
            return 0;
        }
    } else if (nDemultiplexer == 0) {
        if (FAILED(AddFilterByClsid(CLSID_Mpeg2DemultiplexerA, L"Elecard MPEG Demultiplexer",
                                    ppDemultiplexer))) {
            return 0;
        }
    } else if (nDemultiplexer == 1) {
        if (FAILED(
                AddFilterByClsid(CLSID_Mpeg2DemultiplexerB, L"MPEG-Splitter", ppDemultiplexer))) {
            return 0;
        }
    }
    if (FAILED(ConnectFilters(*ppSource, *ppDemultiplexer))) {
        return 0;
    }

    const int chroma = ProbeChromaFormat(*ppDemultiplexer);

    IPin* pins[kMaxPins] = {};
    int count = 0;
    FreeMediaType(*pVideoType);
    pVideoType->majortype = MEDIATYPE_Video;
    if (FAILED(FindUnconnectedPinsOfType(*ppDemultiplexer, 1, MEDIATYPE_Video, pVideoType, &count,
                                         pins))) {
        return 0;
    }
    strVideoSubtypeName = GetSubtypeName(pVideoType->subtype);
    for (IPin*& pin : pins) {
        SafeRelease(pin);
    }

    // The video decoder: 4:2:2 and 4:4:4 pictures need the decoder without adjustment.
    if (chroma >= 2) {
        if (FAILED(AddFilterByClsid(CLSID_MpegVideoDecoder422, L"Tarnel MPEG Video Decoder",
                                    ppVideoDecoder))) {
            return 0;
        }
    } else {
        if (!AddMpegVideoDecoder(L"Tarnel MPEG Video Decoder", ppVideoDecoder) ||
            FAILED(RunDecoderAdjustment(pDecoderAdjust))) {
            return 0;
        }
    }

    // A demultiplexer without audio is replaced once by the MPEG splitter.
    if (FAILED(FindUnconnectedPinsOfType(*ppDemultiplexer, 1, MEDIATYPE_Audio, nullptr, &count,
                                         AudioPins))) {
        return 0;
    }
    if (count == 0) {
        RemoveFilter(*ppDemultiplexer);
        SafeRelease(*ppDemultiplexer);
        if (FAILED(AddFilterByClsid(CLSID_MpegDemultiplexer, L"MPEG-Splitter", ppDemultiplexer)) ||
            FAILED(ConnectFilters(*ppSource, *ppDemultiplexer))) {
            return 0;
        }
    }
    for (IPin*& pin : AudioPins) {
        SafeRelease(pin);
    }

    // The video connection, and the DVD subpictures.
    if (buildMode != 3) {
        if (FAILED(
                ConnectFiltersByOutputType(*ppDemultiplexer, *ppVideoDecoder, MEDIATYPE_Video))) {
            return 0;
        }
    } else {
        if (FAILED(ConnectVideoOutputToFilter(*ppDemultiplexer, *ppVideoDecoder))) {
            return 0;
        }
        for (IPin*& pin : SubPicturePins) {
            SafeRelease(pin);
        }
        int subpictures = 0;
        if (FAILED(FindUnconnectedPinsOfType(*ppDemultiplexer, 1, MEDIATYPE_Video, nullptr,
                                             &subpictures, SubPicturePins))) {
            return 0;
        }
        if (subpictures == 0 && bDvdSubpictureEnable) {
            // A re-open keeps the VOB branch of the open: its pins are free again once the
            // old decoder has gone.
            if (pVobDemultiplexerFilter == nullptr &&
                !AddVobDemultiplexer(fileName, &pVobSourceFilter, &pVobDemultiplexerFilter)) {
                return 0;
            }
            if (FAILED(FindUnconnectedPinsOfType(pVobDemultiplexerFilter, 1, MEDIATYPE_Video,
                                                 nullptr, &subpictures, SubPicturePins))) {
                return 0;
            }
            if (subpictures == 0) {
                RemoveSlot(pVobDemultiplexerFilter);
                RemoveSlot(pVobSourceFilter);
            }
        }
        if (subpictures > 1) {
            SortPinsById(SubPicturePins, subpictures);
        }
        nDvdSubPictureStreams = bDvdSubpictureEnable ? subpictures : 0;
        if (bDvdSubpictureEnable && subpictures > 0) {
            const int entry = nDvdSubPictureIndex >= 0 && nDvdSubPictureIndex < subpictures
                                  ? nDvdSubPictureIndex
                                  : 0;
            if (FAILED(ConnectPinToFilter(SubPicturePins[entry], *ppVideoDecoder))) {
                return 0;
            }
            nSubPictureEntryInUse = entry;
        }
    }

    if (FAILED(ConnectFilters(*ppVideoDecoder, *ppVideoRenderer))) {
        return 0;
    }
    if (!BuildAudioBranch(fileName, &pAudioSourceFilter, ppDemultiplexer, &pAudioParserFilter,
                          ppAudioDecoder, ppAudioRenderer, addAudioRenderer)) {
        return 0;
    }
    nMpegBuildMode = buildMode;
    return 1;
}

int CFilterGraph::SetDvdAudioIndex(int index) {
    if (index == nDvdAudioIndex) {
        return 1;
    }
    // A negative index names no stream; it would select outside the pin table.
    if (index < 0) {
        return 0;
    }
    if (!IsRunning() && !bFileOpen) {
        nDvdAudioIndex = index;
        return 1;
    }
    if (index >= nDvdAudioStreams) {
        return 0;
    }
    // A file whose graph cannot be rebuilt keeps the stream it plays, and keeps playing.
    if (ReopenBuildMode(strFileName.c_str()) == 0) {
        return 0;
    }
    LONGLONG current = 0;
    LONGLONG stop = 0;
    if (!GetPositionsMediaTime(&current, &stop)) {
        return 0;
    }
    const LONGLONG frame = FileInfo.rtAvgTimePerFrame > 0 ? FileInfo.rtAvgTimePerFrame : 400000;
    const LONGLONG seconds = current / 10000000;
    const TimeCode resume{std::int32_t(seconds / 3600), std::int32_t(seconds / 60 % 60),
                          std::int32_t(seconds % 60), std::int32_t((current % 10000000) / frame)};
    if (!StopGraph()) {
        nDvdAudioIndex = index;
        return 1;
    }
    const int previous = nDvdAudioIndex;
    nDvdAudioIndex = index;
    const std::string name = strFileName;
    if (!ReopenDvdStreams(name.c_str())) {
        // Back to the stream that played, so the graph keeps a source side.
        nDvdAudioIndex = previous;
        if (ReopenDvdStreams(name.c_str())) {
            SeekToRange(resume, TimeCode{0, 0, 0, 0});
        }
        return 0;
    }
    SeekToRange(resume, TimeCode{0, 0, 0, 0});
    return 1;
}

int CFilterGraph::ReopenBuildMode(const char* fileName) {
    GUID subtype = GUID_NULL;
    if (fileName == nullptr || pFileSource == nullptr || !LoadedFileSubtype(&subtype)) {
        return 0;
    }
    const std::string ext = LowerExtension(fileName);
    int buildMode = 0;
    if (subtype == MEDIASUBTYPE_MPEG1VideoCD || subtype == MEDIASUBTYPE_MPEG1System ||
        subtype == MEDIASUBTYPE_MPEG1Video) {
        buildMode = 1;
    } else if (subtype == MEDIASUBTYPE_MPEG2_PROGRAM) {
        buildMode = ext == "vob" ? 3 : 2;
    } else if (ext == "mpg" || ext == "dat") {
        media::CMpegProgramStreamFile file(fileName);
        int packType = -1;
        std::int64_t offset = 0;
        if (file.OpenForScan()) {
            if (!file.DetectPackType(&packType, &offset)) {
                packType = 0;
            }
            file.CloseScan();
        }
        buildMode = packType == 0 || packType == 1 ? 1 : packType == 2 ? 2 : 0;
    } else if (ext == "ts") {
        buildMode = 2;
    } else if (ext == "vob") {
        buildMode = 3;
    }
    // The other files the MPEG graph opened (".mpeg", ".m2t" and ".m2ts" among them) are built
    // again as they were; a file another builder opened has no MPEG build to repeat.
    return buildMode != 0 ? buildMode : nMpegBuildMode;
}

int CFilterGraph::ReopenDvdStreams(const char* fileName) {
    // Decided while the graph is whole: a file that cannot be rebuilt is left as it plays.
    const int buildMode = ReopenBuildMode(fileName);
    if (buildMode == 0 || !ReleaseDecodeChain()) {
        return 0;
    }
    GUID subtype = GUID_NULL;
    if (!LoadFileSource(CLSID_AsyncReader, L"AsyncReader", fileName) ||
        !LoadedFileSubtype(&subtype)) {
        return 0;
    }
    AM_MEDIA_TYPE video{};
    video.majortype = MEDIATYPE_Video;
    AM_MEDIA_TYPE audio{};
    audio.majortype = MEDIATYPE_Audio;
    const int result = BuildMpegGraph(
        fileName, &pSourceFilter, &pDemultiplexerFilter, &pVideoDecoderFilter, &pAudioDecoderFilter,
        &pVideoRendererFilter, &pAudioRendererFilter, &video, &audio, buildMode, 0);
    FreeMediaType(video);
    FreeMediaType(audio);
    return result;
}
