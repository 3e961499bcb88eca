// Registration of the stand-in filters as classes of this process.
#include "Decoder.h"
#include "Demux.h"
#include "Sources.h"

#include "dsfilters/Filters.h"
#include "dshow/builtin.h"
#include "os/registry.h"

#include <mutex>

namespace dsfilters {
namespace {

// Templated on the class id so that each CLSID gets its own function with the LPFNNewCOMObject
// signature. The id is passed to CDecoderFilter::CreateInstance, so one decoder class backs every
// VDEC and ADEC entry and the DMO wrapper entry.
template <const GUID& Clsid> CUnknown* NewDecoder(LPUNKNOWN outer, HRESULT* phr) {
    return CDecoderFilter::CreateInstance(outer, phr, Clsid);
}
// This is the same pattern for CDemuxFilter. Both the DEMUX and the SOURCE entries create through
// it; they differ only in their pin records and merit.
template <const GUID& Clsid> CUnknown* NewDemux(LPUNKNOWN outer, HRESULT* phr) {
    return CDemuxFilter::CreateInstance(outer, phr, Clsid);
}
// Adapts a LPFNNewCOMObject into the com::PFNCREATEINSTANCE shape that Entry stores, by handing it
// to DShowCreateInstance together with the outer unknown, the interface id and the out pointer.
template <LPFNNewCOMObject New> HRESULT Create(IUnknown* outer, REFIID riid, void** ppv) {
    return DShowCreateInstance(New, outer, riid, ppv);
}

// Pin records for the filter mapper.
const REGPINTYPES kStreamIn[] = {{&MEDIATYPE_Stream, &GUID_NULL}};
// A null major type and subtype, so the output registers no particular media type; what the output
// carries depends on the streams found at run time.
const REGPINTYPES kAnyOut[] = {{&GUID_NULL, &GUID_NULL}};
const REGPINTYPES kVideoIn[] = {{&MEDIATYPE_Video, &GUID_NULL}};
const REGPINTYPES kAudioIn[] = {{&MEDIATYPE_Audio, &GUID_NULL}};
const REGPINTYPES kYuy2Out[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_YUY2}};
const REGPINTYPES kPcm[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}};

// The fields follow AMOVIESETUP_PIN: name, rendered, output, zero, many, connects-to filter,
// connects-to pin, type count and types. The splitter output sets the many flag, since one filter
// may expose several streams.
const AMOVIESETUP_PIN kSplitterPins[] = {
    {L"Input", FALSE, FALSE, FALSE, FALSE, nullptr, nullptr, 1, kStreamIn},
    {L"Output", FALSE, TRUE, FALSE, TRUE, nullptr, nullptr, 1, kAnyOut},
};
const AMOVIESETUP_PIN kSourcePins[] = {
    {L"Output", FALSE, TRUE, FALSE, TRUE, nullptr, nullptr, 1, kAnyOut},
};
const AMOVIESETUP_PIN kVideoDecoderPins[] = {
    {L"In", FALSE, FALSE, FALSE, FALSE, nullptr, nullptr, 1, kVideoIn},
    {L"Out", FALSE, TRUE, FALSE, FALSE, nullptr, nullptr, 1, kYuy2Out},
};
const AMOVIESETUP_PIN kAudioDecoderPins[] = {
    {L"In", FALSE, FALSE, FALSE, FALSE, nullptr, nullptr, 1, kAudioIn},
    {L"Out", FALSE, TRUE, FALSE, FALSE, nullptr, nullptr, 1, kPcm},
};
// This is the only pin record with the rendered flag set.
const AMOVIESETUP_PIN kRendererPins[] = {
    {L"In", TRUE, FALSE, FALSE, FALSE, nullptr, nullptr, 1, kPcm},
};
// The file source output declares MEDIATYPE_Stream, the same type that kSplitterPins' input
// accepts, so the mapper can chain a file source to any of the splitters.
const AMOVIESETUP_PIN kFileSourcePins[] = {
    {L"Output", FALSE, TRUE, FALSE, FALSE, nullptr, nullptr, 1, kStreamIn},
};
const AMOVIESETUP_PIN kCapturePins[] = {
    {L"Capture", FALSE, TRUE, FALSE, FALSE, nullptr, nullptr, 1, kYuy2Out},
};

// Ties a class id to the factory handed to DShowRegisterBuiltinFilter and to the setup data the
// filter mapper reads. The setup repeats the same clsid pointer.
struct Entry {
    const CLSID* clsid;
    com::PFNCREATEINSTANCE create;
    AMOVIESETUP_FILTER setup;
};

// Each macro builds an Entry whose factory and setup use one class id. The pin count matches its
// array: two for splitters and decoders, one for sources. SOURCE always uses MERIT_DO_NOT_USE, so
// sources are reached only by class id or by the extension keys below.
#define DEMUX(clsid, name, merit)                                                                  \
    Entry {                                                                                        \
        &clsid, Create<NewDemux<clsid>>, {                                                         \
            &clsid, name, merit, 2, kSplitterPins                                                  \
        }                                                                                          \
    }
#define SOURCE(clsid, name)                                                                        \
    Entry {                                                                                        \
        &clsid, Create<NewDemux<clsid>>, {                                                         \
            &clsid, name, MERIT_DO_NOT_USE, 1, kSourcePins                                         \
        }                                                                                          \
    }
#define VDEC(clsid, name, merit)                                                                   \
    Entry {                                                                                        \
        &clsid, Create<NewDecoder<clsid>>, {                                                       \
            &clsid, name, merit, 2, kVideoDecoderPins                                              \
        }                                                                                          \
    }
#define ADEC(clsid, name, merit)                                                                   \
    Entry {                                                                                        \
        &clsid, Create<NewDecoder<clsid>>, {                                                       \
            &clsid, name, merit, 2, kAudioDecoderPins                                              \
        }                                                                                          \
    }

// Merits decide what intelligent connection tries first: the filter that suits a type best
// comes before the general ones; filters meant to be added by class id only are never tried.
const std::vector<Entry>& Entries() {
    // This function-local static is built once, on first call, and C++ makes that initialisation
    // thread-safe. The setup structures then live for the rest of the process, so their addresses
    // can be passed on. For example, a type accepted by both the MPEG Video Decoder (MERIT_NORMAL
    // + 2) and the Video Decoder (MERIT_NORMAL) goes to the MPEG one first. The DMO wrapper
    // registers zero pins, with a null array.
    static const std::vector<Entry> entries = {
        {&CLSID_AsyncReader,
         Create<CFileSource::CreateInstance>,
         {&CLSID_AsyncReader, L"File Source (Async.)", MERIT_UNLIKELY, 1, kFileSourcePins}},
        DEMUX(CLSID_MpegDemultiplexer, L"MPEG Demultiplexer", MERIT_NORMAL),
        DEMUX(CLSID_Mpeg2DemultiplexerA, L"MPEG-2 Demultiplexer A", MERIT_UNLIKELY),
        DEMUX(CLSID_Mpeg2DemultiplexerB, L"MPEG-2 Demultiplexer B", MERIT_UNLIKELY),
        DEMUX(CLSID_MPEG1Splitter, L"MPEG-1 Stream Splitter", MERIT_NORMAL),
        DEMUX(CLSID_MpegAudioParser, L"MPEG Audio Parser", MERIT_UNLIKELY),
        DEMUX(CLSID_WAVEParser, L"Wave Parser", MERIT_NORMAL),
        DEMUX(CLSID_AviSplitter, L"AVI Splitter", MERIT_NORMAL),
        DEMUX(CLSID_MxfDemultiplexer, L"MXF Demultiplexer", MERIT_NORMAL),
        DEMUX(CLSID_FlvSplitter, L"FLV Splitter", MERIT_NORMAL),
        SOURCE(CLSID_RealMediaSource, L"RealMedia Source"),
        SOURCE(CLSID_MatroskaSource, L"Matroska Source"),
        SOURCE(CLSID_WMAsfReader, L"ASF Reader"),
        VDEC(CLSID_MpegVideoDecoder, L"MPEG Video Decoder", MERIT_NORMAL + 2),
        VDEC(CLSID_MpegVideoDecoder422, L"MPEG Video Decoder (4:2:2)", MERIT_UNLIKELY),
        VDEC(CLSID_GeneralVideoDecoder, L"Video Decoder", MERIT_NORMAL),
        VDEC(CLSID_Mp4VideoDecoder, L"MP4 Video Decoder", MERIT_UNLIKELY),
        VDEC(CLSID_RealVideoDecoder, L"RealVideo Decoder", MERIT_NORMAL + 1),
        VDEC(CLSID_DVVideoCodec, L"DV Video Decoder", MERIT_NORMAL + 1),
        VDEC(CLSID_DvDecoderB, L"DV Video Decoder B", MERIT_DO_NOT_USE),
        VDEC(CLSID_DvDecoderC, L"DV Video Decoder C", MERIT_DO_NOT_USE),
        VDEC(CLSID_AVIDec, L"AVI Decompressor", MERIT_UNLIKELY),
        VDEC(CLSID_YuvTransform, L"YUV Transform", MERIT_UNLIKELY),
        {&CLSID_DMOWrapperFilter,
         Create<NewDecoder<CLSID_DMOWrapperFilter>>,
         {&CLSID_DMOWrapperFilter, L"DMO Wrapper Filter", MERIT_DO_NOT_USE, 0, nullptr}},
        ADEC(CLSID_Ac3Decoder, L"AC-3 Decoder", MERIT_NORMAL + 1),
        ADEC(CLSID_MpegAudioDecoder, L"MPEG Audio Decoder", MERIT_NORMAL + 1),
        ADEC(CLSID_AacDecoder, L"AAC Decoder", MERIT_NORMAL + 1),
        ADEC(CLSID_RealAudioDecoder, L"RealAudio Decoder", MERIT_NORMAL + 1),
        ADEC(CLSID_GeneralAudioDecoder, L"Audio Decoder", MERIT_NORMAL),
        {&CLSID_AudioRender,
         Create<CAudioRendererFilter::CreateInstance>,
         {&CLSID_AudioRender, L"Audio Renderer", MERIT_NORMAL, 1, kRendererPins}},
        {&CLSID_SyntheticCapture,
         Create<CCaptureDevice::CreateInstance>,
         {&CLSID_SyntheticCapture, kCaptureFriendlyName, MERIT_DO_NOT_USE, 1, kCapturePins}},
    };
    return entries;
}

} // namespace

// Registers each entry, then lists the capture device in the video input device category. The
// mutex and done flag make repeat or concurrent calls, including the one made at load, return S_OK
// without registering again. On a failed entry its HRESULT is returned and done stays false, so
// the next call starts over from the first entry.
HRESULT RegisterStandInFilters() {
    static std::mutex mutex;
    static bool done = false;
    std::lock_guard<std::mutex> guard(mutex);
    if (done) {
        return S_OK;
    }
    for (const auto& e : Entries()) {
        HRESULT hr = DShowRegisterBuiltinFilter(*e.clsid, e.create, &e.setup);
        if (FAILED(hr)) {
            return hr;
        }
    }
    // Describes the capture device by its friendly name and by its class id as GUID text. The
    // result is that enumerating CLSID_VideoInputDeviceCategory yields CLSID_SyntheticCapture
    // under the instance name "SyntheticCapture".
    com::PropertyMap device;
    device[L"FriendlyName"].text = kCaptureFriendlyName;
    device[L"CLSID"].text = com::FromUtf8(com::GuidToString(CLSID_SyntheticCapture));
    com::RegisterBuiltinCategoryInstance(CLSID_VideoInputDeviceCategory, L"SyntheticCapture",
                                         device);
    // Set only after every step has run, so that an early return leaves the whole sequence to be
    // redone.
    done = true;
    return S_OK;
}

// For each extension, writes a key under kExtensionsKey in the current user's hive whose "Source
// Filter" value is the source class as GUID text; for example, ".rmvb" names
// CLSID_RealMediaSource. The function stops at the first failure with REGDB_E_WRITEREGDB, and keys
// written before it stay. It has no done flag, so every call rewrites all six values.
HRESULT RegisterFileExtensions() {
    struct Extension {
        const char* extension;
        const CLSID* source;
    };
    const Extension extensions[] = {
        {".asf", &CLSID_WMAsfReader},    {".wmv", &CLSID_WMAsfReader},
        {".wma", &CLSID_WMAsfReader},    {".mkv", &CLSID_MatroskaSource},
        {".rm", &CLSID_RealMediaSource}, {".rmvb", &CLSID_RealMediaSource},
    };
    for (const auto& e : extensions) {
        // The key is built by joining kExtensionsKey, a backslash and the extension, which already
        // starts with its dot. RegCreateKeyExA opens the key if it already exists.
        std::string key = std::string(kExtensionsKey) + "\\" + e.extension;
        os::HKEY handle = nullptr;
        if (os::RegCreateKeyExA(os::HKEY_CURRENT_USER, key.c_str(), 0, nullptr,
                                os::REG_OPTION_NON_VOLATILE, os::KEY_WRITE, nullptr, &handle,
                                nullptr) != 0) {
            return REGDB_E_WRITEREGDB;
        }
        std::string clsid = com::GuidToString(*e.source);
        LONG rc = os::RegSetValueExA(handle, "Source Filter", 0, os::REG_SZ,
                                     reinterpret_cast<const BYTE*>(clsid.c_str()),
                                     static_cast<DWORD>(clsid.size() + 1));
        // The key is closed before rc is checked, so the handle is released on both the success
        // and the failure path.
        os::RegCloseKey(handle);
        if (rc != 0) {
            return REGDB_E_WRITEREGDB;
        }
    }
    return S_OK;
}

} // namespace dsfilters

// Gives callers outside the dsfilters namespace a plain global entry point; it only forwards the
// call.
HRESULT DsFiltersRegisterFileExtensions() {
    return dsfilters::RegisterFileExtensions();
}

namespace dsfilters {
namespace {
// Loading the library makes its filters classes of the process.
[[maybe_unused]] const bool registeredAtLoad = SUCCEEDED(RegisterStandInFilters());
} // namespace

} // namespace dsfilters
