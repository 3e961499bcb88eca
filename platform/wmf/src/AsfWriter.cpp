// The ASF writer filter: an audio and a video input, a file name and a profile; while it runs
// it encodes what arrives into the file with the profile's streams.
#include "Encoder.h"
#include "Objects.h"

#include "dshow/base/filter.h"
#include "dshow/builtin.h"
#include "dshow/control.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numeric>

namespace wmf::detail {

// Called once, when the library loads, from RegisterAtLoad below.
void RegisterMultiLanguage();

namespace {

// Declared ahead so the input pin can keep a pointer back to its filter and call Write,
// EndOfInput, ResetEnds and ProfileStream.
class CAsfWriter;

// One input: uncompressed audio (16-bit PCM) or video (packed 4:2:2) of any size.
class CAsfInputPin : public CBaseInputPin {
public:
    // The pin shares the filter's lock as its state lock; `video` fixes which kind of type
    // CheckMediaType and GetMediaType deal with.
    CAsfInputPin(CAsfWriter* writer, CCritSec* lock, HRESULT* phr, LPCWSTR name, bool video);

    // Video needs YUY2 with a VIDEOINFOHEADER, an even width of 1 to 4096 and a height of 1 to
    // 4096 in either orientation, since YUY2 packs pixels in pairs. Audio needs 16-bit PCM, one or
    // two channels, 8000 to 192000 Hz.
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    // The uncompressed type the input prefers: the profile's picture size or sound format,
    // before any profile 720 x 576 and 48 kHz stereo. Others of the kind are taken too.
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    // Samples are written one at a time under the receive lock. Any result from the base class
    // other than S_OK, such as a flushing or stopped pin, is returned without writing.
    STDMETHODIMP Receive(IMediaSample* pSample) override;
    // The streaming check runs under the receive lock, but the end is counted after that lock is
    // released.
    STDMETHODIMP EndOfStream() override;
    // Each activation clears the filter's end count, so a new run counts the ends of its inputs
    // from zero.
    HRESULT Active() override;

    bool IsVideo() const { return video_; }
    // OpenFile and CloseFile take both inputs' receive locks to hand the file over while no sample
    // is being written.
    CCritSec* ReceiveLock() { return &receiveLock_; }

private:
    CAsfWriter* writer_;
    const bool video_;
    CCritSec receiveLock_; // one sample at a time; the file is set and taken under it
};

class CAsfWriter : public CBaseFilter,
                   public IFileSinkFilter,
                   public IConfigAsfWriter,
                   public IAMFilterMiscFlags {
public:
    // The class factory entry; constructor failures of the base filter and the pins come back
    // through phr.
    static CUnknown* CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
        auto* writer = new CAsfWriter(outer, phr);
        return writer;
    }

    // Finishes any file still open before releasing the filter's profile.
    ~CAsfWriter() override {
        CloseFile();
        if (profile_ != nullptr) {
            profile_->Release();
        }
    }

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        // The three extra interfaces are answered here; all other requests go to the base filter.
        if (riid == IID_IFileSinkFilter) {
            return GetInterface(static_cast<IFileSinkFilter*>(this), ppv);
        }
        if (riid == IID_IConfigAsfWriter) {
            return GetInterface(static_cast<IConfigAsfWriter*>(this), ppv);
        }
        if (riid == IID_IAMFilterMiscFlags) {
            return GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
        }
        return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
    }

    // Pin 0 is the audio input and pin 1 the video input; any other index gives null.
    int GetPinCount() override { return 2; }
    CBasePin* GetPin(int n) override {
        return n == 0 ? audio_.get() : n == 1 ? static_cast<CBasePin*>(video_.get()) : nullptr;
    }

    // The file opens when the filter leaves the stopped state, so that a file that cannot be
    // written fails the start of the graph with its error.
    STDMETHODIMP Pause() override {
        // The filter lock is held across OpenFile and the base Pause, so the state cannot change
        // in between; if OpenFile fails, the filter stays stopped.
        CAutoLock lock(&lock_);
        if (m_State == State_Stopped) {
            HRESULT hr = OpenFile();
            if (FAILED(hr)) {
                return hr;
            }
        }
        return CBaseFilter::Pause();
    }

    // Stopping drains the encoders and finishes the file.
    STDMETHODIMP Stop() override {
        CAutoLock lock(&lock_);
        // The base Stop runs first, deactivating the pins, and only then is the file drained and
        // closed; the base class's result is what is returned.
        HRESULT hr = CBaseFilter::Stop();
        CloseFile();
        return hr;
    }

    // IFileSinkFilter
    STDMETHODIMP SetFileName(LPCOLESTR pszFileName, const AM_MEDIA_TYPE*) override {
        // An empty name is refused. The media type argument is ignored. The name changes only
        // while stopped, so an open file keeps the path it was opened with.
        CheckPointer(pszFileName, E_POINTER);
        if (pszFileName[0] == L'\0') {
            return E_INVALIDARG;
        }
        CAutoLock lock(&lock_);
        if (m_State != State_Stopped) {
            return VFW_E_NOT_STOPPED;
        }
        fileName_ = pszFileName;
        return S_OK;
    }
    // The caller owns the returned copy and frees it with CoTaskMemFree. pmt is only cleared, and
    // E_FAIL means no name has been set.
    STDMETHODIMP GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override {
        CheckPointer(ppszFileName, E_POINTER);
        CAutoLock lock(&lock_);
        *ppszFileName = nullptr;
        if (pmt != nullptr) {
            *pmt = AM_MEDIA_TYPE{};
        }
        if (fileName_.empty()) {
            return E_FAIL;
        }
        // Counts the terminator too: a 5-character name takes 6 WCHARs.
        const std::size_t bytes = (fileName_.size() + 1) * sizeof(WCHAR);
        auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
        if (copy == nullptr) {
            return E_OUTOFMEMORY;
        }
        std::copy(fileName_.c_str(), fileName_.c_str() + fileName_.size() + 1, copy);
        *ppszFileName = copy;
        return S_OK;
    }

    // IConfigAsfWriter
    STDMETHODIMP ConfigureFilterUsingProfileId(DWORD) override { return E_NOTIMPL; }
    // Profile ids and GUIDs are not supported; the output is cleared before E_NOTIMPL is returned.
    STDMETHODIMP GetCurrentProfileId(DWORD* pdwProfileId) override {
        CheckPointer(pdwProfileId, E_POINTER);
        *pdwProfileId = 0;
        return E_NOTIMPL;
    }
    STDMETHODIMP ConfigureFilterUsingProfileGuid(REFGUID) override { return E_NOTIMPL; }
    STDMETHODIMP GetCurrentProfileGuid(GUID* pProfileGuid) override {
        CheckPointer(pProfileGuid, E_POINTER);
        *pProfileGuid = GUID_NULL;
        return E_NOTIMPL;
    }
    STDMETHODIMP ConfigureFilterUsingProfile(IWMProfile* pProfile) override {
        CheckPointer(pProfile, E_POINTER);
        // An object that AsProfile cannot turn into a Profile is rejected with E_INVALIDARG.
        Profile* profile = AsProfile(pProfile);
        if (profile == nullptr) {
            return E_INVALIDARG;
        }
        // Any stream that is not video counts as audio. A profile passes with one audio stream,
        // one video stream, or one of each; for example, two audio streams or no streams at all
        // give E_INVALIDARG.
        int audio = 0;
        int video = 0;
        for (const StreamConfig* s : profile->streams()) {
            (s->type == WMMEDIATYPE_Video ? video : audio)++;
        }
        if (audio + video == 0 || audio > 1 || video > 1) {
            return E_INVALIDARG;
        }
        // The profile is checked before the lock is taken; only the swap needs the filter stopped.
        CAutoLock lock(&lock_);
        if (m_State != State_Stopped) {
            return NS_E_INVALID_REQUEST;
        }
        // The filter keeps its own Clone and releases the one it held before.
        Profile* copy = profile->Clone();
        if (profile_ != nullptr) {
            profile_->Release();
        }
        profile_ = copy;
        return S_OK;
    }
    STDMETHODIMP GetCurrentProfile(IWMProfile** ppProfile) override {
        CheckPointer(ppProfile, E_POINTER);
        CAutoLock lock(&lock_);
        *ppProfile = profile_ != nullptr ? profile_->Clone() : nullptr;
        return S_OK;
    }
    STDMETHODIMP SetIndexMode(BOOL bIndexFile) override {
        CAutoLock lock(&lock_);
        indexFile_ = bIndexFile;
        return S_OK;
    }
    STDMETHODIMP GetIndexMode(BOOL* pbIndexFile) override {
        CheckPointer(pbIndexFile, E_POINTER);
        CAutoLock lock(&lock_);
        *pbIndexFile = indexFile_;
        return S_OK;
    }

    // IAMFilterMiscFlags: the end of its inputs completes a graph.
    STDMETHODIMP_(ULONG) GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

    // The profile's stream of the kind, or null; the filter lock held.
    const StreamConfig* ProfileStream(bool video) const {
        // Returns the first stream of the kind. As in ConfigureFilterUsingProfile, every stream
        // that is not video is treated as audio.
        if (profile_ == nullptr) {
            return nullptr;
        }
        for (const StreamConfig* s : profile_->streams()) {
            if ((s->type == WMMEDIATYPE_Video) == video) {
                return s;
            }
        }
        return nullptr;
    }
    CCritSec* StateLock() { return &lock_; }

    // Called by an input with its receive lock held.
    HRESULT Write(CAsfInputPin* pin, IMediaSample* sample) {
        // The pointer is read under the calling pin's receive lock; OpenFile and CloseFile change
        // it only while holding both receive locks.
        AsfFile* file = pin->IsVideo() ? videoFile_ : audioFile_;
        if (file == nullptr) {
            return S_OK; // the profile has no stream of this kind
        }
        BYTE* data = nullptr;
        REFERENCE_TIME start = 0;
        REFERENCE_TIME stop = 0;
        if (FAILED(sample->GetPointer(&data)) || data == nullptr) {
            return E_POINTER;
        }
        // A sample without time stamps continues from where the previous sample of its kind was
        // predicted to end.
        if (FAILED(sample->GetTime(&start, &stop))) {
            start = pin->IsVideo() ? nextVideoTime_ : nextAudioTime_;
        }
        const auto size =
            static_cast<std::size_t>(std::max<LONG>(0, sample->GetActualDataLength()));
        if (pin->IsVideo()) {
            // The next video time is one frame later: with the default 400000 units that is 40 ms.
            nextVideoTime_ = start + frameTime_;
        } else if (audioBytesPerSecond_ > 0) {
            // The next audio time comes from the byte count. For example, 19200 bytes at 48 kHz
            // stereo (192000 bytes per second) last 19200 * 10000000 / 192000 = 1000000 units, or
            // 100 ms.
            nextAudioTime_ =
                start + static_cast<REFERENCE_TIME>(size) * UNITS / audioBytesPerSecond_;
        }
        bool ok = pin->IsVideo() ? file->WriteVideo(data, size, start)
                                 : file->WriteAudio(data, size, start);
        if (ok) {
            return S_OK;
        }
        // The failure is the first one the file recorded, so every later failed write reports the
        // same error. A Win32 code from a file error takes precedence over the text.
        Failure failure = file->LastFailure();
        if (failure.win32 != 0) {
            return HRESULT_FROM_WIN32(failure.win32);
        }
        // A picture shorter than its type says is skipped; an encoder failure stops the stream.
        return failure.text.empty() ? S_OK : E_FAIL;
    }

    void EndOfInput() {
        // Only connected inputs are awaited: with just audio connected, one end of stream
        // completes the graph.
        int connected = 0;
        for (int i = 0; i < 2; ++i) {
            connected += GetPin(i)->IsConnected() ? 1 : 0;
        }
        // The atomic counter lets both inputs' streaming threads end at once; a repeated end goes
        // past the count and raises no second EC_COMPLETE.
        if (++ended_ == connected && m_State != State_Stopped) {
            NotifyEvent(EC_COMPLETE, S_OK, 0);
        }
    }
    // Called from each input's Active at the start of a run.
    void ResetEnds() { ended_ = 0; }

private:
    // The pins are named as in the registration table below and take the filter lock as their
    // state lock.
    CAsfWriter(LPUNKNOWN outer, HRESULT* phr)
        : CBaseFilter("WM ASF Writer", outer, &lock_, CLSID_WMAsfWriter, phr) {
        audio_ = std::make_unique<CAsfInputPin>(this, &lock_, phr, L"Audio Input 01", false);
        video_ = std::make_unique<CAsfInputPin>(this, &lock_, phr, L"Video Input 01", true);
    }

    // Opens the file with the profile's streams for the connected inputs; the filter lock held.
    HRESULT OpenFile() {
        // Both a file name and a profile are needed. Profile streams whose input is not connected
        // are left out of the file.
        if (fileName_.empty() || profile_ == nullptr) {
            return NS_E_INVALID_REQUEST;
        }
        VideoSettings video;
        AudioSettings audio;
        bool haveVideo = false;
        bool haveAudio = false;
        for (const StreamConfig* s : profile_->streams()) {
            const CMediaType& mt = s->mediaType;
            if (s->type == WMMEDIATYPE_Video && video_->IsConnected()) {
                // Only a VIDEOINFOHEADER format is understood; anything shorter or of another
                // format type fails the start.
                if (mt.formattype != FORMAT_VideoInfo || mt.cbFormat < sizeof(VIDEOINFOHEADER)) {
                    return E_INVALIDARG;
                }
                VIDEOINFOHEADER vih;
                std::memcpy(&vih, mt.pbFormat, sizeof vih);
                video.width = vih.bmiHeader.biWidth;
                // A negative height marks a top-down picture; the encoder needs only its size.
                video.height = std::abs(vih.bmiHeader.biHeight);
                // When the format gives no bit rate, the stream's own bitrate is used.
                video.bitRate = static_cast<int>(vih.dwBitRate != 0 ? vih.dwBitRate : s->bitrate);
                // When the frame duration is 0 or less, 400000 units is used, that is 25 frames a
                // second.
                const LONGLONG frame = vih.AvgTimePerFrame > 0 ? vih.AvgTimePerFrame : 400000;
                FrameRate(frame, &video.frameNum, &video.frameDen);
                // Key-frame spacing in 100 ns units becomes a count of frames: 80000000 / 400000 =
                // 200. Zero lets the encoder use its default.
                video.keyFrameInterval =
                    s->maxKeyFrameSpacing > 0 ? static_cast<int>(s->maxKeyFrameSpacing / frame) : 0;
                video.vbr = s->properties.Number(g_wszVBREnabled, FALSE) != 0;
                video.vbrQuality = static_cast<int>(s->properties.Number(g_wszVBRQuality, 0));
                frameTime_ = frame;
                haveVideo = video.width > 0 && video.height > 0;
                if (!haveVideo) {
                    return E_INVALIDARG;
                }
            } else if (s->type == WMMEDIATYPE_Audio && audio_->IsConnected()) {
                if (mt.formattype != FORMAT_WaveFormatEx || mt.cbFormat < sizeof(WAVEFORMATEX)) {
                    return E_INVALIDARG;
                }
                WAVEFORMATEX wf;
                std::memcpy(&wf, mt.pbFormat, sizeof wf);
                audio.rate = static_cast<int>(wf.nSamplesPerSec);
                audio.channels = wf.nChannels;
                // Bytes per second become bits per second: 16000 becomes 128000.
                audio.bitRate = static_cast<int>(wf.nAvgBytesPerSec * 8);
                haveAudio = true;
            }
        }
        // No profile stream matched a connected input.
        if (!haveVideo && !haveAudio) {
            return VFW_E_NOT_CONNECTED;
        }
        // The wide name becomes UTF-8 with forward slashes for the POSIX open in AsfFile::Open.
        std::string path = com::ToUtf8(fileName_);
        std::replace(path.begin(), path.end(), '\\', '/');
        Failure failure;
        std::unique_ptr<AsfFile> file = AsfFile::Open(path, haveVideo ? &video : nullptr,
                                                      haveAudio ? &audio : nullptr, &failure);
        if (!file) {
            return failure.win32 != 0 ? HRESULT_FROM_WIN32(failure.win32) : E_FAIL;
        }
        // The encoder works at the profile's picture size; the input gets the size of the
        // connected type, and the file scales one to the other.
        if (haveVideo) {
            const auto* vih =
                reinterpret_cast<const VIDEOINFOHEADER*>(video_->CurrentMediaType().Format());
            if (!file->SetVideoInput(vih->bmiHeader.biWidth, std::abs(vih->bmiHeader.biHeight))) {
                return E_FAIL;
            }
        }
        if (haveAudio) {
            WAVEFORMATEX wf;
            std::memcpy(&wf, audio_->CurrentMediaType().Format(), sizeof wf);
            if (!file->SetAudioInput(static_cast<int>(wf.nSamplesPerSec), wf.nChannels)) {
                return E_FAIL;
            }
            // 16-bit samples take 2 bytes per channel: 48000 * 2 * 2 = 192000.
            audioBytesPerSecond_ = static_cast<LONGLONG>(wf.nSamplesPerSec) * wf.nChannels * 2;
        }
        // The receive locks are taken only once the file is fully set up, so Write never sees a
        // half-configured file. The order, audio then video, matches CloseFile.
        CAutoLock audioLock(audio_->ReceiveLock());
        CAutoLock videoLock(video_->ReceiveLock());
        file_ = std::move(file);
        videoFile_ = haveVideo ? file_.get() : nullptr;
        audioFile_ = haveAudio ? file_.get() : nullptr;
        // The predicted times and the end count start again for the new file.
        nextVideoTime_ = 0;
        nextAudioTime_ = 0;
        ended_ = 0;
        return S_OK;
    }

    // Takes the file from the inputs (waiting for a sample being written) and finishes it.
    void CloseFile() {
        // The file is moved out under both receive locks, and Finish then runs after they are
        // released, so a sample arriving meanwhile finds no file and is dropped with S_OK. Without
        // an open file, nothing happens.
        std::unique_ptr<AsfFile> file;
        {
            CAutoLock audioLock(audio_->ReceiveLock());
            CAutoLock videoLock(video_->ReceiveLock());
            file = std::move(file_);
            videoFile_ = nullptr;
            audioFile_ = nullptr;
        }
        if (file) {
            file->Finish();
        }
    }

    // The encoder's frame duration as seconds num / den: whole rates exactly, the 1001-based
    // ones of 525-line video as such.
    static void FrameRate(LONGLONG timePerFrame, int* num, int* den) {
        // Reduces by the GCD: 400000 / 10000000 becomes 1/25. For 333667, the GCD is 1 and
        // 10000000 exceeds 65535, so it goes on to the 1001-based test.
        const long long g = std::gcd(static_cast<long long>(timePerFrame), UNITS);
        if (UNITS / g <= 65535) {
            *num = static_cast<int>(timePerFrame / g);
            *den = static_cast<int>(UNITS / g);
            return;
        }
        // For 333667: 10000000 * 1001 / 333667 is about 29999.97, which rounds to 30000; 10000000
        // * 1001 / 30000 is about 333666.67, within 1 unit of 333667, so the result is 1001/30000.
        const double fps1001 = static_cast<double>(UNITS) * 1001.0 / timePerFrame;
        const auto rounded = static_cast<int>(std::lround(fps1001));
        if (std::abs(static_cast<double>(UNITS) * 1001.0 / rounded - timePerFrame) <= 1.0) {
            *num = 1001;
            *den = rounded;
            return;
        }
        *num = 1;
        *den =
            std::max(1, static_cast<int>(std::lround(static_cast<double>(UNITS) / timePerFrame)));
    }

    // The filter lock, which the pins share as their state lock. When both are held, it is taken
    // before the receive locks.
    CCritSec lock_;
    std::unique_ptr<CAsfInputPin> audio_;
    std::unique_ptr<CAsfInputPin> video_;
    std::wstring fileName_;
    // A reference the filter owns, set only by ConfigureFilterUsingProfile and released in the
    // destructor.
    Profile* profile_ = nullptr;
    BOOL indexFile_ = TRUE;
    std::unique_ptr<AsfFile> file_;
    AsfFile* videoFile_ = nullptr; // read under the video input's receive lock
    AsfFile* audioFile_ = nullptr; // read under the audio input's receive lock
    // Set by OpenFile from the profile's frame duration; used to predict the next video time.
    LONGLONG frameTime_ = 400000;
    // Stays 0 until audio is opened, and while it is 0 no audio time is predicted.
    LONGLONG audioBytesPerSecond_ = 0;
    // Written only by Write under the matching pin's receive lock, and reset by OpenFile under
    // both.
    REFERENCE_TIME nextVideoTime_ = 0;
    REFERENCE_TIME nextAudioTime_ = 0;
    // The number of ends of stream in the current run, shared by both inputs' threads.
    std::atomic<int> ended_{0};
};

CAsfInputPin::CAsfInputPin(CAsfWriter* writer, CCritSec* lock, HRESULT* phr, LPCWSTR name,
                           bool video)
    : CBaseInputPin("ASF writer input", writer, lock, phr, name), writer_(writer), video_(video) {}

// The format block is copied into a local header before its fields are read.
HRESULT CAsfInputPin::CheckMediaType(const CMediaType* pmt) {
    CheckPointer(pmt, E_POINTER);
    if (video_) {
        if (pmt->majortype != MEDIATYPE_Video || pmt->subtype != MEDIASUBTYPE_YUY2 ||
            pmt->formattype != FORMAT_VideoInfo || pmt->cbFormat < sizeof(VIDEOINFOHEADER) ||
            pmt->pbFormat == nullptr) {
            return VFW_E_TYPE_NOT_ACCEPTED;
        }
        VIDEOINFOHEADER vih;
        std::memcpy(&vih, pmt->pbFormat, sizeof vih);
        const LONG height = std::abs(vih.bmiHeader.biHeight);
        if (vih.bmiHeader.biWidth <= 0 || vih.bmiHeader.biWidth > 4096 || height == 0 ||
            height > 4096 || vih.bmiHeader.biWidth % 2 != 0) {
            return VFW_E_TYPE_NOT_ACCEPTED;
        }
        return S_OK;
    }
    // Audio needs only the first 16 bytes of the format; wf starts zeroed, so cbSize reads as 0.
    if (pmt->majortype != MEDIATYPE_Audio || pmt->subtype != MEDIASUBTYPE_PCM ||
        pmt->formattype != FORMAT_WaveFormatEx || pmt->cbFormat < 16 || pmt->pbFormat == nullptr) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    WAVEFORMATEX wf{};
    std::memcpy(&wf, pmt->pbFormat, 16);
    if (wf.wFormatTag != WAVE_FORMAT_PCM || wf.wBitsPerSample != 16 || wf.nChannels < 1 ||
        wf.nChannels > 2 || wf.nSamplesPerSec < 8000 || wf.nSamplesPerSec > 192000) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    return S_OK;
}

// Only position 0 exists. The filter lock is taken so the profile cannot change while it is read.
HRESULT CAsfInputPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
    CheckPointer(pMediaType, E_POINTER);
    if (iPosition < 0) {
        return E_INVALIDARG;
    }
    if (iPosition > 0) {
        return VFW_S_NO_MORE_ITEMS;
    }
    CAutoLock lock(writer_->StateLock());
    const StreamConfig* stream = writer_->ProfileStream(video_);
    if (video_) {
        LONG width = 720;
        LONG height = 576;
        REFERENCE_TIME frame = 400000;
        // Without a usable profile stream, 720 x 576 at 25 frames a second is offered.
        if (stream != nullptr && stream->mediaType.formattype == FORMAT_VideoInfo &&
            stream->mediaType.cbFormat >= sizeof(VIDEOINFOHEADER)) {
            VIDEOINFOHEADER vih;
            std::memcpy(&vih, stream->mediaType.pbFormat, sizeof vih);
            width = vih.bmiHeader.biWidth;
            height = std::abs(vih.bmiHeader.biHeight);
            frame = vih.AvgTimePerFrame;
        }
        auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(
            pMediaType->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
        if (vih == nullptr) {
            return E_OUTOFMEMORY;
        }
        *vih = VIDEOINFOHEADER{};
        vih->AvgTimePerFrame = frame;
        vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        vih->bmiHeader.biWidth = width;
        vih->bmiHeader.biHeight = height;
        vih->bmiHeader.biPlanes = 1;
        vih->bmiHeader.biBitCount = 16;
        vih->bmiHeader.biCompression = MAKEFOURCC('Y', 'U', 'Y', '2');
        // For 720 x 576 at 16 bits this is 720 * 576 * 2 = 829440 bytes.
        vih->bmiHeader.biSizeImage = GetBitmapSize(&vih->bmiHeader);
        pMediaType->SetType(&MEDIATYPE_Video);
        pMediaType->SetSubtype(&MEDIASUBTYPE_YUY2);
        pMediaType->SetFormatType(&FORMAT_VideoInfo);
        pMediaType->SetSampleSize(vih->bmiHeader.biSizeImage);
        return S_OK;
    }
    WORD channels = 2;
    DWORD rate = 48000;
    // Without a usable profile stream, 48 kHz stereo is offered.
    if (stream != nullptr && stream->mediaType.formattype == FORMAT_WaveFormatEx &&
        stream->mediaType.cbFormat >= sizeof(WAVEFORMATEX)) {
        WAVEFORMATEX wf;
        std::memcpy(&wf, stream->mediaType.pbFormat, sizeof wf);
        channels = wf.nChannels;
        rate = wf.nSamplesPerSec;
    }
    auto* wf = reinterpret_cast<WAVEFORMATEX*>(pMediaType->AllocFormatBuffer(sizeof(WAVEFORMATEX)));
    if (wf == nullptr) {
        return E_OUTOFMEMORY;
    }
    *wf = WAVEFORMATEX{WAVE_FORMAT_PCM,
                       channels,
                       rate,
                       rate * channels * 2u,
                       static_cast<WORD>(channels * 2),
                       16,
                       0};
    pMediaType->SetType(&MEDIATYPE_Audio);
    pMediaType->SetSubtype(&MEDIASUBTYPE_PCM);
    pMediaType->SetFormatType(&FORMAT_WaveFormatEx);
    // The sample size is one block of one sample per channel.
    pMediaType->SetSampleSize(wf->nBlockAlign);
    return S_OK;
}

HRESULT CAsfInputPin::Receive(IMediaSample* pSample) {
    CheckPointer(pSample, E_POINTER);
    CAutoLock lock(&receiveLock_);
    HRESULT hr = CBaseInputPin::Receive(pSample);
    if (hr != S_OK) {
        return hr;
    }
    return writer_->Write(this, pSample);
}

HRESULT CAsfInputPin::EndOfStream() {
    {
        CAutoLock lock(&receiveLock_);
        // When the pin is not streaming, the end is refused and not counted.
        HRESULT hr = CheckStreaming();
        if (hr != S_OK) {
            return hr;
        }
    }
    writer_->EndOfInput();
    return S_OK;
}

HRESULT CAsfInputPin::Active() {
    writer_->ResetEnds();
    return CBaseInputPin::Active();
}

// Creates the writer through the DirectShow base classes' helper, with outer for aggregation.
HRESULT CreateWriter(IUnknown* outer, REFIID riid, void** ppv) {
    return DShowCreateInstance(&CAsfWriter::CreateInstance, outer, riid, ppv);
}

// Registration data. MERIT_DO_NOT_USE keeps automatic graph building from choosing this filter.
const REGPINTYPES kAudioIn[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}};
const REGPINTYPES kVideoIn[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_YUY2}};
const AMOVIESETUP_PIN kWriterPins[] = {
    {L"Audio Input 01", TRUE, FALSE, FALSE, FALSE, nullptr, nullptr, 1, kAudioIn},
    {L"Video Input 01", TRUE, FALSE, FALSE, FALSE, nullptr, nullptr, 1, kVideoIn},
};
const AMOVIESETUP_FILTER kWriterSetup = {&CLSID_WMAsfWriter, L"WM ASF Writer", MERIT_DO_NOT_USE, 2,
                                         kWriterPins};

// Loading the library makes the writer and the multi-language object classes of the process.
struct RegisterAtLoad {
    // Runs when the library is loaded, registering the writer as a built-in filter with its
    // factory and setup data.
    RegisterAtLoad() {
        DShowRegisterBuiltinFilter(CLSID_WMAsfWriter, &CreateWriter, &kWriterSetup);
        RegisterMultiLanguage();
    }
};
// Exists only for its constructor's effect.
[[maybe_unused]] const RegisterAtLoad registerAtLoad;

} // namespace
} // namespace wmf::detail
