// The audio half of CMediaBufferOps. Sums run in the order of the samples and
// in the precision stated, so levels are the same on every machine.
#include "frameops/MediaBufferOps.h"

#include <cmath>

namespace {

constexpr int kFrames = kAudioBlockFrames;

// Truncates toward zero after clamping, so 100.7 becomes 100 and -0.5 becomes 0. A NaN fails both
// range comparisons and is caught by the third test.
std::int16_t ClampToSample(float value) {
    if (value > 32767.0f) {
        value = 32767.0f;
    } else if (value < -32768.0f) {
        value = -32768.0f;
    } else if (std::isnan(value)) {
        value = 0.0f; // only 0 x infinity gets here: a silent sample stays silent
    }
    return static_cast<std::int16_t>(value);
}

// Converts decibels to an amplitude factor 10^(dB / 20), with pow evaluated in double. For
// example, -6 dB gives about 0.501 and +20 dB gives 10; NaN means unity gain.
float GainOf(float decibels) {
    if (std::isnan(decibels)) {
        return 1.0f;
    }
    const float exponent = decibels / 20.0f;
    return static_cast<float>(std::pow(10.0, static_cast<double>(exponent)));
}

} // namespace

// Removes each channel's mean first, so the result is the standard deviation: a constant block,
// whatever its offset, gives 0. The reserved argument is ignored and the result is always 1.
int CMediaBufferOps::GetAudioRms(const std::int16_t* block, int /*reserved*/, float* left,
                                 float* right) {
    float sumLeft = 0.0f;
    float sumRight = 0.0f;
    for (int i = 0; i < kFrames; ++i) {
        sumLeft += static_cast<float>(block[2 * i]);
        sumRight += static_cast<float>(block[2 * i + 1]);
    }
    const float meanLeft = sumLeft / static_cast<float>(kFrames);
    const float meanRight = sumRight / static_cast<float>(kFrames);
    float squaresLeft = 0.0f;
    float squaresRight = 0.0f;
    for (int i = 0; i < kFrames; ++i) {
        const float dl = static_cast<float>(block[2 * i]) - meanLeft;
        const float dr = static_cast<float>(block[2 * i + 1]) - meanRight;
        squaresLeft += dl * dl;
        squaresRight += dr * dr;
    }
    *left = std::sqrt(squaresLeft / static_cast<float>(kFrames));
    *right = std::sqrt(squaresRight / static_cast<float>(kFrames));
    return 1;
}

// A reference that is not positive and finite, or a non-finite level, gives -100. Levels are
// floored at reference × 1e-5, so a level of 0 gives a ratio of 1e-5 and a result of -100 dB, and
// the result never drops below that.
float CMediaBufferOps::LevelToDecibels(float reference, float level) {
    if (!(reference > 0.0f) || !std::isfinite(reference) || !std::isfinite(level)) {
        return -100.0f;
    }
    const double floor = static_cast<double>(reference) * 0.00001;
    if (static_cast<double>(level) < floor) {
        level = static_cast<float>(floor);
    }
    const float ratio = level / reference;
    const float logarithm = static_cast<float>(std::log10(static_cast<double>(ratio)));
    return 20.0f * logarithm;
}

int CMediaBufferOps::CheckAudioPhase(const std::int16_t* block, int* antiphase) {
    *antiphase = 0;
    double sumLeft = 0.0;
    double sumRight = 0.0;
    for (int i = 0; i < kFrames; ++i) {
        sumLeft += block[2 * i];
        sumRight += block[2 * i + 1];
    }
    const double meanLeft = sumLeft / kFrames;
    const double meanRight = sumRight / kFrames;
    double sum = 0.0;
    double difference = 0.0;
    for (int i = 0; i < kFrames; ++i) {
        const double a = block[2 * i] - meanLeft;
        const double b = block[2 * i + 1] - meanRight;
        sum += (a + b) * (a + b);
        difference += (a - b) * (a - b);
    }
    *antiphase = std::sqrt(sum / kFrames) < std::sqrt(difference / kFrames) ? 1 : 0;
    return 1;
}

int CMediaBufferOps::MixAudioChannels(std::int16_t* block, int mode, int invert) {
    for (int i = 0; i < kFrames; ++i) {
        std::int16_t& l = block[2 * i];
        std::int16_t& r = block[2 * i + 1];
        // Mode 1 copies left to right and mode 2 copies right to left. Any other mode returns
        // during the first frame, leaving the block unchanged.
        switch (mode) {
        case 1:
            r = l;
            break;
        case 2:
            l = r;
            break;
        case 3: {
            // The + 0.5 followed by truncation toward zero rounds up positive halves only: l = 3,
            // r = 4 gives 4, but l = -3, r = -4 gives -3.
            const double mixed = invert == 0 ? (static_cast<double>(l) + r) * 0.5 + 0.5
                                             : (static_cast<double>(l) - r) * 0.5 + 0.5;
            // The value lies within -32768..32768; the integer keeps its low 16 bits.
            const auto value = static_cast<std::int16_t>(static_cast<int>(mixed));
            l = value;
            r = value;
            break;
        }
        default:
            return 1;
        }
    }
    return 1;
}

// A sample of 20000 at +6 dB becomes about 39905 and clamps to 32767.
int CMediaBufferOps::ApplyAudioGain(std::int16_t* block, float leftDecibels, float rightDecibels) {
    const float gainLeft = GainOf(leftDecibels);
    const float gainRight = GainOf(rightDecibels);
    for (int i = 0; i < kFrames; ++i) {
        block[2 * i] = ClampToSample(static_cast<float>(block[2 * i]) * gainLeft);
        block[2 * i + 1] = ClampToSample(static_cast<float>(block[2 * i + 1]) * gainRight);
    }
    return 1;
}
