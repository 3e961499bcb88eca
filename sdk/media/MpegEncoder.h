// CMpegEncoder: the table of an MPEG encoder's operations. Every operation is
// a placeholder here; an encoder replaces those it carries out.
#pragma once

#include "engine/RecorderEncoder.h"

#include <cstdint>
#include <string>

// A derived encoder overrides only the operations it carries out. Any it leaves keeps the fixed
// result written beside it, so a result alone does not show whether an operation was done.
class CMpegEncoder {
public:
    CMpegEncoder() = default;
    // Virtual, so an encoder deleted through a CMpegEncoder pointer runs its own destructor as
    // well.
    virtual ~CMpegEncoder() = default;
    // Copying and assignment are deleted, so no CMpegEncoder can be sliced off a derived encoder
    // by a copy. Encoders go only by pointer or reference.
    CMpegEncoder(const CMpegEncoder&) = delete;
    CMpegEncoder& operator=(const CMpegEncoder&) = delete;

    // The table, in order. Results as noted; nothing is done.
    virtual int EncoderReserved0();                                                             // 1
    virtual int ReleaseEncoder();                                                               // 1
    virtual int OpenOutputFile(const std::string& strFileName);                                 // 1
    virtual int CloseOutputFile();                                                              // 1
    virtual int SetVideoEncodeParameters(const stVideoEncodeParameters* pParameters);           // 1
    virtual int OpenTsBuffer();                                                                 // 1
    virtual int CloseTsBuffer();                                                                // 1
    virtual int SetTsParameters(const std::string& strProvider, const std::string& strService); // 1
    // The filled queue comes before the free queue. SetAudioQueues takes its pair in the same
    // order.
    virtual int SetVideoQueues(CHcQueue<MediaFrame>* pFilled, CHcQueue<MediaFrame>* pFree);     // 1
    virtual int SetAudioQueues(CHcQueue<MediaFrame>* pFilled, CHcQueue<MediaFrame>* pFree);     // 1
    virtual int SetEncodePictureSize(int nWidth, int nHeight);                                  // 1
    virtual int SetTsReadPointer(std::uint32_t uiPosition);                                     // 1
    virtual int GetTsPacketCount(std::uint32_t* puiCount);                                      // 0
    virtual int EncoderReserved13();                                                            // 1
    virtual int EncoderReserved14(int nFirst, int nSecond, int nThird);                         // 1
    virtual int EncoderReserved15(int nValue);                                                  // 1
    virtual int OnTimingParameterChanged(int nValue);                                           // 1
    virtual int EncoderReserved17(int nValue);                                                  // 1
    virtual int SetTimingParameter(int nValue);                                                 // 1
    virtual int EncoderReserved19(int nFirst, int nSecond);                                     // 1
    virtual int ReadTsPackets(std::uint8_t* pBuffer, std::uint32_t uiPackets);                  // 0
};
