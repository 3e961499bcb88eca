// The builders of the file types beyond the MPEG program streams: transport stream (H.264 only,
// rendered by the platform), Windows Media, RealMedia, audio only, AVI and DV, MXF, FLV,
// Matroska and MP4. Each fills its slots and the record's codes; a filter it takes out again
// leaves its slot empty, and every pin it collects is released on every way out.
#include "media/FilterGraph.h"

#include "dshow/base/mediatype.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

using namespace mediacode;

namespace {

// The render mode in which AddFileAudioRenderer adds the platform's audio renderer instead of the
// card's, unless its caller asks for the card in every mode.
constexpr int kNoCardRenderMode = 4096;
// An inclusive range of a subtype's first field, which BuildWindowsMediaGraph maps onto
// consecutive audio codes: a first field of kWmaTagFirst + 2 gives kAudioWmaTagFirst + 2.
constexpr std::uint32_t kWmaTagFirst = 0x160;
constexpr std::uint32_t kWmaTagLast = 0x163;

// Releases one reference and then nulls the pointer, so a second call, or a call on an empty slot,
// does nothing.
template <typename T> void SafeRelease(T*& p) {
    if (p != nullptr) {
        p->Release();
        p = nullptr;
    }
}

// The pins a search collected, released when the table goes.
struct PinTable {
    // All slots start null, so Clear can walk the whole array whatever count says.
    IPin* pins[CDXGraph::kMaxPins] = {};
    int count = 0;
    PinTable() = default;
    PinTable(const PinTable&) = delete;
    PinTable& operator=(const PinTable&) = delete;
    ~PinTable() { Clear(); }
    // Releases every held pin and resets the count, so the table can be filled again;
    // BuildMatroskaGraph calls it to drop pins before the table leaves scope.
    void Clear() {
        for (IPin*& pin : pins) {
            SafeRelease(pin);
        }
        count = 0;
    }
};

// The free outputs of one major type of `pFilter` into `pins`, the first one's media type into
// the caller's *pType (reset to that major type first); on success the subtype's name goes to
// *pstrSubtypeName.
HRESULT FindOutputs(CFilterGraph& graph, IBaseFilter* pFilter, REFGUID majorType,
                    AM_MEDIA_TYPE* pType, PinTable& pins, std::string* pstrSubtypeName) {
    // The caller's type may still hold an earlier search's format block, and freeing it first lets
    // one AM_MEDIA_TYPE go through several searches in turn; majortype is then set to the type
    // asked for.
    FreeMediaType(*pType);
    pType->majortype = majorType;
    const HRESULT found =
        graph.FindUnconnectedPinsOfType(pFilter, 1, majorType, pType, &pins.count, pins.pins);
    // The subtype name is refreshed only on success; on a failure the caller's string keeps its
    // earlier value.
    if (SUCCEEDED(found)) {
        *pstrSubtypeName = graph.GetSubtypeName(pType->subtype);
    }
    return found;
}

// The same with a media type of its own, of which only the subtype is kept (also on a failure).
HRESULT FindOutputsSubtype(CFilterGraph& graph, IBaseFilter* pFilter, REFGUID majorType,
                           PinTable& pins, GUID* pSubtype) {
    // Zero-initialised, so if the search writes nothing the subtype handed back is GUID_NULL and
    // FreeMediaType has nothing stale to free.
    AM_MEDIA_TYPE type{};
    const HRESULT found =
        graph.FindUnconnectedPinsOfType(pFilter, 1, majorType, &type, &pins.count, pins.pins);
    *pSubtype = type.subtype;
    FreeMediaType(type);
    return found;
}

// The four characters of a FOURCC subtype ({xxxxxxxx-0000-0010-8000-00AA00389B71}); empty for
// any other GUID.
std::string FourCc(const GUID& subtype) {
    static const std::uint8_t kTail[8] = {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    // Format-tag subtypes share this base, so BuildWindowsMediaGraph treats a non-empty result as
    // the sign of one.
    if (subtype.Data2 != 0x0000 || subtype.Data3 != 0x0010 ||
        std::memcmp(subtype.Data4, kTail, sizeof kTail) != 0) {
        return {};
    }
    // Data1's low byte becomes the first character and its high byte the fourth. A zero byte stays
    // in the string as '\0', so the result always has length four and never equals any of the
    // four-letter codes.
    std::string code(4, '\0');
    for (int i = 0; i < 4; ++i) {
        code[std::size_t(i)] = char((subtype.Data1 >> (8 * i)) & 0xFF);
    }
    return code;
}

// Each byte goes through unsigned char, so bytes above 127 never reach std::toupper as a negative
// value.
std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    return text;
}

// Index of `code` in `list` (exact), or -1.
template <std::size_t N> int IndexOf(const std::string& code, const char* const (&list)[N]) {
    // A linear, case-sensitive scan. Callers that want either case pass a code that has been
    // through Upper, and when entries repeat, the first index wins.
    for (std::size_t i = 0; i < N; ++i) {
        if (code == list[i]) {
            return int(i);
        }
    }
    return -1;
}

// The MPEG-4 part 2 decoder DMO for a FOURCC (either case), or null.
const GUID* Mpeg4PartTwoDmo(const std::string& fourcc, const wchar_t** name) {
    // The code is upper-cased first, so "mp4v" and "MP4V" pick the same DMO. *name is written only
    // when a DMO is found, so callers give it a default or null beforehand.
    const std::string code = Upper(fourcc);
    if (code == "MP4S" || code == "M4S2" || code == "MP4V") {
        *name = L"MP4s DMO";
        return &CLSID_Mpeg4sDecoderDmo;
    }
    if (code == "MP43") {
        *name = L"MP43 DMO";
        return &CLSID_Mpeg43DecoderDmo;
    }
    if (code == "MPG4" || code == "MP42") {
        *name = L"MP4 DMO";
        return &CLSID_Mpeg4DecoderDmo;
    }
    return nullptr;
}

// 48, 49, 50 for "H264", "X264", "AVC1" (either case); 0 for any other.
int H264Code(const std::string& fourcc) {
    static const char* const kH264[] = {"H264", "X264", "AVC1"};
    // Example: "avc1" upper-cases to "AVC1" at index 2, which gives kVideoH264First + 2; a code
    // that is not in the list gives -1 and so 0.
    const int at = IndexOf(Upper(fourcc), kH264);
    return at < 0 ? 0 : kVideoH264First + at;
}

} // namespace

// Returns an HRESULT that BuildMatroskaGraph checks and BuildMxfGraph ignores.
HRESULT RunDecoderAdjustment(IVideoDecoderAdjust* adjust);

int CFilterGraph::AddFileAudioRenderer(IBaseFilter** ppAudioRenderer, bool cardInEveryMode,
                                       bool keepSeeking) {
    // A null out-pointer is refused before any filter is added, so the graph is left unchanged.
    if (ppAudioRenderer == nullptr) {
        return 0;
    }
    // In the no-card mode, unless the caller wants the card renderer anyway, the platform renderer
    // is added and pAudioRenderer and its settings are left untouched.
    if (nRenderMode == kNoCardRenderMode && !cardInEveryMode) {
        return SUCCEEDED(AddFilterByClsid(CLSID_AudioRender, L"Audio Renderer", ppAudioRenderer))
                   ? 1
                   : 0;
    }
    // Both the add and the interface query must succeed. The queried pointer is the one the
    // settings below go through.
    if (FAILED(AddFilterByClsid(CLSID_CardAudioRenderer, L"AudioRenderer", ppAudioRenderer)) ||
        FAILED((*ppAudioRenderer)
                   ->QueryInterface(IID_ITarnelAudioRenderer,
                                    reinterpret_cast<void**>(&pAudioRenderer)))) {
        // Cleared so that a value from a failed query is never used; if only the query failed, the
        // added filter is still in *ppAudioRenderer.
        pAudioRenderer = nullptr;
        return 0;
    }
    // Both branches make the same four calls and differ only in order: for the every-mode caller
    // the volume comes right after the mode, otherwise it comes last. Keep each order as it
    // stands.
    if (cardInEveryMode) {
        pAudioRenderer->SetRenderMode(nRenderMode);
        pAudioRenderer->SetAudioVolumn(std::uint32_t(nVolumn));
        pAudioRenderer->SetRenderChannel(nRenderChannel);
        pAudioRenderer->SetCardNumber(uiCardNumber);
    } else {
        pAudioRenderer->SetRenderMode(nRenderMode);
        pAudioRenderer->SetCardNumber(uiCardNumber);
        pAudioRenderer->SetRenderChannel(nRenderChannel);
        pAudioRenderer->SetAudioVolumn(std::uint32_t(nVolumn));
    }
    // Of the builders here, only the audio-only one asks for this. The earlier seeking interface
    // is released first so that a rebuild never holds two, and a failed query leaves the member
    // null rather than stale.
    if (keepSeeking) {
        SafeRelease(pAudioRendererSeeking);
        if (FAILED((*ppAudioRenderer)
                       ->QueryInterface(IID_IMediaSeeking,
                                        reinterpret_cast<void**>(&pAudioRendererSeeking)))) {
            pAudioRendererSeeking = nullptr;
        }
    }
    return 1;
}

// ---- transport stream ----------------------------------------------------------------------

int CFilterGraph::BuildTransportStreamGraph(const char* fileName, IBaseFilter** ppSource,
                                            IBaseFilter** ppDemultiplexer,
                                            IBaseFilter** ppVideoRenderer,
                                            IBaseFilter** ppAudioRenderer,
                                            AM_MEDIA_TYPE* pVideoType) {
    // The file source and the video renderer must already be in the graph; this build fills the
    // demultiplexer slot itself.
    if (fileName == nullptr || ppSource == nullptr || *ppSource == nullptr ||
        ppVideoRenderer == nullptr || *ppVideoRenderer == nullptr || ppDemultiplexer == nullptr ||
        pVideoType == nullptr) {
        return 0;
    }
    // The demultiplexer only probes: on a refusal it leaves again, so that the program-stream
    // build finds the file source free.
    auto dropProbe = [&]() {
        RemoveSlot(*ppDemultiplexer);
        return 0;
    };
    if (FAILED(AddFilterByClsid(CLSID_MpegDemultiplexer, L"Tarnel MPEG Demultiplexer",
                                ppDemultiplexer))) {
        return 0;
    }
    if (FAILED(ConnectFilters(*ppSource, *ppDemultiplexer))) {
        return dropProbe();
    }
    std::string pinName;
    {
        PinTable video;
        // The first video output's type is written into the caller's pVideoType and stays there
        // even when the probe is dropped.
        if (FAILED(FindOutputs(*this, *ppDemultiplexer, MEDIATYPE_Video, pVideoType, video,
                               &strVideoSubtypeName))) {
            return dropProbe();
        }
        // Exactly one video output is required; with none or with several, the demultiplexer
        // leaves the graph again.
        if (video.count != 1) {
            return dropProbe();
        }
        PIN_INFO info{};
        // QueryPinInfo adds a reference to the owning filter, which is released at once. Only the
        // pin's name is kept, and the table releases the pins when this block ends.
        if (SUCCEEDED(video.pins[0]->QueryPinInfo(&info))) {
            pinName = com::ToUtf8(info.achName);
            SafeRelease(info.pFilter);
        }
    }
    // The stream is taken only when the demultiplexer named its video pin with "H264"; a failed
    // pin query leaves the name empty, which also drops the probe.
    if (pinName.find("H264") == std::string::npos) {
        return dropProbe();
    }

    FileInfo.nVideoFormat = kVideoProgramStream;
    {
        // From here on, a failure returns 0 without removing the demultiplexer. Audio outputs are
        // optional, and with none the audio subtype name keeps its earlier value.
        PinTable audio;
        GUID subtype = GUID_NULL;
        if (FAILED(FindOutputsSubtype(*this, *ppDemultiplexer, MEDIATYPE_Audio, audio, &subtype))) {
            return 0;
        }
        if (audio.count > 0) {
            strAudioSubtypeName = GetSubtypeName(subtype);
        }
    }
    // The held pFileSource reference is dropped and both probe filters leave the graph, because
    // the file is then rendered by the platform from its name.
    SafeRelease(pFileSource);
    if (!RemoveSlot(*ppSource) || !RemoveSlot(*ppDemultiplexer)) {
        return 0;
    }
    // The audio renderer goes in before RenderFile; in the no-card mode it is the platform
    // renderer.
    if (!AddFileAudioRenderer(ppAudioRenderer, false, false)) {
        return 0;
    }
    if (!RenderFile(fileName)) {
        return 0;
    }
    IPin* free = nullptr;
    // After the render, any video renderer pin still found unconnected fails the build; the pin
    // that was found is released first.
    if (SUCCEEDED(FindUnconnectedPin(*ppVideoRenderer, 0, &free))) {
        SafeRelease(free);
        return 0;
    }
    // Audio is flagged as present even when the audio search found no outputs.
    dwContentFlags |= kContentAudio;
    return 1;
}

// ---- Windows Media and RealMedia -------------------------------------------------------------

int CFilterGraph::BuildWindowsMediaGraph(const char* fileName, IBaseFilter** ppVideoDecoder,
                                         IBaseFilter** ppAudioDecoder,
                                         IBaseFilter** ppVideoRenderer,
                                         IBaseFilter** ppAudioRenderer) {
    if (fileName == nullptr || fileName[0] == '\0' || ppVideoDecoder == nullptr ||
        ppAudioDecoder == nullptr || ppVideoRenderer == nullptr || *ppVideoRenderer == nullptr ||
        ppAudioRenderer == nullptr) {
        return 0;
    }
    // The card audio renderer also without a card: this graph knows no other.
    if (!AddFileAudioRenderer(ppAudioRenderer, true, false)) {
        return 0;
    }
    // The source is loaded only after the renderer is in. LoadFileSource fills pSourceFilter,
    // which both branches below search.
    if (!LoadFileSource(CLSID_WMAsfReader, L"ASF Reader", fileName)) {
        return 0;
    }

    {
        PinTable video;
        GUID subtype = GUID_NULL;
        const HRESULT found =
            FindOutputsSubtype(*this, pSourceFilter, MEDIATYPE_Video, video, &subtype);
        if (FAILED(found) || video.count == 0) {
            return 0;
        }
        strVideoSubtypeName = GetSubtypeName(subtype);
        // The order matters. The first six codes are MPEG-4 part 2, and each of them has a DMO in
        // Mpeg4PartTwoDmo; the rest are numbered from kVideoWmvFirst. Example: "WMV3" is at index
        // 12 and gives kVideoWmvFirst + 6.
        static const char* const kCodes[] = {"MPG4", "MP42", "MP43", "MP4S", "M4S2",
                                             "MP4V", "WVC1", "WMVA", "WMVB", "WMVR",
                                             "WMVP", "WVP2", "WMV3", "WMV2", "WMV1"};
        // For a non-FOURCC subtype FourCc gives an empty string, which matches no entry and so
        // falls to the generic ASF DMO as kVideoWindowsMedia.
        const std::string fourcc = Upper(FourCc(subtype));
        const int at = IndexOf(fourcc, kCodes);
        const wchar_t* name = L"ASF Video DMO";
        const GUID* dmo = &CLSID_WmvDecoderDmo;
        if (at < 0) {
            FileInfo.nVideoFormat = kVideoWindowsMedia;
        } else if (at < 6) {
            FileInfo.nVideoFormat = kVideoAsfMpeg4First + at;
            // This is never null here, since Mpeg4PartTwoDmo knows each of the first six codes; it
            // also replaces the default name.
            dmo = Mpeg4PartTwoDmo(fourcc, &name);
        } else {
            FileInfo.nVideoFormat = kVideoWmvFirst + (at - 6);
        }
        // The decoder is connected to the first video output found. The table releases the pins
        // when this block ends.
        if (FAILED(AddDmoFilter(*dmo, DMOCATEGORY_VIDEO_DECODER, name, ppVideoDecoder)) ||
            FAILED(ConnectPinToFilter(video.pins[0], *ppVideoDecoder)) ||
            FAILED(ConnectFilters(*ppVideoDecoder, *ppVideoRenderer))) {
            return 0;
        }
    }

    {
        PinTable audio;
        GUID subtype = GUID_NULL;
        const HRESULT found =
            FindOutputsSubtype(*this, pSourceFilter, MEDIATYPE_Audio, audio, &subtype);
        // The code is worked out before the search result is checked, but it is stored only if
        // audio outputs exist; a file with no audio output fails the whole build.
        int code = kAudioWindowsMedia;
        if (subtype == MEDIASUBTYPE_PCM) {
            code = kAudioAsfPcm;
        } else if (subtype == MEDIASUBTYPE_IEEE_FLOAT) {
            code = kAudioAsfFloat;
        } else if (!FourCc(subtype).empty() && subtype.Data1 >= kWmaTagFirst &&
                   subtype.Data1 <= kWmaTagLast) {
            // A format tag's subtype carries the tag in its first field.
            code = kAudioWmaTagFirst + int(subtype.Data1 - kWmaTagFirst);
        }
        if (FAILED(found) || audio.count == 0) {
            return 0;
        }
        strAudioSubtypeName = GetSubtypeName(subtype);
        FileInfo.nAudioFormat = code;
    }
    // The audio decoder is connected filter to filter, not to the pin found above.
    if (FAILED(AddDmoFilter(CLSID_WmaDecoderDmo, DMOCATEGORY_AUDIO_DECODER, L"ASF Audio DMO",
                            ppAudioDecoder)) ||
        FAILED(ConnectFilters(pSourceFilter, *ppAudioDecoder)) ||
        FAILED(ConnectFilters(*ppAudioDecoder, *ppAudioRenderer))) {
        return 0;
    }
    return 1;
}

// Unlike most builders here, this one takes a source that is already in the graph. The types found
// are written to the caller's pVideoType and pAudioType.
int CFilterGraph::BuildRealMediaGraph(IBaseFilter** ppSource, IBaseFilter** ppVideoDecoder,
                                      IBaseFilter** ppAudioDecoder, IBaseFilter** ppVideoRenderer,
                                      IBaseFilter** ppAudioRenderer, AM_MEDIA_TYPE* pVideoType,
                                      AM_MEDIA_TYPE* pAudioType) {
    if (ppSource == nullptr || *ppSource == nullptr || ppVideoRenderer == nullptr ||
        *ppVideoRenderer == nullptr || ppVideoDecoder == nullptr || ppAudioDecoder == nullptr ||
        ppAudioRenderer == nullptr || pVideoType == nullptr || pAudioType == nullptr) {
        return 0;
    }
    // The decoder is added before the search, so a failed search leaves it in the graph.
    if (FAILED(AddFilterByClsid(CLSID_RealVideoDecoder, L"RealVideo Decoder", ppVideoDecoder))) {
        return 0;
    }
    {
        PinTable video;
        if (FAILED(FindOutputs(*this, *ppSource, MEDIATYPE_Video, pVideoType, video,
                               &strVideoSubtypeName))) {
            return 0;
        }
        static const char* const kRealVideo[] = {"RV10", "RV20", "RV30", "RV40", "RV41"};
        // An exact, case-sensitive FOURCC: "RV30" gives kVideoRealVideoFirst + 2, and any other
        // subtype leaves nVideoFormat as it was.
        const int at = IndexOf(FourCc(pVideoType->subtype), kRealVideo);
        if (at >= 0) {
            FileInfo.nVideoFormat = kVideoRealVideoFirst + at;
        }
    }
    if (FAILED(ConnectFiltersByOutputType(*ppSource, *ppVideoDecoder, MEDIATYPE_Video)) ||
        FAILED(ConnectFilters(*ppVideoDecoder, *ppVideoRenderer))) {
        return 0;
    }

    PinTable audio;
    if (FAILED(FindOutputs(*this, *ppSource, MEDIATYPE_Audio, pAudioType, audio,
                           &strAudioSubtypeName))) {
        return 0;
    }
    // The stream count is published even when it is zero and the build then fails.
    nDvdAudioStreams = audio.count;
    if (audio.count == 0) {
        return 0;
    }
    if (!AddFileAudioRenderer(ppAudioRenderer, false, false)) {
        return 0;
    }
    // nDvdAudioIndex picks which audio output plays. With two outputs, 1 takes the second, and 2
    // fails the build after the renderer is already in.
    if (nDvdAudioIndex < 0 || nDvdAudioIndex >= audio.count) {
        return 0;
    }
    FileInfo.nAudioFormat = kAudioRealMedia;
    if (FAILED(AddFilterByClsid(CLSID_RealAudioDecoder, L"RealAudio Decoder", ppAudioDecoder)) ||
        FAILED(ConnectPinToFilter(audio.pins[nDvdAudioIndex], *ppAudioDecoder)) ||
        FAILED(ConnectFilters(*ppAudioDecoder, *ppAudioRenderer))) {
        return 0;
    }
    dwContentFlags |= kContentAudio;
    return 1;
}

// ---- audio only ------------------------------------------------------------------------------

int CFilterGraph::BuildAudioOnlyGraph(const char* fileName, IBaseFilter** ppSource,
                                      IBaseFilter** ppParser, IBaseFilter** ppAudioDecoder,
                                      IBaseFilter** ppAudioRenderer) {
    if (fileName == nullptr || ppSource == nullptr || ppParser == nullptr ||
        ppAudioDecoder == nullptr || ppAudioRenderer == nullptr) {
        return 0;
    }
    // Example: "Movie.MP3" gives "mp3". A name shorter than three characters is used whole and so
    // matches none of the extensions.
    const std::string name(fileName);
    std::string tail = name.size() >= 3 ? name.substr(name.size() - 3) : name;
    std::transform(tail.begin(), tail.end(), tail.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    // Both slots must start empty, because this builder adds the source and the parser itself.
    if (*ppSource != nullptr || *ppParser != nullptr) {
        return 0;
    }
    // Pins from an earlier build are released before AudioPins is refilled; the pins found here
    // stay held in AudioPins after the return.
    for (IPin*& pin : AudioPins) {
        SafeRelease(pin);
    }
    int count = 0;
    // A ".wma" file gets no source or parser here. One stream is assumed, and the file is rendered
    // by name once the renderer is in.
    if (tail == "wma") {
        count = 1;
        nDvdAudioStreams = 1;
    } else {
        IFileSourceFilter* source = nullptr;
        if (FAILED(AddFilterByClsid(CLSID_AsyncReader, L"AsyncReader", ppSource)) ||
            FAILED((*ppSource)->QueryInterface(IID_IFileSourceFilter,
                                               reinterpret_cast<void**>(&source)))) {
            return 0;
        }
        const std::wstring wide = com::FromUtf8(name);
        const HRESULT loaded = source->Load(wide.c_str(), nullptr);
        source->Release();
        if (FAILED(loaded)) {
            return 0;
        }
        // Any extension other than wav, mp3 or mpa fails here, leaving the added and loaded source
        // in its slot.
        const HRESULT added =
            tail == "wav" ? AddFilterByClsid(CLSID_WAVEParser, L"Wave Parser", ppParser)
            : (tail == "mp3" || tail == "mpa")
                ? AddFilterByClsid(CLSID_MPEG1Splitter, L"MPEG-1 Stream Splitter", ppParser)
                : E_FAIL;
        if (FAILED(added) || FAILED(ConnectFilters(*ppSource, *ppParser))) {
            return 0;
        }
        if (FAILED(FindUnconnectedPinsOfType(*ppParser, 1, MEDIATYPE_Audio, nullptr, &count,
                                             AudioPins))) {
            return 0;
        }
        nDvdAudioStreams = count;
        // Having no audio outputs counts as success with no renderer added, so the file opens and
        // nothing plays.
        if (count == 0) {
            return 1;
        }
    }

    // With keepSeeking set, the renderer's seeking interface is kept in pAudioRendererSeeking.
    if (!AddFileAudioRenderer(ppAudioRenderer, false, true)) {
        return 0;
    }
    if (tail == "wma") {
        FileInfo.nAudioFormat = kAudioWindowsMedia;
        return RenderFile(fileName);
    }

    // This check runs only for parsed files, where nDvdAudioIndex selects the pin in AudioPins.
    if (nDvdAudioIndex < 0 || nDvdAudioIndex >= count) {
        return 0;
    }
    IPin* pin = AudioPins[nDvdAudioIndex];
    GUID subtype = GUID_NULL;
    if (FAILED(GetAudioSubtype(pin, &subtype))) {
        return 0;
    }
    strAudioSubtypeName = GetSubtypeName(subtype);
    // The subtype picks both the format code and the decoder. Rows are searched in order and the
    // first match ends the build; PCM and WAVE both go straight to the renderer as kAudioPcm.
    const struct {
        const GUID& subtype;
        int code;
        const GUID* decoder; // null: straight to the renderer
        const wchar_t* name;
    } table[] = {
        {MEDIASUBTYPE_DOLBY_AC3, kAudioAc3, &CLSID_Ac3Decoder, L"AC3 Filter"},
        {MEDIASUBTYPE_DVD_LPCM_AUDIO, kAudioDvdLpcm, &CLSID_MpegAudioDecoder,
         L"Elecard Audio Decoder"},
        {MEDIASUBTYPE_MPEG1Audio, kAudioMpeg1, &CLSID_MpegAudioDecoder, L"Elecard Audio Decoder"},
        {MEDIASUBTYPE_MPEG1AudioPayload, kAudioMpeg1Payload, &CLSID_MpegAudioDecoder,
         L"Elecard Audio Decoder"},
        {MEDIASUBTYPE_MP3, kAudioMp3, &CLSID_MpegAudioDecoder, L"Elecard Audio Decoder"},
        {MEDIASUBTYPE_MPEG2_AUDIO, kAudioMpeg2, &CLSID_MpegAudioDecoder, L"Elecard Audio Decoder"},
        {MEDIASUBTYPE_PCM, kAudioPcm, nullptr, nullptr},
        {MEDIASUBTYPE_WAVE, kAudioPcm, nullptr, nullptr},
    };
    for (const auto& row : table) {
        if (subtype != row.subtype) {
            continue;
        }
        FileInfo.nAudioFormat = row.code;
        if (row.decoder == nullptr) {
            return SUCCEEDED(ConnectPinToFilter(pin, *ppAudioRenderer)) ? 1 : 0;
        }
        // A decoder that cannot be added shows as a failed connection.
        AddFilterByClsid(*row.decoder, row.name, ppAudioDecoder);
        return SUCCEEDED(ConnectPinToFilter(pin, *ppAudioDecoder)) &&
                       SUCCEEDED(ConnectFilters(*ppAudioDecoder, *ppAudioRenderer))
                   ? 1
                   : 0;
    }
    // A subtype outside the table: the file opens and plays nothing.
    return 1;
}

// ---- AVI and DV ------------------------------------------------------------------------------

int CFilterGraph::BuildAviGraph(const char* fileName, IBaseFilter** ppSource,
                                IBaseFilter** ppSplitter, IBaseFilter** ppYuvTransform,
                                IBaseFilter** ppVideoDecoder, IBaseFilter** ppAudioDecoder,
                                IBaseFilter** ppVideoRenderer, IBaseFilter** ppAudioRenderer,
                                AM_MEDIA_TYPE* pVideoType) {
    if (fileName == nullptr || ppSource == nullptr || *ppSource == nullptr ||
        ppVideoRenderer == nullptr || *ppVideoRenderer == nullptr || ppSplitter == nullptr ||
        ppYuvTransform == nullptr || ppVideoDecoder == nullptr || pVideoType == nullptr) {
        return 0;
    }
    // The source must already be in the graph; the splitter is added and connected to it first.
    if (FAILED(AddFilterByClsid(CLSID_AviSplitter, L"Avi Spliter", ppSplitter)) ||
        FAILED(ConnectFilters(*ppSource, *ppSplitter))) {
        return 0;
    }
    // The DV decoder goes in before the video type is known; if it will not take the stream, it is
    // removed again for the fallbacks.
    if (FAILED(AddFilterByClsid(CLSID_DVVideoCodec, L"DV Video Decoder", ppVideoDecoder))) {
        return 0;
    }
    // This stays E_FAIL when the splitter has no video output, which sends the build to the
    // fallbacks.
    HRESULT direct = E_FAIL;
    {
        PinTable video;
        if (FAILED(FindOutputs(*this, *ppSplitter, MEDIATYPE_Video, pVideoType, video,
                               &strVideoSubtypeName))) {
            return 0;
        }
        // DV FOURCCs are matched exactly, so lower- and upper-case spellings are listed separately
        // where both occur; any other FOURCC keeps kVideoAvi.
        static const struct {
            const char* fourcc;
            int code;
        } kDv[] = {{"dvc ", 64}, {"CDVC", 62}, {"dvhd", 65}, {"DVSD", 63}, {"dvsd", 63},
                   {"DC25", 66}, {"CDV5", 67}, {"DV50", 68}, {"dv50", 68}, {"dv25", 69}};
        const std::string fourcc = FourCc(pVideoType->subtype);
        FileInfo.nVideoFormat = kVideoAvi;
        // There is no break: every entry is compared, and since no FOURCC appears twice, the
        // single match decides.
        for (const auto& dv : kDv) {
            if (fourcc == dv.fourcc) {
                FileInfo.nVideoFormat = dv.code;
            }
        }
        // If no free pin is found on the decoder, the build ends with the decoder still in the
        // graph.
        IPin* input = nullptr;
        if (FAILED(FindUnconnectedPin(*ppVideoDecoder, 0, &input))) {
            return 0;
        }
        // The direct connection uses exactly the type found in pVideoType.
        if (video.count > 0) {
            direct = video.pins[0]->Connect(input, pVideoType);
        }
        SafeRelease(input);
    }
    if (FAILED(direct)) {
        if (!RemoveSlot(*ppVideoDecoder)) {
            return 0;
        }
        const struct {
            const GUID& clsid;
            const wchar_t* name;
        } fallbacks[] = {{CLSID_AVIDec, L"Avi Decompressor"},
                         {CLSID_DvDecoderB, L"CanopusDv Video Decoder"},
                         {CLSID_DvDecoderC, L"Mainconcept Dv Video Decoder"}};
        bool connected = false;
        // Tried in order. A filter that cannot be added ends the build at once without trying the
        // next one; one that is added but will not connect is removed before the next is tried.
        for (const auto& f : fallbacks) {
            if (FAILED(AddFilterByClsid(f.clsid, f.name, ppVideoDecoder))) {
                return 0;
            }
            if (SUCCEEDED(
                    ConnectFiltersByOutputType(*ppSplitter, *ppVideoDecoder, MEDIATYPE_Video))) {
                connected = true;
                break;
            }
            // The last fallback is not removed even when it fails to connect; the build then fails
            // with it still in *ppVideoDecoder.
            if (&f == &fallbacks[2]) {
                break; // the last stays until the graph is closed
            }
            if (!RemoveSlot(*ppVideoDecoder)) {
                return 0;
            }
        }
        if (!connected) {
            return 0;
        }
    }
    // Every video path, direct or fallback, passes through the YUV transform before the renderer.
    if (FAILED(AddFilterByClsid(CLSID_YuvTransform, L"YUV Transform", ppYuvTransform)) ||
        FAILED(ConnectFilters(*ppVideoDecoder, *ppYuvTransform)) ||
        FAILED(ConnectFilters(*ppYuvTransform, *ppVideoRenderer))) {
        return 0;
    }
    // Video alone plays when the audio fails.
    BuildAudioBranch(fileName, &pAudioSourceFilter, ppSplitter, &pAudioParserFilter, ppAudioDecoder,
                     ppAudioRenderer, 1);
    // This runs whether or not the audio branch succeeded, and only while the renderer's interface
    // is held.
    if (pVideoRenderer != nullptr) {
        pVideoRenderer->SetAviFlag(0);
    }
    return 1;
}

// ---- MXF, FLV, Matroska, MP4 -----------------------------------------------------------------

int CFilterGraph::BuildMxfGraph(const char* fileName, IBaseFilter** ppSource,
                                IBaseFilter** ppDemultiplexer, IBaseFilter** ppVideoDecoder,
                                IBaseFilter** ppAudioDecoder, IBaseFilter** ppVideoRenderer,
                                IBaseFilter** ppAudioRenderer, AM_MEDIA_TYPE* pVideoType) {
    if (fileName == nullptr || ppSource == nullptr || *ppSource == nullptr ||
        ppVideoRenderer == nullptr || *ppVideoRenderer == nullptr || ppDemultiplexer == nullptr ||
        ppVideoDecoder == nullptr || pVideoType == nullptr) {
        return 0;
    }
    if (FAILED(AddFilterByClsid(CLSID_MxfDemultiplexer, L"MXF Demuxer", ppDemultiplexer)) ||
        FAILED(ConnectFilters(*ppSource, *ppDemultiplexer))) {
        return 0;
    }
    {
        PinTable video;
        if (FAILED(FindOutputs(*this, *ppDemultiplexer, MEDIATYPE_Video, pVideoType, video,
                               &strVideoSubtypeName))) {
            return 0;
        }
        // Only the two MPEG-2 subtypes get codes of their own; every other MXF video subtype
        // shares kVideoMxfOther.
        FileInfo.nVideoFormat = pVideoType->subtype == MEDIASUBTYPE_MPEG2_VIDEO ? kVideoMpeg2
                                : pVideoType->subtype == MEDIASUBTYPE_MPEG2_PROGRAM
                                    ? kVideoProgramStream
                                    : kVideoMxfOther;
    }
    if (!AddMpegVideoDecoder(L"Mpeg Video Decoder", ppVideoDecoder)) {
        return 0;
    }
    // The result is ignored here, so the build goes on whether or not the adjustment ran.
    RunDecoderAdjustment(pDecoderAdjust);
    IPin* output = nullptr;
    IPin* input = nullptr;
    HRESULT connected = E_FAIL;
    // The demultiplexer's video output is connected by hand with the type found above. Both pins
    // are released afterwards, whether or not the connection was tried.
    if (SUCCEEDED(FindUnconnectedPinOfType(*ppDemultiplexer, 1, MEDIATYPE_Video, &output)) &&
        SUCCEEDED(FindUnconnectedPin(*ppVideoDecoder, 0, &input))) {
        connected = output->Connect(input, pVideoType);
    }
    SafeRelease(output);
    SafeRelease(input);
    if (FAILED(connected) || FAILED(ConnectFilters(*ppVideoDecoder, *ppVideoRenderer))) {
        return 0;
    }
    // Unlike the AVI and FLV builds, a failed audio branch fails the whole MXF build.
    return BuildAudioBranch(fileName, &pAudioSourceFilter, ppDemultiplexer, &pAudioParserFilter,
                            ppAudioDecoder, ppAudioRenderer, 1);
}

int CFilterGraph::BuildFlvGraph(const char* fileName, IBaseFilter** ppSource,
                                IBaseFilter** ppDemultiplexer, IBaseFilter** ppVideoDecoder,
                                IBaseFilter** ppAudioDecoder, IBaseFilter** ppVideoRenderer,
                                IBaseFilter** ppAudioRenderer, AM_MEDIA_TYPE* pVideoType) {
    if (fileName == nullptr || ppSource == nullptr || *ppSource == nullptr ||
        ppVideoRenderer == nullptr || *ppVideoRenderer == nullptr || ppDemultiplexer == nullptr ||
        ppVideoDecoder == nullptr || pVideoType == nullptr) {
        return 0;
    }
    // The splitter and the decoder go in together, so a failed search below leaves both in the
    // graph.
    if (FAILED(AddFilterByClsid(CLSID_FlvSplitter, L"FLV Splitter", ppDemultiplexer)) ||
        FAILED(ConnectFilters(*ppSource, *ppDemultiplexer)) ||
        FAILED(
            AddFilterByClsid(CLSID_GeneralVideoDecoder, L"Mpeg Video Decoder", ppVideoDecoder))) {
        return 0;
    }
    {
        PinTable video;
        if (FAILED(FindOutputs(*this, *ppDemultiplexer, MEDIATYPE_Video, pVideoType, video,
                               &strVideoSubtypeName))) {
            return 0;
        }
        // Only "AVC1", in either case, counts as H.264 here, and it gets the same code H264Code
        // would give it; "H264" and "X264" fall to kVideoFlv.
        FileInfo.nVideoFormat =
            Upper(FourCc(pVideoType->subtype)) == "AVC1" ? kVideoH264First + 2 : kVideoFlv;
    }
    // The result is not checked; only the decoder-to-renderer connection below decides whether the
    // video build fails.
    ConnectFilters(*ppDemultiplexer, *ppVideoDecoder);
    if (FAILED(ConnectFilters(*ppVideoDecoder, *ppVideoRenderer))) {
        return 0;
    }
    // Video alone plays when the audio fails.
    BuildAudioBranch(fileName, &pAudioSourceFilter, ppDemultiplexer, &pAudioParserFilter,
                     ppAudioDecoder, ppAudioRenderer, 1);
    return 1;
}

int CFilterGraph::BuildMatroskaGraph(const char* fileName, IBaseFilter** ppVideoDecoder,
                                     IBaseFilter** ppAudioDecoder, IBaseFilter** ppVideoRenderer,
                                     IBaseFilter** ppAudioRenderer) {
    if (fileName == nullptr || fileName[0] == '\0' || ppVideoDecoder == nullptr ||
        ppVideoRenderer == nullptr || *ppVideoRenderer == nullptr) {
        return 0;
    }
    // LoadFileSource fills pSourceFilter, which serves here as both source and splitter, for the
    // audio branch below as well.
    if (!LoadFileSource(CLSID_MatroskaSource, L"AsyncReader", fileName)) {
        return 0;
    }
    PinTable video;
    GUID subtype = GUID_NULL;
    if (FAILED(FindOutputsSubtype(*this, pSourceFilter, MEDIATYPE_Video, video, &subtype))) {
        return 0;
    }
    strVideoSubtypeName = GetSubtypeName(subtype);
    const std::string fourcc = FourCc(subtype);
    static const char* const kRealVideo[] = {"RV10", "RV20", "RV30", "RV40", "RV41"};
    const int realVideo = IndexOf(fourcc, kRealVideo);
    const wchar_t* dmoName = nullptr;
    const GUID* dmo = Mpeg4PartTwoDmo(fourcc, &dmoName);
    // The non-MPEG paths connect this first video output by pin; the MPEG path connects source to
    // decoder filter to filter.
    IPin* first = video.count > 0 ? video.pins[0] : nullptr;

    // Checked in this order: MPEG subtypes, then RealVideo, then an MPEG-4 part 2 FOURCC; anything
    // else goes to the general decoder. Example: "XVID" matches none of these, H264Code gives 0,
    // and the result is kVideoMatroskaMp4.
    if (subtype == MEDIASUBTYPE_MPEG1VideoCD || subtype == MEDIASUBTYPE_MPEG1System ||
        subtype == MEDIASUBTYPE_MPEG1Video || subtype == MEDIASUBTYPE_MPEG2_PROGRAM ||
        subtype == MEDIASUBTYPE_MPEG2_VIDEO) {
        if (!AddMpegVideoDecoder(L"Mpg Decoder", ppVideoDecoder)) {
            return 0;
        }
        // Here the adjustment must succeed, unlike in the MXF build.
        if (FAILED(RunDecoderAdjustment(pDecoderAdjust)) ||
            FAILED(ConnectFilters(pSourceFilter, *ppVideoDecoder))) {
            return 0;
        }
        FileInfo.nVideoFormat = kVideoProgramStream;
    } else if (realVideo >= 0 || subtype == MEDIASUBTYPE_RealVideoOther) {
        if (FAILED(AddFilterByClsid(CLSID_RealVideoDecoder, L"RM Decoder", ppVideoDecoder)) ||
            FAILED(ConnectPinToFilter(first, *ppVideoDecoder))) {
            return 0;
        }
        // A MEDIASUBTYPE_RealVideoOther subtype with no listed FOURCC gets format code 0.
        FileInfo.nVideoFormat = realVideo >= 0 ? kVideoRealVideoFirst + realVideo : 0;
    } else if (dmo != nullptr) {
        if (FAILED(AddDmoFilter(*dmo, DMOCATEGORY_VIDEO_DECODER, dmoName, ppVideoDecoder)) ||
            FAILED(ConnectPinToFilter(first, *ppVideoDecoder))) {
            return 0;
        }
        FileInfo.nVideoFormat = kVideoMatroskaMp4;
    } else {
        if (FAILED(AddFilterByClsid(CLSID_GeneralVideoDecoder, L"H264 Decoder", ppVideoDecoder)) ||
            FAILED(ConnectPinToFilter(first, *ppVideoDecoder))) {
            return 0;
        }
        const int h264 = H264Code(fourcc);
        FileInfo.nVideoFormat = h264 != 0 ? h264 : kVideoMatroskaMp4;
    }
    // The search's pins are released here, before the remaining connections, rather than when the
    // table leaves scope at the return.
    video.Clear();
    if (FAILED(ConnectFilters(*ppVideoDecoder, *ppVideoRenderer))) {
        return 0;
    }
    return BuildAudioBranch(fileName, &pAudioSourceFilter, &pSourceFilter, &pAudioParserFilter,
                            ppAudioDecoder, ppAudioRenderer, 1);
}

int CFilterGraph::BuildMp4Graph(const char* fileName, IBaseFilter* pSource,
                                IBaseFilter** ppDemultiplexer, IBaseFilter** ppVideoDecoder,
                                IBaseFilter** ppAudioDecoder, IBaseFilter** ppVideoRenderer,
                                IBaseFilter** ppAudioRenderer) {
    if (fileName == nullptr || fileName[0] == '\0' || pSource == nullptr ||
        ppDemultiplexer == nullptr || ppVideoDecoder == nullptr || ppVideoRenderer == nullptr ||
        *ppVideoRenderer == nullptr) {
        return 0;
    }
    // The FLV splitter serves as the MP4 demultiplexer; pSource comes in already in the graph.
    if (FAILED(AddFilterByClsid(CLSID_FlvSplitter, L"FLVSplitter", ppDemultiplexer)) ||
        FAILED(ConnectFilters(pSource, *ppDemultiplexer))) {
        return 0;
    }
    // Only the subtype outlives the search. The pins are released when the block ends, since the
    // connections below go filter to filter.
    GUID subtype = GUID_NULL;
    {
        PinTable video;
        if (FAILED(FindOutputsSubtype(*this, *ppDemultiplexer, MEDIATYPE_Video, video, &subtype))) {
            return 0;
        }
    }
    strVideoSubtypeName = GetSubtypeName(subtype);
    const std::string fourcc = FourCc(subtype);
    const wchar_t* dmoName = nullptr;
    const GUID* dmo = Mpeg4PartTwoDmo(fourcc, &dmoName);
    HRESULT added = E_FAIL;
    // The same DMO choice as in the Matroska build. Everything else goes to CoreDecoder with the
    // H264Code mapping, so "avc1" gives kVideoH264First + 2.
    if (dmo != nullptr) {
        added = AddDmoFilter(*dmo, DMOCATEGORY_VIDEO_DECODER, dmoName, ppVideoDecoder);
        FileInfo.nVideoFormat = kVideoMatroskaMp4;
    } else {
        added = AddFilterByClsid(CLSID_Mp4VideoDecoder, L"CoreDecoder", ppVideoDecoder);
        const int h264 = H264Code(fourcc);
        FileInfo.nVideoFormat = h264 != 0 ? h264 : kVideoMatroskaMp4;
    }
    // The add result is checked together with the connections, so either failure returns 0 with
    // whatever was added left in its slot.
    if (FAILED(added) || FAILED(ConnectFilters(*ppDemultiplexer, *ppVideoDecoder)) ||
        FAILED(ConnectFilters(*ppVideoDecoder, *ppVideoRenderer))) {
        return 0;
    }
    // The audio branch's result is the build's result, so a failed audio branch fails the MP4
    // build.
    return BuildAudioBranch(fileName, &pAudioSourceFilter, ppDemultiplexer, &pAudioParserFilter,
                            ppAudioDecoder, ppAudioRenderer, 1);
}
