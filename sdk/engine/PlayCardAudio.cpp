// The audio output thread and the processing of one audio block: volume and
// level, channel mode, automatic volume and level meters.
#include "engine/PlayCardMainFunc.h"

#include "engine/FrameQueuePeek.h"

#include "frameops/MediaBufferOps.h"
#include "hardware/base/LogFile.h"
#include "hardware/board/BoardSupport.h"

#include "os/memory.h"
#include "os/thread.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstring>
#include <limits>

namespace {

constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();
constexpr std::uint32_t kAutoVolumeBlocks = 250;

// Meter value of a level in dB: 0 at or below -35 dB, 119 at 0 dB.
std::int32_t MeterValue(float decibels) {
    return static_cast<std::int32_t>(std::max(decibels + 35.0F, 0.0F) * 3.4F);
}

// Attenuation of a 0..255 control (values above 255 count as 255).
float Attenuation(std::uint32_t value) {
    const std::uint32_t v = std::min<std::uint32_t>(value, 255);
    return static_cast<float>(255 - v) * -50.0F / 255.0F;
}

std::uint32_t ClampLevel(int level) {
    return static_cast<std::uint32_t>(std::clamp(level, 0, 255));
}

} // namespace

void CPlayCardMainFunc::ResetAudioLevelState(AudioLevelState* pState) {
    *pState = AudioLevelState{};
    pState->bPhaseWindow = 1;
    pState->fAverageLeft = m_fAutoVolumeReference;
    pState->fAverageRight = m_fAutoVolumeReference;
}

int CPlayCardMainFunc::OutputClock(std::int64_t* prtTime) {
    if (m_bSimulation) {
        // Without a card the output runs on the host's clock, so that a
        // no-card run plays in real time.
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        *prtTime = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100;
        return 1;
    }
    return GetCardTimeStamp(0, prtTime);
}

int CPlayCardMainFunc::SetAudioVolumnAutoAdjustLevel(float fLevel) {
    os::CriticalSectionLock lock(&m_csSettings);
    m_fAutoVolumeReference = fLevel;
    return 1;
}

int CPlayCardMainFunc::ProcessAudioFrame(std::uint8_t* pBlock, int nChannelMode,
                                         AudioLevelState* pState, std::uint32_t uiVolumn,
                                         std::uint32_t uiLevel, int bAutoVolumn) {
    if (pBlock == nullptr || pState == nullptr) {
        return 0;
    }
    CMediaBufferOps ops;
    auto* samples = reinterpret_cast<std::int16_t*>(pBlock);
    const float volume = Attenuation(uiVolumn);
    const float level = Attenuation(uiLevel);

    // The phase window is measured, but its result does not choose the mix.
    int antiphase = 0;
    ops.CheckAudioPhase(samples, &antiphase);
    (antiphase ? pState->rtOutOfPhase : pState->rtInPhase) += 400000;
    if (pState->bPhaseWindow) {
        pState->bOutOfPhase = pState->rtOutOfPhase > pState->rtInPhase ? 1 : 0;
        if (pState->rtOutOfPhase + pState->rtInPhase > 9999999) {
            pState->bPhaseWindow = 0;
            pState->rtOutOfPhase = 0;
            pState->rtInPhase = 0;
        }
    }
    pState->bOutOfPhase = 0;

    ops.MixAudioChannels(samples, nChannelMode, 0);

    float rmsLeft = 0;
    float rmsRight = 0;
    ops.GetAudioRms(samples, 0, &rmsLeft, &rmsRight);
    const float reference = m_fAutoVolumeReference;
    const float measuredLeft = ops.LevelToDecibels(reference, rmsLeft);
    const float measuredRight = ops.LevelToDecibels(reference, rmsRight);

    float gainLeft = 0;
    float gainRight = 0;
    if (bAutoVolumn) {
        if (pState->uiBlocks >= kAutoVolumeBlocks) {
            pState->uiBlocks = kAutoVolumeBlocks - 1;
        }
        const std::uint32_t n = pState->uiBlocks + 1;
        pState->uiBlocks = n;
        const auto fn = static_cast<float>(n);
        pState->fAverageLeft = (pState->fAverageLeft * (fn - 1) + rmsLeft) / fn;
        pState->fAverageRight = (pState->fAverageRight * (fn - 1) + rmsRight) / fn;
        auto gainOf = [&](float rms, float average, float previous) {
            const float estimate =
                n >= kAutoVolumeBlocks
                    ? ops.LevelToDecibels(reference, average)
                    : ops.LevelToDecibels(
                          reference,
                          ((static_cast<float>(kAutoVolumeBlocks) - fn) * rms + fn * average) /
                              static_cast<float>(kAutoVolumeBlocks));
            const float gain = std::min(-estimate, m_fAutoVolumeMaxGain.load());
            // Small corrections are not worth a step in the sound.
            return std::abs(gain - previous) < 3.0F ? previous : gain;
        };
        gainLeft = gainOf(rmsLeft, pState->fAverageLeft, pState->fGainLeft);
        gainRight = gainOf(rmsRight, pState->fAverageRight, pState->fGainRight);
        pState->fGainLeft = gainLeft;
        pState->fGainRight = gainRight;
        pState->fSmoothedLeft = (9 * pState->fSmoothedLeft + measuredLeft + gainLeft) / 10;
        pState->fSmoothedRight = (9 * pState->fSmoothedRight + measuredRight + gainRight) / 10;
    }

    ops.ApplyAudioGain(samples, gainLeft + volume + level, gainRight + volume + level);
    pState->nMeterLeft = MeterValue(measuredLeft + gainLeft + volume + level);
    pState->nMeterRight = MeterValue(measuredRight + gainRight + volume + level);
    return 1;
}

int CPlayCardMainFunc::MeasureAudioLevel(const std::uint8_t* pBlock, std::uint32_t* puiLeft,
                                         std::uint32_t* puiRight) {
    if (pBlock == nullptr) {
        return 0;
    }
    CMediaBufferOps ops;
    float rmsLeft = 0;
    float rmsRight = 0;
    ops.GetAudioRms(reinterpret_cast<const std::int16_t*>(pBlock), 0, &rmsLeft, &rmsRight);
    if (puiLeft != nullptr) {
        *puiLeft = static_cast<std::uint32_t>(
            MeterValue(ops.LevelToDecibels(m_fAutoVolumeReference, rmsLeft)));
    }
    if (puiRight != nullptr) {
        *puiRight = static_cast<std::uint32_t>(
            MeterValue(ops.LevelToDecibels(m_fAutoVolumeReference, rmsRight)));
    }
    return 1;
}

int CPlayCardMainFunc::ReadAudioFrame(std::int64_t* prtTime, std::uint8_t* pBlock) {
    return ReadOneAudioFrame(0, prtTime, pBlock);
}

int CPlayCardMainFunc::WriteAudioFrame(std::uint32_t uiTimeLow, std::uint32_t uiTimeHigh,
                                       const std::uint8_t* pBlock) {
    const auto time = static_cast<std::int64_t>((std::uint64_t{uiTimeHigh} << 32) | uiTimeLow);
    return WriteOneAudioFrame(0, time, pBlock);
}

// The settings of one block, read under m_csSettings.
struct CPlayCardMainFunc::stAudioSettings {
    int mediaOn, writeCard, mode, subMode;
    std::int64_t capturedLatency, renderLatency;
    int capturedChannel;
    std::uint32_t capturedVolume, capturedLevel, mediaLevel;
    int capturedAuto, capturedMute, mediaAuto, mediaMute;
};

// The thread's blocks: silence, the captured and media blocks of the pass and
// the block written.
struct CPlayCardMainFunc::stAudioBuffers {
    std::uint8_t* silence = nullptr;
    std::uint8_t* captured = nullptr;
    std::uint8_t* media = nullptr;
    std::uint8_t* output = nullptr;

    bool Allocate() {
        auto allocate = [] {
            return static_cast<std::uint8_t*>(os::AllocateZeroedAligned(kAudioBufferBytes, 16));
        };
        silence = allocate();
        captured = allocate();
        media = allocate();
        output = allocate();
        return silence != nullptr && captured != nullptr && media != nullptr && output != nullptr;
    }
    void Free() {
        for (std::uint8_t* p : {silence, captured, media, output}) {
            os::_aligned_free(p);
        }
    }
};

// What the audio output thread carries from one block to the next.
struct CPlayCardMainFunc::stAudioOutputState {
    std::int64_t B = 0; // the block's time
    bool written = false;
    std::int64_t lastWritten = 0;
    std::int64_t T = 0; // the clock last read
};

void CPlayCardMainFunc::RecordAudioBlock(const std::atomic<int>& bFlag, const std::uint8_t* pBlock,
                                         std::int64_t B) {
    os::CriticalSectionLock lock(&m_csRecorderAudio);
    if (bFlag) {
        const std::int64_t time = B + FramesToTime(8) - m_rtRecordStart;
        m_rtRecordAudioTime = time;
        RecorderWriteOneAudioFrame(0, time, pBlock, kAudioBlockBytes);
    }
}

int CPlayCardMainFunc::AudioPlaybackThread() {
    stAudioBuffers blocks;
    if (!blocks.Allocate()) {
        theLogFile.WriteLog("card %d audio output: no work buffers", m_nCardNumber);
        blocks.Free();
        return WaitForStop(nullptr);
    }
    LoadStoredAudioLevels();
    stAudioOutputState st;
    do {
        if (!NextAudioBlockTime(st)) {
            break;
        }
        const stAudioSettings a = ReadAudioSettings();
        m_stCapturedAudio.nMeterLeft = m_stCapturedAudio.nMeterRight = 0;
        if (m_bResetMediaAudio.exchange(0) != 0) {
            ResetAudioLevelState(&m_stMediaAudio); // the media layer was switched off
        }
        m_stMediaAudio.nMeterLeft = m_stMediaAudio.nMeterRight = 0;
        const bool capturedPresent = TakeCapturedAudio(a, st.B, blocks);
        const bool mediaPresent = TakeMediaAudio(a, st.B, blocks.media);
        PublishAudioMeters();
        std::memcpy(blocks.output, ChooseAudioBlock(a, blocks, capturedPresent, mediaPresent),
                    kAudioBlockBytes);
        if (a.writeCard && !WriteBlockToCard(blocks.output, st.B)) {
            break;
        }
        st.written = true;
        st.lastWritten = st.B;
        RecordAudioBlock(m_bRecordOutputAudio, blocks.output, st.B);
    } while (os::WaitForSingleObject(m_hStopEvent, 0) != os::WAIT_OBJECT_0 && !StopRequested());
    blocks.Free();
    return 0;
}

// A board without stored levels keeps full level (a blank store's value). The
// host may set a level meanwhile: the stores are settings like the others.
void CPlayCardMainFunc::LoadStoredAudioLevels() {
    if (m_pIoBoardSupport == nullptr) {
        return;
    }
    os::CriticalSectionLock lock(&m_csSettings);
    int level = 0;
    if (m_pIoBoardSupport->LoadMediaAudioLevel(&level)) {
        m_nMediaAudioLevel = static_cast<int>(ClampLevel(level));
    }
    if (m_pIoBoardSupport->LoadCapturedAudioLevel(&level)) {
        m_nCapturedAudioLevel = static_cast<int>(ClampLevel(level));
    }
}

bool CPlayCardMainFunc::NextAudioBlockTime(stAudioOutputState& st) {
    const std::int64_t duration = m_rtFrameDuration;
    if (!WaitForOutputClock(st.B + duration, &st.T)) {
        return false;
    }
    bool rebased = false;
    const std::int64_t late = st.B;
    {
        os::CriticalSectionLock lock(&m_csTimeBase);
        if (st.B + 8 * duration < st.T) {
            rebased = true;
            st.B = st.T;
            m_rtSharedBase = st.T;
            m_bAudioRebase = 1;
            m_bVideoRebase = 0; // this base is the newer one
        } else if (m_bVideoRebase) {
            st.B = m_rtSharedBase;
            m_bVideoRebase = 0;
        } else {
            st.B += duration;
        }
    }
    if (rebased) {
        // The blocks in between are never written, and the video output skips to this
        // base too: the line says so, as the video output's own re-base does.
        theLogFile.WriteLog("card  %d PlayCardMainfun audio correct cardtimestamp:%" PRId64
                            "+ %" PRId64 " < %" PRId64 " \n",
                            m_nCardNumber, late, 8 * duration, st.T);
    }
    // A block time comes a whole block after the last one written: after
    // adopting a base off the grid of the last block, continue on its grid
    // a block past that block. The card plays one block a frame, so two
    // within a frame would keep every block after them a frame late
    // against the pictures.
    if (st.written && st.B < st.lastWritten + duration) {
        st.B += (st.lastWritten + duration - st.B + duration - 1) / duration * duration;
    }
    return true;
}

CPlayCardMainFunc::stAudioSettings CPlayCardMainFunc::ReadAudioSettings() {
    os::CriticalSectionLock lock(&m_csSettings);
    stAudioSettings a{};
    a.mediaOn = m_bMediaPlayback;
    const int delay = m_bDelay;
    a.writeCard = m_bWriteCard;
    a.mode = m_nAudioPlaybackMode;
    a.subMode = m_nAudioPlaybackSubMode;
    a.capturedLatency = FramesToTime(m_nCapturedAudioLatency) +
                        (delay ? std::int64_t{m_nAudioDelayFrames} * 400000 : 0);
    a.renderLatency = FramesToTime(m_nRenderLatency);
    a.capturedChannel = m_nCapturedAudioChannel;
    a.capturedVolume = ClampLevel(m_nCapturedAudioVolumn);
    a.capturedLevel = ClampLevel(m_nCapturedAudioLevel);
    a.mediaLevel = ClampLevel(m_nMediaAudioLevel);
    a.capturedAuto = m_bCapturedAutoVolume;
    a.capturedMute = m_bCapturedAudioMute;
    a.mediaAuto = m_bMediaAutoVolume;
    a.mediaMute = m_bMediaAudioMute;
    return a;
}

// The captured block due at B, processed into blocks.captured and handed to
// the recorder of the input; the ones before it go back unheard. Whether a
// block is there to play.
bool CPlayCardMainFunc::TakeCapturedAudio(const stAudioSettings& a, std::int64_t B,
                                          const stAudioBuffers& blocks) {
    bool present = false;
    while (!StopRequested()) {
        MediaFrame frame{};
        MediaFrame next{};
        bool hasNext = false;
        if (!PeekHeadAndNext(m_CapturedAudio.m_qFilled, &frame, &next, &hasNext) ||
            frame.pBuffer == nullptr) {
            break;
        }
        const std::int64_t C = frame.rtTimeStamp + a.capturedLatency;
        const std::int64_t Cn = hasNext ? next.rtTimeStamp + a.capturedLatency : kNever;
        if (C > B) {
            theLogFile.WriteLog("cardnum %d  audiowritecard capture frame > card!", m_nCardNumber);
            break;
        }
        if (Cn > B && !a.capturedMute) {
            ProcessAudioFrame(frame.pBuffer, a.capturedChannel, &m_stCapturedAudio,
                              a.capturedVolume, a.capturedLevel, a.capturedAuto);
            std::memcpy(blocks.captured, frame.pBuffer, kAudioBlockBytes);
            present = true;
        }
        if (Cn > B) {
            // The input as it plays: processed, or silent while muted.
            RecordAudioBlock(m_bRecordInputAudio, a.capturedMute ? blocks.silence : blocks.captured,
                             B);
        }
        m_CapturedAudio.m_qFilled.Pop();
        m_CapturedAudio.m_qFree.Push(frame);
        if (Cn > B) {
            break;
        }
    }
    return present;
}

// Under m_csSettings: the render channel to take a block from, after a
// pending switch that TakesTargetChannel allows; *ppLeft is the channel left.
stFrameQueuePair* CPlayCardMainFunc::AudioChannelOnAir(std::int64_t rtDue,
                                                       stFrameQueuePair** ppLeft) {
    stFrameQueuePair* pair = m_nAudioChannel == 0 ? &m_Render0Audio : &m_Render1Audio;
    *ppLeft = nullptr;
    if (m_bAudioSwitchPending) {
        stFrameQueuePair* to = m_nTargetChannel == 0 ? &m_Render0Audio : &m_Render1Audio;
        if (TakesTargetChannel(*pair, to->m_qFilled, rtDue)) {
            *ppLeft = pair;
            m_nAudioChannel = m_nTargetChannel;
            m_bAudioSwitchPending = 0;
            pair = to;
        }
    }
    return pair;
}

// The media block due at B, processed into pMedia; the ones past due are
// skipped. Whether a block is there to play.
bool CPlayCardMainFunc::TakeMediaAudio(const stAudioSettings& a, std::int64_t B,
                                       std::uint8_t* pMedia) {
    bool present = false;
    int skipped = 0;
    while (!StopRequested()) {
        stFrameQueuePair* left = nullptr;
        stFrameQueuePair* pair = nullptr;
        {
            os::CriticalSectionLock lock(&m_csSettings);
            pair = AudioChannelOnAir(B - a.renderLatency, &left);
        }
        if (left != nullptr) {
            // The old file's sound from the switch's time on: never on air.
            ReturnClosedFileRecords(*left);
        }
        MediaFrame frame{};
        MediaFrame next{};
        bool hasNext = false;
        if (!PeekHeadAndNext(pair->m_qFilled, &frame, &next, &hasNext)) {
            break;
        }
        const std::int64_t M = frame.rtTimeStamp + a.renderLatency;
        const std::int64_t Mn = hasNext ? next.rtTimeStamp + a.renderLatency : kNever;
        if (M > B) {
            break;
        }
        if (a.mediaOn && Mn > B && frame.pBuffer != nullptr) {
            if (frame.bDiscontinuity) {
                ResetAudioLevelState(&m_stMediaAudio);
            }
            if (!a.mediaMute) {
                ProcessAudioFrame(frame.pBuffer, frame.nMode, &m_stMediaAudio,
                                  ClampLevel(frame.nLevel), a.mediaLevel, a.mediaAuto);
                std::memcpy(pMedia, frame.pBuffer, kAudioBlockBytes);
                present = true;
            }
        }
        pair->m_qFilled.Pop();
        pair->m_qFree.Push(frame);
        if (Mn > B) {
            break;
        }
        ++skipped;
    }
    if (skipped != 0) {
        theLogFile.WriteLog("cardnum %d  audiowritecard media frame past due, %d skipped!",
                            m_nCardNumber, skipped);
    }
    return present;
}

void CPlayCardMainFunc::PublishAudioMeters() {
    os::CriticalSectionLock lock(&m_csMeters);
    m_nCapturedMeterLeft = m_stCapturedAudio.nMeterLeft;
    m_nCapturedMeterRight = m_stCapturedAudio.nMeterRight;
    m_nMediaMeterLeft = m_stMediaAudio.nMeterLeft;
    m_nMediaMeterRight = m_stMediaAudio.nMeterRight;
}

// The block the playback mode chooses; a mode that chooses none plays
// silence, not the last block.
const std::uint8_t* CPlayCardMainFunc::ChooseAudioBlock(const stAudioSettings& a,
                                                        const stAudioBuffers& blocks,
                                                        bool capturedPresent, bool mediaPresent) {
    const std::uint8_t* media = mediaPresent ? blocks.media : blocks.silence;
    const std::uint8_t* captured = capturedPresent ? blocks.captured : blocks.silence;
    if (a.mode == 1) {
        return a.mediaOn ? media : captured;
    }
    if (a.mode == 2 && a.subMode == 2) {
        return media;
    }
    if (a.mode == 2 && a.subMode == 1) {
        return captured;
    }
    return blocks.silence;
}

// Waits for room on the card's ring, then writes the block 8 frames ahead of
// B. False when the stop came first.
bool CPlayCardMainFunc::WriteBlockToCard(const std::uint8_t* pBlock, std::int64_t B) {
    if (!WaitForRoomOnCard(false)) {
        return false;
    }
    const auto time = static_cast<std::uint64_t>(B + FramesToTime(8));
    WriteAudioFrame(static_cast<std::uint32_t>(time), static_cast<std::uint32_t>(time >> 32),
                    pBlock);
    return true;
}
