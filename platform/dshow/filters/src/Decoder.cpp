/*
 * Implements one DirectShow decoder filter whose behaviour is chosen by a profile: a CLSID maps to
 * a stream kind, two flags and an acceptance predicate. The DMO wrapper CLSID starts with no
 * profile and no pins until Init picks a DMO profile. Input pins forward type checks, samples,
 * flushes and segments to the filter, which opens dsmedia decoders when it pauses from stopped,
 * decodes under receiveLock_ and delivers packed YUY2 pictures or 16-bit PCM on the output pin. An
 * optional subpicture pin decodes overlays into overlays_ that are blended onto pictures by time.
 * Picture adjustment values sit under adjustLock_, the other options under the filter lock lock_.
 */
#include "Decoder.h"

#include "MediaTypes.h"
#include "dshow/control.h"

#include <algorithm>
#include <cstring>

namespace dsfilters {
namespace {

using dsmedia::Codec;
using dsmedia::kNoTime;
using dsmedia::StreamInfo;
using dsmedia::StreamKind;

// Upper-cases each of the four bytes independently, so a lower-case code such as 'dvsd' compares
// equal to 'DVSD'; bytes that are not ASCII letters pass through unchanged.
DWORD UpperFourcc(DWORD fourcc) {
    DWORD out = 0;
    for (int i = 0; i < 4; ++i) {
        unsigned c = (fourcc >> (8 * i)) & 0xFF;
        if (c >= 'a' && c <= 'z') {
            c -= 'a' - 'A';
        }
        out |= c << (8 * i);
    }
    return out;
}

// Each name must have at least four characters, and only the first four are packed; "DVC " needs
// its trailing space to match.
bool FourccIn(const StreamInfo& s, std::initializer_list<const char*> names) {
    DWORD f = UpperFourcc(s.fourcc);
    for (const char* n : names) {
        if (f == MAKEFOURCC(n[0], n[1], n[2], n[3])) {
            return true;
        }
    }
    return false;
}

bool CodecIn(const StreamInfo& s, std::initializer_list<Codec> codecs) {
    return std::find(codecs.begin(), codecs.end(), s.codec) != codecs.end();
}

bool AnyVideo(const StreamInfo& s) {
    return s.kind == StreamKind::Video;
}
bool AnyAudio(const StreamInfo& s) {
    return s.kind == StreamKind::Audio;
}
bool MpegVideo(const StreamInfo& s) {
    return CodecIn(s, {Codec::Mpeg1Video, Codec::Mpeg2Video});
}
bool RealVideo(const StreamInfo& s) {
    return CodecIn(s, {Codec::Rv10, Codec::Rv20, Codec::Rv30, Codec::Rv40}) ||
           FourccIn(s, {"RV10", "RV20", "RV30", "RV40", "RV41"});
}
bool DvVideo(const StreamInfo& s) {
    return s.codec == Codec::DvVideo || FourccIn(s, {"DVSD", "DVHD", "DVSL", "DV25", "DV50", "CDVC",
                                                     "CDV5", "DC25", "DVC ", "DVH1"});
}
bool FourccVideo(const StreamInfo& s) {
    // Any video stream that carries a fourcc at all, or is raw video, is offered to the AVI
    // Decompressor profile.
    return s.kind == StreamKind::Video && (s.fourcc != 0 || s.codec == Codec::RawVideo);
}
bool RawVideo(const StreamInfo& s) {
    return s.codec == Codec::RawVideo ||
           FourccIn(s, {"YUY2", "UYVY", "YV12", "I420", "IYUV", "YVYU"});
}
bool WmvVideo(const StreamInfo& s) {
    return FourccIn(s, {"WMV1", "WMV2", "WMV3", "WVC1", "WMVA", "WMVB", "WMVR", "WMVP", "WVP2"});
}
bool Mpeg4Dmo(const StreamInfo& s) {
    return FourccIn(s, {"MPG4", "MP42"});
}
bool Mpeg43Dmo(const StreamInfo& s) {
    return FourccIn(s, {"MP43"});
}
bool Mpeg4sDmo(const StreamInfo& s) {
    return FourccIn(s, {"MP4S", "M4S2", "MP4V"});
}
// Beyond the listed codecs, any WAVEFORMATEX format tag from 0x160 through 0x163 inclusive is
// accepted.
bool WmaAudio(const StreamInfo& s) {
    return CodecIn(s, {Codec::Wmav1, Codec::Wmav2, Codec::WmaPro, Codec::WmaLossless}) ||
           (s.formatTag >= 0x160 && s.formatTag <= 0x163);
}
bool Ac3Audio(const StreamInfo& s) {
    return CodecIn(s, {Codec::Ac3, Codec::Eac3, Codec::Dts});
}
bool MpegAudio(const StreamInfo& s) {
    return CodecIn(s, {Codec::Mp1, Codec::Mp2, Codec::Mp3, Codec::PcmDvd, Codec::PcmS16be});
}
bool AacAudio(const StreamInfo& s) {
    return s.codec == Codec::Aac;
}
bool RealAudio(const StreamInfo& s) {
    // AC-3 and AAC streams count as RealAudio only when they also carry one of these three
    // fourccs; otherwise they fall to the other audio profiles.
    return CodecIn(s, {Codec::Ra144, Codec::Ra288, Codec::Cook, Codec::Atrac3, Codec::Sipr}) ||
           (CodecIn(s, {Codec::Ac3, Codec::Aac}) && FourccIn(s, {"DNET", "RAAC", "RACP"}));
}

// FindDecoderProfile returns the first row whose CLSID matches, and DecoderProfiles exposes this
// table as is. Only the two MPEG video rows set either flag; every row's predicate is further
// narrowed by CheckInput's kind check and a decoder open.
const std::vector<DecoderProfile>& Profiles() {
    static const std::vector<DecoderProfile> profiles = {
        {&CLSID_MpegVideoDecoder422, L"MPEG Video Decoder (4:2:2)", StreamKind::Video, false, true,
         MpegVideo},
        {&CLSID_MpegVideoDecoder, L"MPEG Video Decoder", StreamKind::Video, true, true, MpegVideo},
        {&CLSID_GeneralVideoDecoder, L"Video Decoder", StreamKind::Video, false, false, AnyVideo},
        {&CLSID_Mp4VideoDecoder, L"MP4 Video Decoder", StreamKind::Video, false, false, AnyVideo},
        {&CLSID_RealVideoDecoder, L"RealVideo Decoder", StreamKind::Video, false, false, RealVideo},
        {&CLSID_DVVideoCodec, L"DV Video Decoder", StreamKind::Video, false, false, DvVideo},
        {&CLSID_DvDecoderB, L"DV Video Decoder B", StreamKind::Video, false, false, DvVideo},
        {&CLSID_DvDecoderC, L"DV Video Decoder C", StreamKind::Video, false, false, DvVideo},
        {&CLSID_AVIDec, L"AVI Decompressor", StreamKind::Video, false, false, FourccVideo},
        {&CLSID_YuvTransform, L"YUV Transform", StreamKind::Video, false, false, RawVideo},
        {&CLSID_Ac3Decoder, L"AC-3 Decoder", StreamKind::Audio, false, false, Ac3Audio},
        {&CLSID_MpegAudioDecoder, L"MPEG Audio Decoder", StreamKind::Audio, false, false,
         MpegAudio},
        {&CLSID_AacDecoder, L"AAC Decoder", StreamKind::Audio, false, false, AacAudio},
        {&CLSID_RealAudioDecoder, L"RealAudio Decoder", StreamKind::Audio, false, false, RealAudio},
        {&CLSID_GeneralAudioDecoder, L"Audio Decoder", StreamKind::Audio, false, false, AnyAudio},
    };
    return profiles;
}

// DMO profiles are looked up only through FindDmoProfile when Init is called on a filter created
// with the DMO wrapper CLSID.
const std::vector<DecoderProfile>& DmoProfiles() {
    static const std::vector<DecoderProfile> profiles = {
        {&CLSID_WmvDecoderDmo, L"WMV Decoder DMO", StreamKind::Video, false, false, WmvVideo},
        {&CLSID_Mpeg4DecoderDmo, L"MPEG-4 Decoder DMO", StreamKind::Video, false, false, Mpeg4Dmo},
        {&CLSID_Mpeg43DecoderDmo, L"MPEG-4 v3 Decoder DMO", StreamKind::Video, false, false,
         Mpeg43Dmo},
        {&CLSID_Mpeg4sDecoderDmo, L"MPEG-4 Part 2 Decoder DMO", StreamKind::Video, false, false,
         Mpeg4sDmo},
        {&CLSID_WmaDecoderDmo, L"WMA Decoder DMO", StreamKind::Audio, false, false, WmaAudio},
    };
    return profiles;
}

// Whether libavcodec has a decoder for the stream (opening one tells).
bool Decodable(const StreamInfo& s) {
    // The decoder opened here is discarded at once; default options and a null error string are
    // used, so the reason for a refusal is not kept.
    if (s.kind == StreamKind::Video) {
        return static_cast<bool>(dsmedia::VideoDecoder::Open(s, {}, nullptr));
    }
    if (s.kind == StreamKind::Audio) {
        return static_cast<bool>(dsmedia::AudioDecoder::Open(s, nullptr));
    }
    return false;
}

} // namespace

const DecoderProfile* FindDecoderProfile(REFCLSID clsid) {
    for (const auto& p : Profiles()) {
        if (*p.clsid == clsid) {
            return &p;
        }
    }
    return nullptr;
}

const DecoderProfile* FindDmoProfile(REFCLSID clsidDmo) {
    for (const auto& p : DmoProfiles()) {
        if (*p.clsid == clsidDmo) {
            return &p;
        }
    }
    return nullptr;
}

const std::vector<DecoderProfile>& DecoderProfiles() {
    return Profiles();
}

// ---- input pin ---------------------------------------------------------------------------------

CDecoderInputPin::CDecoderInputPin(CDecoderFilter* filter, CCritSec* lock, HRESULT* phr,
                                   LPCWSTR name, bool subpicture)
    : CBaseInputPin(NAME("decoder input"), filter, lock, phr, name), filter_(filter),
      subpicture_(subpicture) {}

HRESULT CDecoderInputPin::CheckMediaType(const CMediaType* pmt) {
    return filter_->CheckInput(pmt, subpicture_);
}

HRESULT CDecoderInputPin::CompleteConnect(IPin* pReceivePin) {
    HRESULT hr = CBaseInputPin::CompleteConnect(pReceivePin);
    if (FAILED(hr)) {
        return hr;
    }
    // Only the compressed input's type describes the stream; it is copied under the filter lock
    // into stream_, which OutputType reads to build the output types.
    if (!subpicture_) {
        CAutoLock lock(&filter_->lock_);
        StreamFromMediaType(m_mt, filter_->stream_);
    }
    return S_OK;
}

STDMETHODIMP CDecoderInputPin::Receive(IMediaSample* pSample) {
    HRESULT hr = CBaseInputPin::Receive(pSample);
    // The base Receive rejects samples while flushing or stopped; any result other than S_OK,
    // including S_FALSE, is passed straight back upstream.
    if (hr != S_OK) {
        return hr;
    }
    return subpicture_ ? filter_->ReceiveSubpicture(pSample) : filter_->Receive(pSample);
}

STDMETHODIMP CDecoderInputPin::EndOfStream() {
    // The end of the subpicture stream carries nothing: end of stream downstream follows only the
    // compressed input.
    if (subpicture_) {
        return S_OK;
    }
    HRESULT hr = CheckStreaming();
    if (hr != S_OK) {
        return hr;
    }
    return filter_->EndOfStream();
}

STDMETHODIMP CDecoderInputPin::BeginFlush() {
    HRESULT hr = CBaseInputPin::BeginFlush();
    // The base call marks the pin as flushing first, so Receive refuses samples before the flush
    // goes downstream; subpicture flushes stop here.
    if (FAILED(hr) || subpicture_) {
        return hr;
    }
    return filter_->BeginFlush();
}

STDMETHODIMP CDecoderInputPin::EndFlush() {
    if (subpicture_) {
        {
            // Dropping pending overlays keeps subpictures from before the flush off pictures
            // decoded after it.
            std::lock_guard<std::mutex> guard(filter_->overlayLock_);
            filter_->overlays_.clear();
        }
        return CBaseInputPin::EndFlush();
    }
    // The filter flushes its decoders and forwards the end of the flush before the base call
    // clears the pin's flushing state, so no new sample reaches a decoder that still holds old
    // data.
    HRESULT hr = filter_->EndFlush();
    CBaseInputPin::EndFlush();
    return hr;
}

STDMETHODIMP CDecoderInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop,
                                          double dRate) {
    // The base call records the segment for this pin; only the compressed input's segment is sent
    // downstream.
    CBasePin::NewSegment(tStart, tStop, dRate);
    if (subpicture_) {
        return S_OK;
    }
    return filter_->NewSegment(tStart, tStop, dRate);
}

// ---- output pin --------------------------------------------------------------------------------

namespace {

// The output's seeking: everything goes to the compressed input's upstream; a new position or
// rate also goes to the subpicture input's upstream when it is connected, so that the
// subpictures follow the pictures they belong to. The subpicture source's answer does not
// change the result.
class CDecoderSeeking : public CPosPassThru {
public:
    CDecoderSeeking(LPUNKNOWN owner, HRESULT* phr, IPin* input, IPin* subpictureInput)
        : CPosPassThru(NAME("decoder seeking"), owner, phr, input),
          subpictureInput_(subpictureInput) {}

    STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD currentFlags, LONGLONG* pStop,
                              DWORD stopFlags) override {
        // Copies are taken before the base call because, with AM_SEEKING_ReturnTime set, the base
        // call may write the resulting times back through pCurrent and pStop.
        LONGLONG current = pCurrent != nullptr ? *pCurrent : 0;
        LONGLONG stop = pStop != nullptr ? *pStop : 0;
        const HRESULT hr = CPosPassThru::SetPositions(pCurrent, currentFlags, pStop, stopFlags);
        if (SUCCEEDED(hr)) {
            WithSubpictureSeeking([&](IMediaSeeking* s) {
                // The subpicture source gets the requested positions without ReturnTime, so its
                // answer cannot write into the caller's values; its result is ignored.
                s->SetPositions(
                    pCurrent != nullptr ? &current : nullptr, currentFlags & ~AM_SEEKING_ReturnTime,
                    pStop != nullptr ? &stop : nullptr, stopFlags & ~AM_SEEKING_ReturnTime);
            });
        }
        return hr;
    }
    STDMETHODIMP SetRate(double rate) override {
        const HRESULT hr = CPosPassThru::SetRate(rate);
        if (SUCCEEDED(hr)) {
            WithSubpictureSeeking([&](IMediaSeeking* s) { s->SetRate(rate); });
        }
        return hr;
    }

private:
    // Does nothing when there is no subpicture pin or it is unconnected.
    template <typename Call> void WithSubpictureSeeking(Call call) {
        // ConnectedTo and QueryInterface each hand back an added reference, and both are released
        // below.
        IPin* peer = nullptr;
        if (subpictureInput_ == nullptr || FAILED(subpictureInput_->ConnectedTo(&peer)) ||
            peer == nullptr) {
            return;
        }
        IMediaSeeking* seeking = nullptr;
        if (SUCCEEDED(
                peer->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking))) &&
            seeking != nullptr) {
            call(seeking);
            seeking->Release();
        }
        peer->Release();
    }

    IPin* subpictureInput_;
};

} // namespace

CDecoderOutputPin::CDecoderOutputPin(CDecoderFilter* filter, CCritSec* lock, HRESULT* phr)
    : CBaseOutputPin(NAME("decoder output"), filter, lock, phr, L"Out"), filter_(filter) {}

// The seeking object is owned by this pin and created on first request.
CDecoderOutputPin::~CDecoderOutputPin() {
    delete position_;
}

HRESULT CDecoderOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IMediaSeeking) {
        // Created lazily with the filter's pins as they are at the first IMediaSeeking request;
        // the filter's outer unknown is its owner.
        if (position_ == nullptr) {
            HRESULT hr = S_OK;
            position_ =
                new CDecoderSeeking(GetOwner(), &hr, filter_->input_, filter_->subpictureInput_);
            if (FAILED(hr)) {
                delete position_;
                position_ = nullptr;
                return hr;
            }
        }
        return position_->NonDelegatingQueryInterface(riid, ppv);
    }
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CDecoderOutputPin::CheckConnect(IPin* pPin) {
    // Refused until the compressed input is connected, since OutputType has no stream to describe
    // before that.
    if (filter_->input_ == nullptr || !filter_->input_->IsConnected()) {
        return E_UNEXPECTED; // the output's types follow the input's
    }
    return CBaseOutputPin::CheckConnect(pPin);
}

HRESULT CDecoderOutputPin::CheckMediaType(const CMediaType* pmt) {
    return filter_->CheckOutput(pmt);
}

HRESULT CDecoderOutputPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
    return filter_->OutputType(iPosition, pMediaType);
}

HRESULT CDecoderOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) {
    ALLOCATOR_PROPERTIES want = *pProps;
    // Video asks for at least 3 buffers, each able to hold one picture of the connected type;
    // audio asks for at least 8 buffers of 64 KiB.
    if (filter_->profile_->kind == StreamKind::Video) {
        want.cBuffers = std::max<LONG>(want.cBuffers, 3);
        want.cbBuffer = std::max<LONG>(want.cbBuffer, static_cast<LONG>(m_mt.GetSampleSize()));
    } else {
        want.cBuffers = std::max<LONG>(want.cBuffers, 8);
        want.cbBuffer = std::max<LONG>(want.cbBuffer, 64 * 1024);
    }
    // Every buffer is aligned to at least 16 bytes, whatever the downstream pin proposed.
    want.cbAlign = std::max<LONG>(want.cbAlign, 16);
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = pAlloc->SetProperties(&want, &actual);
    if (FAILED(hr)) {
        return hr;
    }
    // The allocator may grant less than requested; smaller buffers than wanted, or none at all,
    // fail the connection.
    return actual.cbBuffer < want.cbBuffer || actual.cBuffers < 1 ? E_FAIL : S_OK;
}

// Only the lateness of the latest quality message is kept; DeliverPictures compares it with the
// late tolerance.
STDMETHODIMP CDecoderOutputPin::Notify(IBaseFilter*, Quality q) {
    late_ = q.Late;
    return S_OK;
}

// ---- filter ------------------------------------------------------------------------------------

CUnknown* CDecoderFilter::CreateInstance(LPUNKNOWN outer, HRESULT* phr, REFCLSID clsid) {
    // The DMO wrapper CLSID has no decoder profile and is still created, pinless, until Init
    // chooses a DMO profile.
    const DecoderProfile* profile = FindDecoderProfile(clsid);
    if (profile == nullptr && clsid != CLSID_DMOWrapperFilter) {
        *phr = REGDB_E_CLASSNOTREG;
        return nullptr;
    }
    auto* filter = new CDecoderFilter(outer, phr, clsid, profile);
    if (FAILED(*phr)) {
        delete filter;
        return nullptr;
    }
    return filter;
}

CDecoderFilter::CDecoderFilter(LPUNKNOWN outer, HRESULT* phr, REFCLSID clsid,
                               const DecoderProfile* profile)
    : CBaseFilter(NAME("decoder"), outer, &lock_, clsid, phr) {
    // Pins are made only when a profile is known and the base constructor succeeded; a failure is
    // reported through phr and CreateInstance then deletes the filter.
    if (profile != nullptr && SUCCEEDED(*phr)) {
        *phr = CreatePins(profile);
    }
}

// Pins that were never created are null here.
CDecoderFilter::~CDecoderFilter() {
    delete input_;
    delete subpictureInput_;
    delete output_;
}

HRESULT CDecoderFilter::CreatePins(const DecoderProfile* profile) {
    HRESULT hr = S_OK;
    // profile_ is set before any pin exists, because the pins' callbacks and GetPinCount read it.
    profile_ = profile;
    input_ = new CDecoderInputPin(this, &lock_, &hr, L"In", false);
    // The subpicture pin exists only for profiles that ask for it, and only if the input pin was
    // built without error.
    if (profile->subpicturePin && SUCCEEDED(hr)) {
        subpictureInput_ = new CDecoderInputPin(this, &lock_, &hr, L"Subpicture", true);
    }
    if (SUCCEEDED(hr)) {
        output_ = new CDecoderOutputPin(this, &lock_, &hr);
    }
    // Raising the pin version lets the graph see the pins that appear after Init.
    IncrementPinVersion();
    return hr;
}

HRESULT CDecoderFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    // The adjustment interface is exposed only by profiles that set the adjustment flag, so a
    // query before Init always fails.
    if (riid == IID_IVideoDecoderAdjust && profile_ != nullptr && profile_->adjustment) {
        return GetInterface(static_cast<IVideoDecoderAdjust*>(this), ppv);
    }
    // IDMOWrapperFilter answers only on a filter created with the DMO wrapper CLSID.
    if (riid == IID_IDMOWrapperFilter && m_clsid == CLSID_DMOWrapperFilter) {
        return GetInterface(static_cast<IDMOWrapperFilter*>(this), ppv);
    }
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

// Zero pins until a profile is chosen; otherwise the order is input, then subpicture if present,
// then output.
int CDecoderFilter::GetPinCount() {
    if (profile_ == nullptr) {
        return 0;
    }
    return subpictureInput_ != nullptr ? 3 : 2;
}

CBasePin* CDecoderFilter::GetPin(int n) {
    if (profile_ == nullptr) {
        return nullptr;
    }
    if (n == 0) {
        return input_;
    }
    if (subpictureInput_ != nullptr) {
        return n == 1 ? static_cast<CBasePin*>(subpictureInput_) : n == 2 ? output_ : nullptr;
    }
    return n == 1 ? output_ : nullptr;
}

// Init may succeed only once, on a filter still without a profile; the second CLSID is ignored.
STDMETHODIMP CDecoderFilter::Init(REFCLSID clsidDMO, REFCLSID) {
    CAutoLock lock(&lock_);
    if (profile_ != nullptr) {
        return E_UNEXPECTED;
    }
    const DecoderProfile* profile = FindDmoProfile(clsidDMO);
    if (profile == nullptr) {
        return REGDB_E_CLASSNOTREG;
    }
    return CreatePins(profile);
}

HRESULT CDecoderFilter::CheckInput(const CMediaType* mt, bool subpicture) {
    StreamInfo s;
    if (!StreamFromMediaType(*mt, s)) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    if (subpicture) {
        // The subpicture pin accepts only these major types, and only when the type parses to a
        // subpicture stream.
        bool major = mt->majortype == MEDIATYPE_Video || mt->majortype == MEDIATYPE_MPEG2_PES ||
                     mt->majortype == MEDIATYPE_MPEG2_PACK ||
                     mt->majortype == MEDIATYPE_DVD_ENCRYPTED_PACK;
        return major && s.kind == StreamKind::Subpicture ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // The main input needs a stream of the profile's kind, the profile's predicate and a decoder
    // that really opens.
    if (s.kind != profile_->kind || !profile_->accepts(s) || !Decodable(s)) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    return S_OK;
}

HRESULT CDecoderFilter::OutputType(int position, CMediaType* mt) {
    if (position < 0) {
        return E_INVALIDARG;
    }
    CAutoLock lock(&lock_);
    if (input_ == nullptr || !input_->IsConnected()) {
        return VFW_S_NO_MORE_ITEMS;
    }
    const StreamInfo& s = stream_;
    if (profile_->kind == StreamKind::Video) {
        // Video offers two YUY2 types, at positions 0 and 1, which differ only in the flag given
        // by position == 0.
        if (position > 1) {
            return VFW_S_NO_MORE_ITEMS;
        }
        // YUY2 stores pixels in pairs, so an odd width is rounded up: 721 gives 722. Unknown sizes
        // default to 720 x 576.
        int width = s.width > 0 ? (s.width + 1) & ~1 : 720;
        int height = s.height > 0 ? s.height : 576;
        // The interlace flag is set only when the stream is interlaced and interlace flags are
        // enabled; it is read here, at connection time.
        DWORD interlace = s.interlaced && interlaceFlags_ ? 0x1 : 0;
        *mt = Yuy2MediaType(width, height, s.avgTimePerFrame, s.aspectX, s.aspectY, position == 0,
                            interlace);
        return S_OK;
    }
    // Audio offers one PCM type: an unknown rate becomes 48000, a mono stream stays mono and any
    // other channel count, such as 6, is offered as 2.
    if (position > 0) {
        return VFW_S_NO_MORE_ITEMS;
    }
    *mt = PcmMediaType(s.sampleRate > 0 ? s.sampleRate : 48000, s.channels == 1 ? 1 : 2);
    return S_OK;
}

HRESULT CDecoderFilter::CheckOutput(const CMediaType* mt) {
    CAutoLock lock(&lock_);
    if (input_ == nullptr || !input_->IsConnected()) {
        return VFW_E_NOT_CONNECTED;
    }
    if (profile_->kind == StreamKind::Video) {
        int width = 0;
        int height = 0;
        // For video any type that Yuy2Size can read is accepted, whatever its size.
        return Yuy2Size(*mt, &width, &height) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    CMediaType want;
    OutputType(0, &want);
    // Format blocks 2 bytes shorter than WAVEFORMATEX, which lack cbSize, are also accepted.
    if (mt->majortype != MEDIATYPE_Audio || mt->subtype != MEDIASUBTYPE_PCM ||
        mt->formattype != FORMAT_WaveFormatEx || mt->cbFormat < sizeof(WAVEFORMATEX) - 2) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    WAVEFORMATEX have{};
    // Copies at most a WAVEFORMATEX; the zeroed remainder stands in when the block is shorter.
    std::memcpy(&have, mt->pbFormat, std::min<std::size_t>(mt->cbFormat, sizeof have));
    const auto* wanted = reinterpret_cast<const WAVEFORMATEX*>(want.pbFormat);
    // Channels and rate must equal those of OutputType(0), at 16 bits per sample.
    return have.nChannels == wanted->nChannels && have.nSamplesPerSec == wanted->nSamplesPerSec &&
                   have.wBitsPerSample == 16
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
}

STDMETHODIMP CDecoderFilter::Pause() {
    CAutoLock lock(&lock_);
    // Decoders are opened only on leaving Stopped with a connected input; if that fails the base
    // Pause is not called and the state stays Stopped.
    if (m_State == State_Stopped && input_ != nullptr && input_->IsConnected()) {
        HRESULT hr = StartStreaming();
        if (FAILED(hr)) {
            return hr;
        }
    }
    return CBaseFilter::Pause();
}

STDMETHODIMP CDecoderFilter::Stop() {
    // The base Stop runs first; StopStreaming then waits on receiveLock_ for any Receive in
    // progress before freeing the decoders.
    HRESULT hr = CBaseFilter::Stop();
    StopStreaming();
    return hr;
}

HRESULT CDecoderFilter::StartStreaming() {
    CAutoLock receive(&receiveLock_);
    StreamInfo s;
    // The input's current media type is parsed again here rather than reusing stream_.
    if (!StreamFromMediaType(input_->CurrentMediaType(), s)) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    std::string error;
    if (profile_->kind == StreamKind::Video) {
        dsmedia::VideoDecoderOptions options;
        options.concealErrors = concealErrors_;
        // Threads end up as 4 with multithreading and 1 without; the 0 set first is always
        // replaced. Both options are read only here, so changes take effect at the next start.
        options.threads = multithreading_ ? 0 : 1;
        if (multithreading_) {
            options.threads = 4;
        }
        video_ = dsmedia::VideoDecoder::Open(s, options, &error);
        if (!video_) {
            return VFW_E_TYPE_NOT_ACCEPTED;
        }
        // The subpicture decoder is opened only when the subpicture pin is connected; if it fails
        // to open, subpictures_ stays empty and subpicture samples are dropped.
        if (subpictureInput_ != nullptr && subpictureInput_->IsConnected()) {
            StreamInfo sp;
            sp.kind = StreamKind::Subpicture;
            sp.codec = Codec::DvdSubpicture;
            std::lock_guard<std::mutex> guard(subpictureLock_);
            subpictures_ = dsmedia::SubpictureDecoder::Open(sp, &error);
        }
    } else {
        audio_ = dsmedia::AudioDecoder::Open(s, &error);
        if (!audio_) {
            return VFW_E_TYPE_NOT_ACCEPTED;
        }
    }
    // The first delivered sample after a start is flagged as a discontinuity, and a failure from
    // the last run no longer blocks decoding.
    discontinuity_ = true;
    failed_ = false;
    if (output_ != nullptr) {
        output_->ResetLate();
    }
    return S_OK;
}

void CDecoderFilter::StopStreaming() {
    CAutoLock receive(&receiveLock_);
    video_.reset();
    audio_.reset();
    {
        std::lock_guard<std::mutex> guard(subpictureLock_);
        subpictures_.reset();
    }
    std::lock_guard<std::mutex> guard(overlayLock_);
    overlays_.clear();
}

HRESULT CDecoderFilter::Receive(IMediaSample* sample) {
    CAutoLock receive(&receiveLock_);
    // After a decode error, S_FALSE tells upstream to stop sending; it also answers when no
    // decoder is open.
    if (failed_ || (!video_ && !audio_)) {
        return S_FALSE;
    }
    // Samples are consumed and dropped while the output is unconnected.
    if (!output_->IsConnected()) {
        return S_OK; // nothing downstream: decoding would go nowhere
    }
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    const LONG length = sample->GetActualDataLength();
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    // Samples without a time go to the decoder with kNoTime.
    std::int64_t time =
        sample->GetTime(&start, &stop) == VFW_E_SAMPLE_TIME_NOT_SET ? kNoTime : start;
    if (data == nullptr || length <= 0) {
        return S_OK;
    }
    // Only a video Send error aborts the stream, with EC_ERRORABORT; audio Send results are not
    // checked.
    if (video_) {
        if (video_->Send(data, static_cast<std::size_t>(length), time) ==
            dsmedia::DecodeStatus::Error) {
            failed_ = true;
            NotifyEvent(EC_ERRORABORT, E_FAIL, 0);
            return E_FAIL;
        }
        return DeliverPictures();
    }
    audio_->Send(data, static_cast<std::size_t>(length), time);
    return DeliverAudio();
}

// Drains every picture the decoder has ready, one output sample each, and stops at the first
// delivery that does not return S_OK.
HRESULT CDecoderFilter::DeliverPictures() {
    dsmedia::PictureInfo info;
    while (video_->Receive(info)) {
        // Pictures that end before the segment starts were decoded only as references.
        if (info.stop != kNoTime && info.stop <= 0) {
            continue;
        }
        // Dropping is on only for a positive tolerance; for example, with a tolerance of 400000
        // and a reported lateness of 500000, a non-key picture is dropped and the recorded
        // lateness is reset before moving on.
        const LONGLONG tolerance = lateTolerance_;
        if (tolerance > 0 && !info.keyFrame && output_->late() > tolerance) {
            output_->ResetLate();
            continue;
        }
        int width = 0;
        int height = 0;
        // The picture size comes from the connected output type, not from the stream, and rows are
        // packed tightly at width * 2 bytes.
        if (!Yuy2Size(output_->CurrentMediaType(), &width, &height)) {
            return VFW_E_NOT_CONNECTED;
        }
        IMediaSample* out = nullptr;
        HRESULT hr = output_->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
        if (FAILED(hr)) {
            return hr;
        }
        BYTE* dst = nullptr;
        out->GetPointer(&dst);
        const LONG size = width * height * 2;
        if (out->GetSize() < size || !video_->WritePicture(dst, width * 2, width, height)) {
            out->Release();
            return E_FAIL;
        }
        {
            // Adjustment values are read under adjustLock_ so that setters called from other
            // threads apply to whole pictures.
            std::lock_guard<std::mutex> guard(adjustLock_);
            if (adjustEnabled_) {
                dsmedia::AdjustYuy2(dst, width, height, width * 2, adjust_);
            }
        }
        // Overlays are blended only onto pictures with a start time, since their placement is by
        // time.
        if (subpictures_ && info.start != kNoTime) {
            std::lock_guard<std::mutex> guard(overlayLock_);
            // Overlays without an end last until the next one starts.
            for (std::size_t i = 0; i < overlays_.size(); ++i) {
                auto& o = overlays_[i];
                if (o.stop == kNoTime && i + 1 < overlays_.size()) {
                    o.stop = overlays_[i + 1].start;
                }
            }
            // An overlay whose stop is at or before this picture's start is gone for good.
            overlays_.erase(std::remove_if(overlays_.begin(), overlays_.end(),
                                           [&](const dsmedia::Overlay& o) {
                                               return o.stop != kNoTime && o.stop <= info.start;
                                           }),
                            overlays_.end());
            // Overlays that have not started yet stay queued for later pictures.
            for (const auto& o : overlays_) {
                if (o.start <= info.start) {
                    dsmedia::BlendOverlayYuy2(dst, width, height, width * 2, o);
                }
            }
        }
        out->SetActualDataLength(size);
        if (info.start != kNoTime) {
            REFERENCE_TIME s = info.start;
            // A picture without a stop time gets a stop one unit after its start.
            REFERENCE_TIME e = info.stop != kNoTime ? info.stop : info.start + 1;
            out->SetTime(&s, &e);
        } else {
            out->SetTime(nullptr, nullptr);
        }
        out->SetSyncPoint(TRUE);
        // Only the first sample after a start, flush or new segment carries the discontinuity
        // flag.
        out->SetDiscontinuity(discontinuity_ ? TRUE : FALSE);
        out->SetPreroll(FALSE);
        discontinuity_ = false;
        hr = output_->Deliver(out);
        out->Release();
        // The count includes deliveries that failed.
        ++delivered_;
        if (hr != S_OK) {
            return hr;
        }
    }
    return S_OK;
}

HRESULT CDecoderFilter::DeliverAudio() {
    dsmedia::AudioBlock block;
    while (audio_->Receive(block)) {
        std::size_t frames = block.frames();
        const std::int16_t* data = block.samples.data();
        REFERENCE_TIME start = block.start;
        REFERENCE_TIME stop = block.stop;
        // Blocks without both times pass on untrimmed.
        if (start != kNoTime && stop != kNoTime) {
            if (stop <= 0) {
                continue; // before the segment
            }
            if (start < 0) {
                // Cut the part before the segment's start.
                std::size_t skip = static_cast<std::size_t>(-start * block.sampleRate / UNITS);
                skip = std::min(skip, frames);
                data += skip * block.channels;
                frames -= skip;
                start = 0;
            }
        }
        if (frames == 0) {
            continue;
        }
        HRESULT hr = DeliverBlock(data, frames, block.channels, start, stop);
        if (hr != S_OK) {
            return hr;
        }
    }
    return S_OK;
}

HRESULT CDecoderFilter::DeliverBlock(const std::int16_t* data, std::size_t frames, int channels,
                                     REFERENCE_TIME start, REFERENCE_TIME stop) {
    // Output times use the decoder's output rate; the stop argument is not used.
    const int rate = audio_->outputRate();
    while (frames > 0) {
        IMediaSample* out = nullptr;
        HRESULT hr = output_->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
        if (FAILED(hr)) {
            return hr;
        }
        BYTE* dst = nullptr;
        out->GetPointer(&dst);
        const std::size_t frameBytes = static_cast<std::size_t>(channels) * 2;
        // Each output buffer takes as many whole frames as fit; a 64 KiB buffer holds 65536 / 4 =
        // 16384 stereo frames.
        std::size_t n = std::min(frames, static_cast<std::size_t>(out->GetSize()) / frameBytes);
        // A buffer smaller than one frame fails the delivery.
        if (n == 0) {
            out->Release();
            return E_FAIL;
        }
        std::memcpy(dst, data, n * frameBytes);
        out->SetActualDataLength(static_cast<LONG>(n * frameBytes));
        if (start != kNoTime) {
            REFERENCE_TIME s = start;
            // 16384 frames at 48000 Hz last 16384 * 10000000 / 48000 = 3413333 units, and the next
            // chunk starts at that end.
            REFERENCE_TIME e = start + static_cast<REFERENCE_TIME>(n) * UNITS / rate;
            out->SetTime(&s, &e);
            start = e;
        } else {
            out->SetTime(nullptr, nullptr);
        }
        (void)stop;
        out->SetSyncPoint(TRUE);
        out->SetDiscontinuity(discontinuity_ ? TRUE : FALSE);
        discontinuity_ = false;
        hr = output_->Deliver(out);
        out->Release();
        if (hr != S_OK) {
            return hr;
        }
        // data counts 16-bit samples, so it moves by frames times channels.
        data += n * channels;
        frames -= n;
    }
    return S_OK;
}

HRESULT CDecoderFilter::ReceiveSubpicture(IMediaSample* sample) {
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    const LONG length = sample->GetActualDataLength();
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    std::int64_t time =
        sample->GetTime(&start, &stop) == VFW_E_SAMPLE_TIME_NOT_SET ? kNoTime : start;
    if (data == nullptr || length <= 0) {
        return S_OK;
    }
    // Decoding holds only subpictureLock_, and the results are appended under overlayLock_
    // afterwards, so decoding never blocks the blending in DeliverPictures.
    std::vector<dsmedia::Overlay> decoded;
    {
        std::lock_guard<std::mutex> guard(subpictureLock_);
        if (!subpictures_) {
            return S_OK;
        }
        subpictures_->Decode(data, static_cast<std::size_t>(length), time, decoded);
    }
    std::lock_guard<std::mutex> guard(overlayLock_);
    for (auto& o : decoded) {
        overlays_.push_back(std::move(o));
    }
    return S_OK;
}

// SendEnd lets the decoder give up what it still holds before end of stream goes downstream;
// delivery results here are ignored.
HRESULT CDecoderFilter::EndOfStream() {
    {
        CAutoLock receive(&receiveLock_);
        if (video_) {
            video_->SendEnd();
            DeliverPictures();
        } else if (audio_) {
            audio_->SendEnd();
            DeliverAudio();
        }
    }
    // End of stream is forwarded only to a connected output.
    return output_->IsConnected() ? output_->DeliverEndOfStream() : S_OK;
}

// Decoders are flushed in EndFlush; here the flush is only passed downstream.
HRESULT CDecoderFilter::BeginFlush() {
    return output_->IsConnected() ? output_->DeliverBeginFlush() : S_OK;
}

HRESULT CDecoderFilter::EndFlush() {
    {
        CAutoLock receive(&receiveLock_);
        if (video_) {
            video_->Flush();
        }
        if (audio_) {
            audio_->Flush();
        }
        {
            std::lock_guard<std::mutex> guard(subpictureLock_);
            if (subpictures_) {
                subpictures_->Flush();
            }
        }
        // The flush resets lateness, and the first sample afterwards is flagged as a
        // discontinuity.
        discontinuity_ = true;
        output_->ResetLate();
    }
    {
        std::lock_guard<std::mutex> guard(overlayLock_);
        overlays_.clear();
    }
    return output_->IsConnected() ? output_->DeliverEndFlush() : S_OK;
}

// The new segment is passed on as received; DeliverPictures and DeliverAudio treat times at or
// before 0 as lying before its start.
HRESULT CDecoderFilter::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    {
        CAutoLock receive(&receiveLock_);
        discontinuity_ = true;
    }
    return output_->IsConnected() ? output_->DeliverNewSegment(start, stop, rate) : S_OK;
}

// ---- IVideoDecoderAdjust -----------------------------------------------------------------------

STDMETHODIMP CDecoderFilter::EnableAdjustment(int enable) {
    std::lock_guard<std::mutex> guard(adjustLock_);
    adjustEnabled_ = enable != 0;
    return S_OK;
}

STDMETHODIMP CDecoderFilter::GetAdjustmentEnabled(int* enabled) {
    CheckPointer(enabled, E_POINTER);
    std::lock_guard<std::mutex> guard(adjustLock_);
    *enabled = adjustEnabled_ ? 1 : 0;
    return S_OK;
}

namespace {
HRESULT SetInRange(std::mutex& m, float& field, float value, float low, float high) {
    // Written so that NaN fails the range check as well.
    if (!(value >= low && value <= high)) {
        return E_INVALIDARG;
    }
    std::lock_guard<std::mutex> guard(m);
    field = value;
    return S_OK;
}
HRESULT GetField(std::mutex& m, const float& field, float* value) {
    CheckPointer(value, E_POINTER);
    std::lock_guard<std::mutex> guard(m);
    *value = field;
    return S_OK;
}
} // namespace

// Accepted ranges: brightness -255 to 255, contrast 0 to 10, hue -180 to 180 and saturation 0 to
// 10, each inclusive; new values apply from the next picture.
STDMETHODIMP CDecoderFilter::SetBrightness(float v) {
    return SetInRange(adjustLock_, adjust_.brightness, v, -255, 255);
}
STDMETHODIMP CDecoderFilter::SetContrast(float v) {
    return SetInRange(adjustLock_, adjust_.contrast, v, 0, 10);
}
STDMETHODIMP CDecoderFilter::SetHue(float v) {
    return SetInRange(adjustLock_, adjust_.hue, v, -180, 180);
}
STDMETHODIMP CDecoderFilter::SetSaturation(float v) {
    return SetInRange(adjustLock_, adjust_.saturation, v, 0, 10);
}
STDMETHODIMP CDecoderFilter::GetBrightness(float* v) {
    return GetField(adjustLock_, adjust_.brightness, v);
}
STDMETHODIMP CDecoderFilter::GetContrast(float* v) {
    return GetField(adjustLock_, adjust_.contrast, v);
}
STDMETHODIMP CDecoderFilter::GetHue(float* v) {
    return GetField(adjustLock_, adjust_.hue, v);
}
STDMETHODIMP CDecoderFilter::GetSaturation(float* v) {
    return GetField(adjustLock_, adjust_.saturation, v);
}

// Read only when output types are built, so this affects connections made afterwards.
STDMETHODIMP CDecoderFilter::SetInterlaceFlags(int enable) {
    CAutoLock lock(&lock_);
    interlaceFlags_ = enable != 0;
    return S_OK;
}
STDMETHODIMP CDecoderFilter::GetInterlaceFlags(int* enabled) {
    CheckPointer(enabled, E_POINTER);
    CAutoLock lock(&lock_);
    *enabled = interlaceFlags_ ? 1 : 0;
    return S_OK;
}
STDMETHODIMP CDecoderFilter::SetErrorConcealment(int enable) {
    CAutoLock lock(&lock_);
    concealErrors_ = enable != 0;
    return S_OK;
}
STDMETHODIMP CDecoderFilter::GetErrorConcealment(int* enabled) {
    CheckPointer(enabled, E_POINTER);
    CAutoLock lock(&lock_);
    *enabled = concealErrors_ ? 1 : 0;
    return S_OK;
}
STDMETHODIMP CDecoderFilter::SetMultithreading(int enable) {
    CAutoLock lock(&lock_);
    multithreading_ = enable != 0;
    return S_OK;
}
STDMETHODIMP CDecoderFilter::GetMultithreading(int* enabled) {
    CheckPointer(enabled, E_POINTER);
    CAutoLock lock(&lock_);
    *enabled = multithreading_ ? 1 : 0;
    return S_OK;
}
// Zero turns off dropping late pictures; negative values are refused.
STDMETHODIMP CDecoderFilter::SetLateTolerance(LONGLONG tolerance) {
    if (tolerance < 0) {
        return E_INVALIDARG;
    }
    lateTolerance_ = tolerance;
    return S_OK;
}
// Counts every picture handed to the output pin since the filter was created.
STDMETHODIMP CDecoderFilter::GetPicturesDelivered(LONGLONG* count) {
    CheckPointer(count, E_POINTER);
    *count = delivered_.load();
    return S_OK;
}

} // namespace dsfilters
