// Writes out what a simulated card played, so that a person can look at and
// listen to it: every picture the card still keeps from its playback rings
// becomes a PPM file named ch<channel>-<seq>-<card time in ms>.ppm, and the
// sound it keeps a WAV file per channel, ch<channel>-<card time in ms of its
// first sample>.wav (48 kHz, 16-bit stereo; silence where the card played no
// block), so that a flash and a tone on one frame show one card time.
//
//   cardsim_played [card number] [folder]
//
// The card comes from the configuration in the environment (VX_CARDSIM,
// VX_CARDSIM_CONFIG), as the driver would find it; the folder defaults to
// the current one and is made when it is not there. The card keeps its record
// only while some process has it open, so the tool says so, and fails, when it
// finds the card closed or its record empty rather than writing nothing.
#include "cardsim/config.h"
#include "cardsim/control.h"
#include "cardsim/fpga_control.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

std::uint8_t Clamp(int v) {
    return static_cast<std::uint8_t>(std::clamp(v, 0, 255));
}

// Packed 4:2:2 (Y0 U Y1 V, studio range) to 8-bit RGB. Pictures are mostly
// runs of one colour: a pair like the one before is copied, not converted.
std::vector<std::uint8_t> ToRgb(const std::vector<std::uint8_t>& yuy2) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(cardsim::kPictureWidth) *
                                  cardsim::kPictureHeight * 3);
    const std::uint8_t* in = yuy2.data();
    std::uint8_t* out = rgb.data();
    std::uint32_t last = 0;
    std::uint8_t pair[6] = {};
    for (std::size_t i = 0; i + 3 < yuy2.size(); i += 4, in += 4, out += 6) {
        std::uint32_t word;
        std::memcpy(&word, in, 4);
        if (i == 0 || word != last) {
            last = word;
            int u = in[1] - 128;
            int v = in[3] - 128;
            for (int k : {0, 1}) {
                int c = 298 * (in[2 * k] - 16);
                pair[3 * k] = Clamp((c + 409 * v + 128) >> 8);
                pair[3 * k + 1] = Clamp((c - 100 * u - 208 * v + 128) >> 8);
                pair[3 * k + 2] = Clamp((c + 516 * u + 128) >> 8);
            }
        }
        std::memcpy(out, pair, 6);
    }
    return rgb;
}

void Put16(std::FILE* f, std::uint16_t v) {
    const std::uint8_t b[2] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
    std::fwrite(b, 1, 2, f);
}
void Put32(std::FILE* f, std::uint32_t v) {
    Put16(f, static_cast<std::uint16_t>(v));
    Put16(f, static_cast<std::uint16_t>(v >> 16));
}

// The blocks of one channel, oldest first, as one WAV file whose first sample
// is the first block's; each block at its own card time (blocks start on 40 ms
// boundaries, 1920 sample pairs apart). Returns false when it cannot write.
bool WriteWav(const std::string& path, const std::vector<cardsim::PlayedAudio>& blocks) {
    constexpr std::uint64_t kPairs = 1920;
    constexpr std::uint64_t kBlockNs = 40'000'000;
    const std::uint64_t start = blocks.front().timeNs;
    const std::uint64_t pairs = (blocks.back().timeNs - start) / kBlockNs * kPairs + kPairs;
    std::vector<std::uint32_t> words(pairs, 0);
    for (const auto& b : blocks) {
        const std::uint64_t at = (b.timeNs - start) / kBlockNs * kPairs;
        std::copy_n(b.samples.begin(), std::min<std::size_t>(b.samples.size(), kPairs),
                    words.begin() + static_cast<std::ptrdiff_t>(at));
    }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    const auto dataBytes = static_cast<std::uint32_t>(pairs * 4);
    std::fwrite("RIFF", 1, 4, f);
    Put32(f, 36 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    Put32(f, 16);
    Put16(f, 1); // PCM
    Put16(f, 2); // stereo
    Put32(f, 48000);
    Put32(f, 48000 * 4);
    Put16(f, 4);
    Put16(f, 16);
    std::fwrite("data", 1, 4, f);
    Put32(f, dataBytes);
    // The card keeps left in the low half of a word, as the file wants it.
    for (std::uint32_t w : words) {
        Put32(f, w);
    }
    return std::fclose(f) == 0;
}

constexpr const char* kUsage =
    "usage: cardsim_played [card] [folder]\n"
    "\n"
    "Writes what simulated card <card> (default 0) played into <folder> (default: the\n"
    "current one; made when it is not there): each picture the card keeps as a PPM file\n"
    "ch<channel>-<seq>-<card time in ms>.ppm, and the sound it keeps as one WAV file per\n"
    "channel, ch<channel>-<card time in ms of its first sample>.wav (48 kHz, 16-bit stereo).\n"
    "\n"
    "The card keeps, per channel, the last 100 pictures it played (the last 4 s at 25\n"
    "frames a second, 3.3 s at 29.97) and the last 100 sound blocks (4 s). It keeps them\n"
    "only while a program has the card open: run this while the program that plays on the\n"
    "card (e.g. scripts/demo) is still running.\n"
    "\n"
    "The card comes from VX_CARDSIM and VX_CARDSIM_CONFIG, as the driver finds it.\n"
    "Exit status: 0 written; 1 nothing kept, no such card or a file not written; 2 usage.\n";

int UsageError(const char* what, const char* arg) {
    std::fprintf(stderr, "cardsim_played: %s: %s\n%s", what, arg, kUsage);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    int index = 0;
    std::string folder = ".";
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg.size() > 1 && arg[0] == '-') {
            return UsageError("unknown option", argv[i]);
        }
        if (positional == 0) {
            const char* end = arg.data() + arg.size();
            const auto [rest, ec] = std::from_chars(arg.data(), end, index);
            if (arg.empty() || ec != std::errc() || rest != end || index < 0) {
                return UsageError("not a card number", argv[i]);
            }
        } else if (positional == 1) {
            folder = arg;
        } else {
            return UsageError("too many arguments", argv[i]);
        }
        ++positional;
    }
    auto card = cardsim::Card::Attach(cardsim::LoadConfig(), index);
    if (!card) {
        std::fprintf(stderr, "card %d is not configured\n", index);
        return 1;
    }
    if (card->PoweredOnHere()) {
        // No program had the card: this attach powered it on, with an empty record.
        std::fprintf(stderr,
                     "cardsim_played: nothing written: card %d was not open in any program, and "
                     "what it played went when the last program that had it open closed it.\n"
                     "Run cardsim_played while the program that plays on the card (e.g. "
                     "scripts/demo) is still running.\n",
                     index);
        return 1;
    }
    cardsim::FpgaControl fpga(*card);
    std::size_t kept = 0;
    std::vector<cardsim::PlayedAudio> blocks[2];
    for (int channel : {0, 1}) {
        // Counted without copying a picture; the copies come one by one below.
        fpga.LookAtPlayedPictures(
            channel, 0, [&](const cardsim::PlayedPicture&, const std::uint8_t*) { ++kept; });
        blocks[channel] = fpga.PlayedBlocks(channel);
        kept += blocks[channel].size();
    }
    if (kept == 0) {
        std::fprintf(stderr,
                     "cardsim_played: nothing written: card %d is open but has played nothing "
                     "since it was powered on, so its record is empty.\n"
                     "Run cardsim_played once a program has played on the card, while that "
                     "program still has it open.\n",
                     index);
        return 1;
    }
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        std::fprintf(stderr, "cannot make %s: %s\n", folder.c_str(), error.message().c_str());
        return 1;
    }
    int written = 0;
    for (int channel : {0, 1}) {
        for (const auto& p : fpga.PlayedPictures(channel)) {
            char name[96];
            std::snprintf(name, sizeof(name), "/ch%d-%06llu-%llu.ppm", channel,
                          static_cast<unsigned long long>(p.seq),
                          static_cast<unsigned long long>(p.timeNs / 1000000));
            std::string path = folder + name;
            std::FILE* f = std::fopen(path.c_str(), "wb");
            if (f == nullptr) {
                std::fprintf(stderr, "cannot write %s\n", path.c_str());
                return 1;
            }
            std::vector<std::uint8_t> rgb = ToRgb(p.picture);
            std::fprintf(f, "P6\n%d %d\n255\n", cardsim::kPictureWidth, cardsim::kPictureHeight);
            std::fwrite(rgb.data(), 1, rgb.size(), f);
            std::fclose(f);
            ++written;
        }
    }
    std::printf("%d pictures written to %s\n", written, folder.c_str());
    int sounds = 0;
    for (int channel : {0, 1}) {
        const auto& channelBlocks = blocks[channel];
        if (channelBlocks.empty()) {
            continue;
        }
        char name[64];
        std::snprintf(name, sizeof(name), "/ch%d-%llu.wav", channel,
                      static_cast<unsigned long long>(channelBlocks.front().timeNs / 1000000));
        const std::string path = folder + name;
        if (!WriteWav(path, channelBlocks)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        ++sounds;
    }
    std::printf("%d sound files written to %s\n", sounds, folder.c_str());
    return 0;
}
