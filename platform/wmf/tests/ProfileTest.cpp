// The profile manager's codec tables and enumeration settings, profiles with their streams and
// saved form, and the multi-language object.
#include "wmf/wmsdk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Takes ownership of the reference an API returns through &ref, and releases it when the test
// scope ends.
template <typename T> struct Ref {
    T* p = nullptr;
    ~Ref() {
        if (p != nullptr) {
            p->Release();
        }
    }
    // Returns the inner pointer's address, so out-parameters fill p directly. Any pointer p
    // already held is overwritten without a Release.
    T** operator&() { return &p; }
    T* operator->() const { return p; }
    operator T*() const { return p; }
};

class WmfProfile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(WMCreateProfileManager(&manager), S_OK);
        // Codec tables are reached through the manager object itself via QueryInterface.
        ASSERT_EQ(manager->QueryInterface(IID_IWMCodecInfo3, reinterpret_cast<void**>(&codecs)),
                  S_OK);
    }

    // The media type of a codec format, with its format block.
    std::vector<BYTE> FormatType(const GUID& major, DWORD codec, DWORD format) {
        // The codec, format and size calls inside use EXPECT, so a failure is reported and an
        // empty vector is returned, letting callers ASSERT on emptiness.
        Ref<IWMStreamConfig> config;
        EXPECT_EQ(codecs->GetCodecFormat(major, codec, format, &config), S_OK);
        if (config.p == nullptr) {
            return {};
        }
        Ref<IWMMediaProps> props;
        EXPECT_EQ(config->QueryInterface(IID_IWMMediaProps, reinterpret_cast<void**>(&props)),
                  S_OK);
        DWORD size = 0;
        // First call with a null type only reports the size: the structure plus the format block.
        EXPECT_EQ(props->GetMediaType(nullptr, &size), S_OK);
        std::vector<BYTE> bytes(size);
        // pbFormat now points into this vector. Returning by move keeps the heap buffer, so the
        // pointer stays valid for the caller.
        EXPECT_EQ(props->GetMediaType(reinterpret_cast<WM_MEDIA_TYPE*>(bytes.data()), &size), S_OK);
        return bytes;
    }

    Ref<IWMProfileManager> manager;
    Ref<IWMCodecInfo3> codecs;
};

TEST_F(WmfProfile, CodecTableHasTheRowsTheRecorderAsksFor) {
    DWORD count = 0;
    ASSERT_EQ(codecs->GetCodecInfoCount(WMMEDIATYPE_Video, &count), S_OK);
    // Minimum counts only, so adding codecs to the tables does not break the test.
    EXPECT_GE(count, 5u);
    ASSERT_EQ(codecs->GetCodecInfoCount(WMMEDIATYPE_Audio, &count), S_OK);
    EXPECT_GE(count, 3u);

    struct Row {
        DWORD codec;
        DWORD format;
    };
    // Two audio codec/format pairs that are both expected to give 48 kHz stereo in the format
    // checked below.
    for (Row row : {Row{0, 18}, Row{2, 21}}) {
        SCOPED_TRACE(row.codec);
        std::vector<BYTE> bytes = FormatType(WMMEDIATYPE_Audio, row.codec, row.format);
        ASSERT_FALSE(bytes.empty());
        const auto* mt = reinterpret_cast<const WM_MEDIA_TYPE*>(bytes.data());
        EXPECT_EQ(mt->subtype, WMMEDIASUBTYPE_WMAudioV8);
        ASSERT_EQ(mt->formattype, WMFORMAT_WaveFormatEx);
        WAVEFORMATEX wf;
        std::memcpy(&wf, mt->pbFormat, sizeof wf);
        EXPECT_EQ(wf.wFormatTag, WAVE_FORMAT_WMAUDIO2);
        EXPECT_EQ(wf.nSamplesPerSec, 48000u);
        EXPECT_EQ(wf.nChannels, 2);
        EXPECT_GT(wf.nBlockAlign, 0);
        // The format block is exactly the header plus its cbSize extra bytes, with nothing after
        // them.
        EXPECT_EQ(mt->cbFormat, sizeof(WAVEFORMATEX) + wf.cbSize);
    }

    std::vector<BYTE> video = FormatType(WMMEDIATYPE_Video, 4, 0);
    ASSERT_FALSE(video.empty());
    const auto* mt = reinterpret_cast<const WM_MEDIA_TYPE*>(video.data());
    EXPECT_EQ(mt->subtype, WMMEDIASUBTYPE_WMV2);
    ASSERT_EQ(mt->formattype, WMFORMAT_VideoInfo);
    VIDEOINFOHEADER vih;
    // The format block is copied into a local structure rather than read in place.
    std::memcpy(&vih, mt->pbFormat, sizeof vih);
    EXPECT_EQ(vih.bmiHeader.biCompression, MAKEFOURCC('W', 'M', 'V', '2'));

    Ref<IWMStreamConfig> none;
    // count now holds the audio codec count from the second query. Out-of-range codec and format
    // indices must all fail.
    EXPECT_TRUE(FAILED(codecs->GetCodecFormat(WMMEDIATYPE_Video, count + 10, 0, &none)));
    EXPECT_TRUE(FAILED(codecs->GetCodecFormat(WMMEDIATYPE_Video, 4, 1, &none)));
    EXPECT_TRUE(FAILED(codecs->GetCodecFormat(WMMEDIATYPE_Audio, 0, 1000, &none)));
    // Failed lookups leave the out pointer null.
    EXPECT_EQ(none.p, nullptr);
}

// Every format the tables offer is one the encoder takes.
TEST_F(WmfProfile, EveryAudioFormatIsReal) {
    DWORD codecCount = 0;
    ASSERT_EQ(codecs->GetCodecInfoCount(WMMEDIATYPE_Audio, &codecCount), S_OK);
    // Walks every codec and every format index the counts report, so a count that overstates its
    // table fails here.
    for (DWORD c = 0; c < codecCount; ++c) {
        DWORD formats = 0;
        ASSERT_EQ(codecs->GetCodecFormatCount(WMMEDIATYPE_Audio, c, &formats), S_OK);
        for (DWORD f = 0; f < formats; ++f) {
            Ref<IWMStreamConfig> config;
            EXPECT_EQ(codecs->GetCodecFormat(WMMEDIATYPE_Audio, c, f, &config), S_OK)
                << c << "/" << f;
        }
    }
}

TEST_F(WmfProfile, VbrSettingsExistOnVideoCodecsOnly) {
    BOOL on = TRUE;
    DWORD passes = 1;
    const auto* value = reinterpret_cast<const BYTE*>(&on);
    // VBR and pass settings are refused on audio codecs whatever value is passed.
    EXPECT_EQ(codecs->SetCodecEnumerationSetting(WMMEDIATYPE_Audio, 2, g_wszVBREnabled,
                                                 WMT_TYPE_BOOL, value, sizeof on),
              NS_E_UNSUPPORTED_PROPERTY);
    on = FALSE;
    EXPECT_EQ(codecs->SetCodecEnumerationSetting(WMMEDIATYPE_Audio, 0, g_wszVBREnabled,
                                                 WMT_TYPE_BOOL, value, sizeof on),
              NS_E_UNSUPPORTED_PROPERTY);
    EXPECT_EQ(codecs->SetCodecEnumerationSetting(WMMEDIATYPE_Audio, 0, g_wszNumPasses,
                                                 WMT_TYPE_DWORD,
                                                 reinterpret_cast<const BYTE*>(&passes), 4),
              NS_E_UNSUPPORTED_PROPERTY);

    // On video the setting reaches the formats enumerated after it.
    on = TRUE;
    // On a video codec the setting succeeds and is copied into the property vault of formats
    // fetched afterwards.
    ASSERT_EQ(codecs->SetCodecEnumerationSetting(WMMEDIATYPE_Video, 4, g_wszVBREnabled,
                                                 WMT_TYPE_BOOL, value, sizeof on),
              S_OK);
    Ref<IWMStreamConfig> config;
    ASSERT_EQ(codecs->GetCodecFormat(WMMEDIATYPE_Video, 4, 0, &config), S_OK);
    Ref<IWMPropertyVault> vault;
    ASSERT_EQ(config->QueryInterface(IID_IWMPropertyVault, reinterpret_cast<void**>(&vault)), S_OK);
    WMT_ATTR_DATATYPE type{};
    BOOL read = FALSE;
    // The buffer is exactly the size of the stored BOOL, so the read succeeds without a size
    // error.
    DWORD size = sizeof read;
    ASSERT_EQ(
        vault->GetPropertyByName(g_wszVBREnabled, &type, reinterpret_cast<BYTE*>(&read), &size),
        S_OK);
    EXPECT_EQ(type, WMT_TYPE_BOOL);
    EXPECT_TRUE(read);
    // The size query of a property, as callers ask before setting it.
    size = 0;
    // Size query: a null value pointer returns the stored length, 4 bytes for this DWORD property.
    ASSERT_EQ(vault->GetPropertyByName(g_wszComplexityEx, &type, nullptr, &size), S_OK);
    EXPECT_EQ(size, 4u);
    // An unknown name fails even for a size query.
    EXPECT_EQ(vault->GetPropertyByName(L"_NOSUCH", &type, nullptr, &size),
              NS_E_UNSUPPORTED_PROPERTY);
}

TEST_F(WmfProfile, SaveProfileReportsItsLengthWithTheTerminator) {
    Ref<IWMProfile> profile;
    ASSERT_EQ(manager->CreateEmptyProfile(WMT_VER_9_0, &profile), S_OK);
    WMT_VERSION version{};
    ASSERT_EQ(profile->GetVersion(&version), S_OK);
    // The numeric value GetVersion is expected to report for a profile created as WMT_VER_9_0.
    EXPECT_EQ(version, 0x90000u);
    Ref<IWMProfile> third;
    EXPECT_EQ(profile->QueryInterface(IID_IWMProfile3, reinterpret_cast<void**>(&third)), S_OK);
    // A name outside ASCII still counts one character per character in any encoding.
    ASSERT_EQ(profile->SetName(L"tarnelProfile_3 \u4E2D"), S_OK);
    ASSERT_EQ(profile->SetDescription(L"Streams: 1 audio 1 video  Mutexes: 1"), S_OK);

    Ref<IWMStreamConfig> audio;
    ASSERT_EQ(codecs->GetCodecFormat(WMMEDIATYPE_Audio, 0, 18, &audio), S_OK);
    ASSERT_EQ(audio->SetStreamNumber(1), S_OK);
    wchar_t name[] = L"Audio1";
    ASSERT_EQ(audio->SetStreamName(name), S_OK);
    ASSERT_EQ(profile->AddStream(audio), S_OK);
    // The first AddStream stored a clone with number 1, so adding the same object again is a
    // duplicate.
    EXPECT_EQ(profile->AddStream(audio), NS_E_INVALID_STREAM); // number taken

    DWORD length = 0;
    // Null buffer: the manager reports the length needed, including the terminator.
    ASSERT_EQ(manager->SaveProfile(profile, nullptr, &length), S_OK);
    ASSERT_GT(length, 1u);
    std::vector<WCHAR> text(length);
    // One character short: the call fails and reports the full length back.
    DWORD small = length - 1;
    EXPECT_EQ(manager->SaveProfile(profile, text.data(), &small), ASF_E_BUFFERTOOSMALL);
    EXPECT_EQ(small, length);
    DWORD exact = length;
    ASSERT_EQ(manager->SaveProfile(profile, text.data(), &exact), S_OK);
    EXPECT_EQ(exact, length);
    std::wstring xml(text.data());
    // The reported length is the text plus one terminator.
    EXPECT_EQ(xml.size() + 1, length);
    // Every character outside printable ASCII is escaped, so the saved text is pure ASCII.
    for (wchar_t c : xml) {
        ASSERT_LT(static_cast<unsigned>(c), 0x80u);
    }
    // The CJK character in the name appears as its hex character reference.
    EXPECT_NE(xml.find(L"name=\"tarnelProfile_3 &#x4E2D;\""), std::wstring::npos);
    EXPECT_NE(xml.find(L"streamname=\"Audio1\""), std::wstring::npos);
    EXPECT_NE(xml.find(L"nSamplesPerSec=\"48000\""), std::wstring::npos);
}

TEST_F(WmfProfile, StreamConfigurationsAreCopiedIntoTheProfile) {
    Ref<IWMProfile> profile;
    ASSERT_EQ(manager->CreateEmptyProfile(WMT_VER_9_0, &profile), S_OK);
    Ref<IWMStreamConfig> video;
    ASSERT_EQ(profile->CreateNewStream(WMMEDIATYPE_Video, &video), S_OK);
    ASSERT_EQ(video->SetStreamNumber(2), S_OK);
    ASSERT_EQ(video->SetBitrate(4200000), S_OK);
    ASSERT_EQ(video->SetBufferWindow(5000), S_OK);
    Ref<IWMStreamConfig3> third;
    ASSERT_EQ(video->QueryInterface(IID_IWMStreamConfig3, reinterpret_cast<void**>(&third)), S_OK);
    wchar_t language[] = L"zh-CN";
    ASSERT_EQ(third->SetLanguage(language), S_OK);
    Ref<IWMVideoMediaProps> props;
    ASSERT_EQ(video->QueryInterface(IID_IWMVideoMediaProps, reinterpret_cast<void**>(&props)),
              S_OK);
    ASSERT_EQ(props->SetQuality(30), S_OK);
    ASSERT_EQ(props->SetMaxKeyFrameSpacing(80000000), S_OK);
    ASSERT_EQ(profile->AddStream(video), S_OK);
    // A change after adding stays outside the profile.
    ASSERT_EQ(video->SetBitrate(1), S_OK);

    Ref<IWMStreamConfig> stored;
    // Lookup by stream number returns another clone carrying the values set before AddStream.
    ASSERT_EQ(profile->GetStreamByNumber(2, &stored), S_OK);
    DWORD bitrate = 0;
    ASSERT_EQ(stored->GetBitrate(&bitrate), S_OK);
    EXPECT_EQ(bitrate, 4200000u);
    Ref<IWMStreamConfig3> storedThird;
    ASSERT_EQ(stored->QueryInterface(IID_IWMStreamConfig3, reinterpret_cast<void**>(&storedThird)),
              S_OK);
    WORD length = 0;
    ASSERT_EQ(storedThird->GetLanguage(nullptr, &length), S_OK);
    // "zh-CN" is 5 characters plus the terminator, 6 in all.
    ASSERT_EQ(length, 6);
    // Sized to the reported length so the copy, including its terminator, fits exactly.
    std::wstring read(length, L'\0');
    ASSERT_EQ(storedThird->GetLanguage(read.data(), &length), S_OK);
    EXPECT_STREQ(read.c_str(), L"zh-CN");

    Ref<IWMStreamConfig> audio;
    ASSERT_EQ(profile->CreateNewStream(WMMEDIATYPE_Audio, &audio), S_OK);
    Ref<IWMVideoMediaProps> notVideo;
    // The video properties interface is offered only for video streams.
    EXPECT_EQ(audio->QueryInterface(IID_IWMVideoMediaProps, reinterpret_cast<void**>(&notVideo)),
              E_NOINTERFACE);
    // A new stream has number 0 until SetStreamNumber, and AddStream refuses that.
    EXPECT_EQ(profile->AddStream(audio), NS_E_INVALID_STREAM); // no number yet
}

TEST(WmfMultiLanguage, GivesRfc1766Names) {
    // COM must be initialised before CoCreateInstance. The inner block releases ml before
    // CoUninitialize runs.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    {
        Ref<IMultiLanguage> ml;
        ASSERT_EQ(CoCreateInstance(CLSID_CMultiLanguage, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IMultiLanguage, reinterpret_cast<void**>(&ml)),
                  S_OK);
        struct Case {
            LCID lcid;
            const wchar_t* name;
        };
        // Each LCID must map to exactly the expected RFC 1766 tag. Every returned BSTR is freed
        // with SysFreeString.
        for (Case c : {Case{0x804, L"zh-CN"}, Case{0x409, L"en-US"}, Case{0x404, L"zh-TW"}}) {
            BSTR name = nullptr;
            ASSERT_EQ(ml->GetRfc1766FromLcid(c.lcid, &name), S_OK);
            EXPECT_STREQ(name, c.name);
            SysFreeString(name);
        }
        BSTR name = nullptr;
        // An LCID with no table entry fails with E_FAIL and leaves the output null.
        EXPECT_EQ(ml->GetRfc1766FromLcid(0x7777, &name), E_FAIL);
        EXPECT_EQ(name, nullptr);
        // A null output pointer is refused with E_INVALIDARG, not E_POINTER.
        EXPECT_EQ(ml->GetRfc1766FromLcid(0x804, nullptr), E_INVALIDARG);
    }
    // Balances the CoInitializeEx above, after every interface from this test has been released.
    CoUninitialize();
}

} // namespace
