// The stand-in filters: their class ids, the picture-adjustment interface of the MPEG video
// decoder, and their registration.
#pragma once

#include "dshow/base/filter.h"

// ---- sources ------------------------------------------------------------------------------------
// The system file source is CLSID_AsyncReader, the ASF reader CLSID_WMAsfReader (dshow/uuids.h).
DEFINE_GUID(CLSID_RealMediaSource, 0x765035B3, 0x5944, 0x4A94, 0x80, 0x6B, 0x20, 0xEE, 0x34, 0x15,
            0xF2, 0x6F);
DEFINE_GUID(CLSID_MatroskaSource, 0x8F43B7D9, 0x9D6B, 0x4F48, 0xBE, 0x18, 0x4D, 0x78, 0x7C, 0x79,
            0x5E, 0xEA);
// The synthetic video capture device of the video input category.
DEFINE_GUID(CLSID_SyntheticCapture, 0x04711E8A, 0xC140, 0x45B3, 0x8C, 0x52, 0xC3, 0x54, 0x87, 0x5E,
            0xEB, 0xCC);

// ---- demultiplexers and splitters ------------------------------------------------------------
// Program and transport streams, MPEG-1 system and video streams; never subpicture outputs.
DEFINE_GUID(CLSID_MpegDemultiplexer, 0xB4951392, 0x7D41, 0x4E7A, 0xAA, 0x60, 0xCE, 0xAD, 0x56, 0x15,
            0xE6, 0x72);
// Program and transport streams; subpicture outputs when the host program's "Subpicture
// support" value is set (per executable).
DEFINE_GUID(CLSID_Mpeg2DemultiplexerA, 0x136DCBF5, 0x3874, 0x4B70, 0xAE, 0x3E, 0x15, 0x99, 0x7D,
            0x63, 0x34, 0xF7);
// Program and transport streams; subpicture outputs when the "Subpicture support" default value
// is set.
DEFINE_GUID(CLSID_Mpeg2DemultiplexerB, 0x3AE86B20, 0x7BE8, 0x11D1, 0xAB, 0xE6, 0x00, 0xA0, 0xC9,
            0x05, 0xF3, 0x75);
// A companion MPEG audio file.
DEFINE_GUID(CLSID_MpegAudioParser, 0xDEE56715, 0x7081, 0x4D57, 0x91, 0xA7, 0x98, 0x4A, 0xE2, 0x71,
            0x22, 0x68);
DEFINE_GUID(CLSID_MxfDemultiplexer, 0x5E20C1E1, 0x950D, 0x4FE0, 0x8A, 0xA9, 0xE2, 0x25, 0x1F, 0xB8,
            0x13, 0xA7);
// FLV and MP4.
DEFINE_GUID(CLSID_FlvSplitter, 0x171252A0, 0x8820, 0x4AFE, 0x9D, 0xF8, 0x5C, 0x92, 0xB2, 0xD6, 0x6B,
            0x04);
// The AVI splitter, MPEG-1 stream splitter and WAVE parser are CLSID_AviSplitter,
// CLSID_MPEG1Splitter and CLSID_WAVEParser (dshow/uuids.h).

// ---- video decoders --------------------------------------------------------------------------
// MPEG-1/2 video, every chroma format, without picture adjustment.
DEFINE_GUID(CLSID_MpegVideoDecoder422, 0x04FE9017, 0xF873, 0x410E, 0x87, 0x1E, 0xAB, 0x91, 0x66,
            0x1A, 0x4E, 0xF7);
// MPEG-1/2 video with IVideoDecoderAdjust.
DEFINE_GUID(CLSID_MpegVideoDecoder, 0x17EF373C, 0x3E5F, 0x47CE, 0xA8, 0x97, 0xD1, 0xE4, 0xB1, 0xC0,
            0xA3, 0xC6);
// H.264, FLV video and whatever else libavcodec decodes.
DEFINE_GUID(CLSID_GeneralVideoDecoder, 0x6F513D27, 0x97C3, 0x453C, 0x87, 0xFE, 0xB2, 0x4A, 0xE2,
            0x7B, 0x16, 0x01);
// H.264 of MP4 files and whatever else libavcodec decodes.
DEFINE_GUID(CLSID_Mp4VideoDecoder, 0x09571A4B, 0xF1FE, 0x4C60, 0x97, 0x60, 0xDE, 0x6D, 0x31, 0x0C,
            0x7C, 0x31);
DEFINE_GUID(CLSID_RealVideoDecoder, 0x238D0F23, 0x5DC9, 0x45A6, 0x9B, 0xE2, 0x66, 0x61, 0x60, 0xC3,
            0x24, 0xDD);
// DV decoders besides CLSID_DVVideoCodec.
DEFINE_GUID(CLSID_DvDecoderB, 0x194BF9E2, 0x3566, 0x43C0, 0xAA, 0x21, 0xEE, 0xC7, 0x27, 0x8E, 0xA7,
            0xD8);
DEFINE_GUID(CLSID_DvDecoderC, 0xDAAB9100, 0x8E18, 0x477B, 0xAA, 0x15, 0xC6, 0xA0, 0x44, 0xA1, 0x92,
            0xCF);
// Packed 4:2:2 from uncompressed pictures.
DEFINE_GUID(CLSID_YuvTransform, 0xB179A682, 0x641B, 0x11D2, 0xA4, 0xD9, 0x00, 0x60, 0x08, 0x0B,
            0xA6, 0x34);
// The AVI decompressor is CLSID_AVIDec, the DV decoder CLSID_DVVideoCodec (dshow/uuids.h).

// ---- DMOs (for CLSID_DMOWrapperFilter's Init) ------------------------------------------------
DEFINE_GUID(CLSID_WmvDecoderDmo, 0x82D353DF, 0x90BD, 0x4382, 0x8B, 0xC2, 0x3F, 0x61, 0x92, 0xB7,
            0x6E, 0x34);
DEFINE_GUID(CLSID_Mpeg4DecoderDmo, 0xF371728A, 0x6052, 0x4D47, 0x82, 0x7C, 0xD0, 0x39, 0x33, 0x5D,
            0xFE, 0x0A);
DEFINE_GUID(CLSID_Mpeg43DecoderDmo, 0xCBA9E78B, 0x49A3, 0x49EA, 0x93, 0xD4, 0x6B, 0xCB, 0xA8, 0xC4,
            0xDE, 0x07);
DEFINE_GUID(CLSID_Mpeg4sDecoderDmo, 0x2A11BAE2, 0xFE6E, 0x4249, 0x86, 0x4B, 0x9E, 0x9E, 0xD6, 0xE8,
            0xDB, 0xC2);
DEFINE_GUID(CLSID_WmaDecoderDmo, 0x2EEB4ADF, 0x4578, 0x4D10, 0xBC, 0xA7, 0xBB, 0x95, 0x5F, 0x56,
            0x32, 0x0A);

// ---- audio decoders --------------------------------------------------------------------------
DEFINE_GUID(CLSID_Ac3Decoder, 0xEAFD8BA8, 0x168F, 0x45DD, 0xBB, 0x59, 0x6B, 0xE3, 0x5B, 0xD4, 0x70,
            0x8F);
// MPEG audio and DVD linear PCM.
DEFINE_GUID(CLSID_MpegAudioDecoder, 0xF6C4C97D, 0xFBFF, 0x433F, 0xB0, 0x99, 0xB9, 0x6A, 0x12, 0xD3,
            0x23, 0x91);
DEFINE_GUID(CLSID_AacDecoder, 0x6AC7C19E, 0x8CA0, 0x4E3D, 0x9A, 0x9F, 0x28, 0x81, 0xDE, 0x29, 0xE0,
            0xAC);
DEFINE_GUID(CLSID_RealAudioDecoder, 0x941A4793, 0xA705, 0x4312, 0x8D, 0xFC, 0xC1, 0x1C, 0xA0, 0x5F,
            0x39, 0x7E);
// Whatever audio libavcodec decodes.
DEFINE_GUID(CLSID_GeneralAudioDecoder, 0x0F40E1E5, 0x4F79, 0x4988, 0xB1, 0xA9, 0xCC, 0x98, 0x79,
            0x4E, 0x6B, 0x55);
// The system audio renderer is CLSID_AudioRender (dshow/uuids.h).
// The media subtypes the stand-ins offer beyond the system's (MEDIASUBTYPE_MP4, _DOLBY_DDPLUS,
// _DTS) are in dshow/uuids.h, where the graph layer's log names them.

// ---- picture adjustment ----------------------------------------------------------------------
DEFINE_GUID(IID_IVideoDecoderAdjust, 0x11C5A175, 0x8DFA, 0x4C61, 0x9A, 0xCE, 0xCE, 0x98, 0x5E, 0xB6,
            0xD6, 0x3E);

// The picture adjustment of the MPEG video decoder. Values take effect on the next picture.
struct IVideoDecoderAdjust : public IUnknown {
    // 1, 2: switches the adjustment of brightness, contrast, hue and saturation on (nonzero) or
    // off; while off the pictures leave as decoded. Off at creation.
    virtual HRESULT EnableAdjustment(int enable) = 0;
    virtual HRESULT GetAdjustmentEnabled(int* enabled) = 0;
    // 3 to 6: brightness added to luma (-255..255), contrast (0..10, around black), hue turn in
    // degrees (-180..180), saturation (0..10). E_INVALIDARG outside the ranges.
    virtual HRESULT SetBrightness(float value) = 0;
    virtual HRESULT SetContrast(float value) = 0;
    virtual HRESULT SetHue(float value) = 0;
    virtual HRESULT SetSaturation(float value) = 0;
    // 7 to 10.
    virtual HRESULT GetBrightness(float* value) = 0;
    virtual HRESULT GetContrast(float* value) = 0;
    virtual HRESULT GetHue(float* value) = 0;
    virtual HRESULT GetSaturation(float* value) = 0;
    // 11, 12: whether interlaced pictures are announced as such in the output's
    // VIDEOINFOHEADER2 (dwInterlaceFlags). On at creation.
    virtual HRESULT SetInterlaceFlags(int enable) = 0;
    virtual HRESULT GetInterlaceFlags(int* enabled) = 0;
    // 13, 14: whether damaged pictures are concealed (else shown as decoded). On at creation.
    // Takes effect at the next start of streaming.
    virtual HRESULT SetErrorConcealment(int enable) = 0;
    virtual HRESULT GetErrorConcealment(int* enabled) = 0;
    // 15, 16: whether decoding uses several threads. Off at creation. Takes effect at the next
    // start of streaming.
    virtual HRESULT SetMultithreading(int enable) = 0;
    virtual HRESULT GetMultithreading(int* enabled) = 0;
    // 17: how late (100 ns) a picture may be, by the renderer's quality reports, before a
    // picture that is not a key frame is dropped instead of delivered; 0 (at creation): never.
    virtual HRESULT SetLateTolerance(LONGLONG tolerance) = 0;
    // 18: the number of pictures delivered since the decoder was created.
    virtual HRESULT GetPicturesDelivered(LONGLONG* count) = 0;
};

namespace dsfilters {

// The synthetic capture device's friendly name in the video input category.
inline constexpr const wchar_t* kCaptureFriendlyName = L"Synthetic Video Capture";

// Makes every stand-in filter a class of this process (found by CoCreateInstance before the
// registry), records the filters with the filter mapper of the registry stand-in so that
// intelligent connection finds them, and adds the synthetic capture device to the video input
// category. Idempotent; any thread. Returns the first failure.
HRESULT RegisterStandInFilters();

// Records, under HKEY_CURRENT_USER, the source filters that RenderFile uses for the extensions
// whose files the file source cannot hand to a splitter: ".asf", ".wmv", ".wma" (the ASF
// reader), ".mkv" (the Matroska source), ".rm", ".rmvb" (the RealMedia source). An installation
// step: it writes the registry. Returns the first failure.
HRESULT RegisterFileExtensions();

} // namespace dsfilters

// RegisterFileExtensions under a name that dlsym finds, for programs that load this library on
// demand (dsfilters/OnDemand.h).
extern "C" __attribute__((visibility("default"))) HRESULT DsFiltersRegisterFileExtensions();
