// The audio branch of the file graphs: the audio streams of a demultiplexer (or a companion audio
// file), a decoder chosen by the selected stream's subtype, and the audio renderer.
#include "media/FilterGraph.h"

#include "dshow/base/mediatype.h"
#include "os/process.h"

#include <algorithm>
#include <cctype>
#include <string>

#include <sys/stat.h>

using namespace mediacode;

namespace {

// The two GUIDs below are classified as the AC3 group with kAudioAc3Family, alongside the plain
// Dolby AC3 subtype that maps to kAudioAc3.
DEFINE_GUID(kSubtypeAc3FamilyA, 0x8A0566AC, 0x42B3, 0x4AD9, 0xAC, 0xA3, 0x93, 0xB9, 0x06, 0xDD,
            0xF9, 0x8A);
DEFINE_GUID(kSubtypeAc3FamilyB, 0x8D2FD10B, 0x5841, 0x4A6B, 0x89, 0x05, 0x58, 0x8F, 0xEC, 0x1A,
            0xDE, 0xD9);

// When nRenderMode equals this value, BuildAudioBranch adds the stock CLSID_AudioRender filter
// instead of the card audio renderer, and it configures nothing on that renderer.
constexpr int kNoCardRenderMode = 4096;

// Releases a COM pointer and nulls it, so a second call does nothing and a later QueryInterface
// into the same member starts from null.
template <typename T> void SafeRelease(T*& p) {
    if (p != nullptr) {
        p->Release();
        p = nullptr;
    }
}

// Builds the media subtype GUID of a four-character code on the standard DirectShow FOURCC base,
// where the last three fields are fixed. The first character goes in the lowest byte of Data1, so
// "ADTS" puts 'A' in bits 0 to 7 and 'S' in bits 24 to 31.
GUID FourCcSubtype(const char (&code)[5]) {
    const std::uint32_t value =
        std::uint32_t(std::uint8_t(code[0])) | (std::uint32_t(std::uint8_t(code[1])) << 8) |
        (std::uint32_t(std::uint8_t(code[2])) << 16) | (std::uint32_t(std::uint8_t(code[3])) << 24);
    return GUID{value, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

// The group picks the decoder filter in BuildAudioBranch, and Pcm skips the decoder; None means no
// subtype matched, and the general decoder is used.
enum class Group { None, Ac3, Mpeg, Pcm, Aac, RealAudio };

// The group of a subtype and its audio format code.
Group Classify(const GUID& s, int* code) {
    if (s == MEDIASUBTYPE_DOLBY_AC3) {
        *code = kAudioAc3;
        return Group::Ac3;
    }
    if (s == kSubtypeAc3FamilyA || s == kSubtypeAc3FamilyB) {
        *code = kAudioAc3Family;
        return Group::Ac3;
    }
    // Every subtype in this table maps to the Mpeg group, DVD LPCM included, so DVD LPCM goes
    // through the MPEG audio decoder rather than straight to the renderer as plain PCM does.
    const struct {
        const GUID& subtype;
        int code;
    } mpeg[] = {{MEDIASUBTYPE_DVD_LPCM_AUDIO, kAudioDvdLpcm},
                {MEDIASUBTYPE_MPEG2_AUDIO, kAudioMpeg2},
                {MEDIASUBTYPE_MP3, kAudioMp3},
                {MEDIASUBTYPE_MPEG1Audio, kAudioMpeg1},
                {MEDIASUBTYPE_MPEG1AudioPayload, kAudioMpeg1Payload}};
    for (const auto& m : mpeg) {
        if (s == m.subtype) {
            *code = m.code;
            return Group::Mpeg;
        }
    }
    if (s == MEDIASUBTYPE_PCM) {
        *code = kAudioPcm;
        return Group::Pcm;
    }
    if (s == MEDIASUBTYPE_RAW_AAC1 || s == FourCcSubtype("ADTS")) {
        *code = kAudioAac;
        return Group::Aac;
    }
    // Eight four-character codes, each giving its own format code counted up from
    // kAudioRealAudioFirst by its index; the third entry, "ATRC", yields kAudioRealAudioFirst + 2.
    static const char kReal[8][5] = {"14_4", "28_8", "ATRC", "COOK",
                                     "DNET", "SIPR", "RAAC", "RACP"};
    for (int i = 0; i < 8; ++i) {
        if (s == FourCcSubtype(kReal[i])) {
            *code = kAudioRealAudioFirst + i;
            return Group::RealAudio;
        }
    }
    // *code is left untouched on no match; the caller resets it to kAudioUnknown.
    return Group::None;
}

} // namespace

void SortPinsById(IPin** pins, int count);

// Returns 1 when the branch is built or when there is no audio at all, and 0 on any failure.
// *ppAudioSource must already hold the demultiplexer, and both companion slots must be empty
// because this method fills them.
int CFilterGraph::BuildAudioBranch(const char* fileName, IBaseFilter** ppCompanionSource,
                                   IBaseFilter** ppAudioSource, IBaseFilter** ppCompanionParser,
                                   IBaseFilter** ppAudioDecoder, IBaseFilter** ppAudioRenderer,
                                   int addAudioRenderer) {
    if (fileName == nullptr || ppAudioSource == nullptr || *ppAudioSource == nullptr ||
        ppCompanionSource == nullptr || *ppCompanionSource != nullptr ||
        ppCompanionParser == nullptr || *ppCompanionParser != nullptr ||
        ppAudioDecoder == nullptr || ppAudioRenderer == nullptr) {
        return 0;
    }
    // AudioPins may still hold references from an earlier build; they are released before
    // FindUnconnectedPinsOfType refills the array.
    for (IPin*& pin : AudioPins) {
        SafeRelease(pin);
    }
    int count = 0;
    if (FAILED(FindUnconnectedPinsOfType(*ppAudioSource, 1, MEDIATYPE_Audio, nullptr, &count,
                                         AudioPins))) {
        return 0;
    }
    // Sorting makes nDvdAudioIndex select a stream by pin identifier order rather than by
    // enumeration order.
    if (count > 1) {
        SortPinsById(AudioPins, count);
    }

    if (count == 0) {
        // A companion audio file beside an MPEG video elementary stream.
        const std::string name(fileName);
        std::string companion;
        bool mpegAudio = false;
        // Only the last three characters are compared, case-insensitively. "clip.MPV" looks for
        // "clip.mpa" and uses an MPEG audio parser, while "clip.m2v" or "clip.mp2" looks for
        // "clip.wav" and uses the Wave parser; any other name leaves companion empty, and the
        // method returns 1 with no audio.
        if (name.size() >= 3) {
            std::string tail = name.substr(name.size() - 3);
            std::transform(tail.begin(), tail.end(), tail.begin(),
                           [](unsigned char c) { return char(std::tolower(c)); });
            const std::string stem = name.substr(0, name.size() - 3);
            if (tail == "mpv") {
                companion = stem + "mpa";
                mpegAudio = true;
            } else if (tail == "m2v" || tail == "mp2") {
                companion = stem + "wav";
            }
        }
        struct stat st {};
        // A missing companion file is not an error: count stays 0 and the method returns 1 below.
        if (!companion.empty() && ::stat(companion.c_str(), &st) == 0) {
            IFileSourceFilter* source = nullptr;
            if (FAILED(AddFilterByClsid(CLSID_AsyncReader, L"AsyncReader", ppCompanionSource)) ||
                FAILED((*ppCompanionSource)
                           ->QueryInterface(IID_IFileSourceFilter,
                                            reinterpret_cast<void**>(&source)))) {
                return 0;
            }
            const std::wstring wide = com::FromUtf8(companion);
            const HRESULT loaded = source->Load(wide.c_str(), nullptr);
            // The source interface is needed only for Load, so it is released before the result is
            // checked.
            source->Release();
            if (FAILED(loaded)) {
                return 0;
            }
            const HRESULT added =
                mpegAudio ? AddFilterByClsid(CLSID_MpegAudioParser, L"MainConcept Stream Parser",
                                             ppCompanionParser)
                          : AddFilterByClsid(CLSID_WAVEParser, L"Wave Parser", ppCompanionParser);
            if (FAILED(added) || FAILED(ConnectFilters(*ppCompanionSource, *ppCompanionParser)) ||
                FAILED(FindUnconnectedPinsOfType(*ppCompanionParser, 1, MEDIATYPE_Audio, nullptr,
                                                 &count, AudioPins))) {
                return 0;
            }
            // The parser's audio pins now fill AudioPins, so the stream selection below works the
            // same way as for the demultiplexer's pins.
            if (count > 0) {
                dwContentFlags |= kContentCompanionAudio;
            }
        }
    } else {
        dwContentFlags |= kContentAudio;
    }

    // The count is recorded even when it is 0, so callers see how many streams nDvdAudioIndex may
    // range over.
    nDvdAudioStreams = count;
    if (count == 0) {
        return 1;
    }

    if (addAudioRenderer) {
        // In the no-card mode the stock renderer is used and pAudioRenderer is not set. Otherwise
        // the card renderer receives the stored mode, card number, channel and volume.
        if (nRenderMode == kNoCardRenderMode) {
            if (FAILED(AddFilterByClsid(CLSID_AudioRender, L"Audio Renderer", ppAudioRenderer))) {
                return 0;
            }
        } else {
            if (FAILED(
                    AddFilterByClsid(CLSID_CardAudioRenderer, L"AudioRenderer", ppAudioRenderer)) ||
                FAILED((*ppAudioRenderer)
                           ->QueryInterface(IID_ITarnelAudioRenderer,
                                            reinterpret_cast<void**>(&pAudioRenderer)))) {
                pAudioRenderer = nullptr;
                return 0;
            }
            pAudioRenderer->SetRenderMode(nRenderMode);
            pAudioRenderer->SetCardNumber(uiCardNumber);
            pAudioRenderer->SetRenderChannel(nRenderChannel);
            pAudioRenderer->SetAudioVolumn(std::uint32_t(nVolumn));
            // The seeking interface from a previous build is released first; a renderer without
            // IMediaSeeking leaves it null instead of failing the build.
            SafeRelease(pAudioRendererSeeking);
            if (FAILED((*ppAudioRenderer)
                           ->QueryInterface(IID_IMediaSeeking,
                                            reinterpret_cast<void**>(&pAudioRendererSeeking)))) {
                pAudioRendererSeeking = nullptr;
            }
        }
    }

    // An index outside 0 to count-1 fails the build; with 3 streams, the valid values are 0, 1 and
    // 2.
    if (nDvdAudioIndex < 0 || nDvdAudioIndex >= count) {
        return 0;
    }
    IPin* pin = AudioPins[nDvdAudioIndex];
    GUID subtypes[kMaxAudioSubtypes] = {};
    int subtypeCount = 0;
    if (FAILED(GetAudioSubtypes(pin, subtypes, kMaxAudioSubtypes, &subtypeCount))) {
        return 0;
    }
    // The stored name is that of the first subtype offered, even when a later subtype decides the
    // group.
    if (subtypeCount > 0) {
        strAudioSubtypeName = GetSubtypeName(subtypes[0]);
    }
    Group group = Group::None;
    int code = kAudioUnknown;
    // Subtypes are tried in the pin's order, and the first one that classifies decides both the
    // group and the code.
    for (int i = 0; i < subtypeCount && group == Group::None; ++i) {
        group = Classify(subtypes[i], &code);
    }
    if (group == Group::None) {
        code = kAudioUnknown;
    }
    FileInfo.nAudioFormat = code;
    if (group == Group::Ac3) {
        os::OutputDebugStringA("dd");
    }
    // PCM needs no decoder and is connected straight to the renderer.
    if (group == Group::Pcm) {
        return SUCCEEDED(ConnectPinToFilter(pin, *ppAudioRenderer)) ? 1 : 0;
    }
    // There is one entry for each group except Pcm, which has already returned, so the loop below
    // finds exactly one match; None falls back to the general decoder.
    const struct {
        Group group;
        const GUID& clsid;
        const wchar_t* name;
    } decoders[] = {{Group::Ac3, CLSID_Ac3Decoder, L"AC3 Filter"},
                    {Group::Mpeg, CLSID_MpegAudioDecoder, L"Elecard Audio Decoder"},
                    {Group::Aac, CLSID_AacDecoder, L"CoreAACAudio Decoder"},
                    {Group::RealAudio, CLSID_RealAudioDecoder, L"RMAudio Decoder"},
                    {Group::None, CLSID_GeneralAudioDecoder, L"FFDSAudio Decoder"}};
    for (const auto& d : decoders) {
        if (d.group != group) {
            continue;
        }
        if (FAILED(AddFilterByClsid(d.clsid, d.name, ppAudioDecoder)) ||
            FAILED(ConnectPinToFilter(pin, *ppAudioDecoder)) ||
            FAILED(ConnectFilters(*ppAudioDecoder, *ppAudioRenderer))) {
            return 0;
        }
        return 1;
    }
    return 0;
}
