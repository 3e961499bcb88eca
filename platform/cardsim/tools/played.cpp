// Writes out what a simulated card played, so that a person can look at it:
// every picture the card still keeps from its playback rings becomes a PPM
// file named ch<channel>-<seq>-<card time in ms>.ppm.
//
//   cardsim_played [card number] [folder]
//
// The card comes from the configuration in the environment (VX_CARDSIM,
// VX_CARDSIM_CONFIG), as the driver would find it; the folder defaults to
// the current one and is made when it is not there.
#include "cardsim/config.h"
#include "cardsim/control.h"
#include "cardsim/fpga_control.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

std::uint8_t Clamp(int v) {
    return static_cast<std::uint8_t>(std::clamp(v, 0, 255));
}

// Packed 4:2:2 (Y0 U Y1 V, studio range) to 8-bit RGB.
std::vector<std::uint8_t> ToRgb(const std::vector<std::uint8_t>& yuy2) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(cardsim::kPictureWidth) *
                                  cardsim::kPictureHeight * 3);
    for (std::size_t i = 0, o = 0; i + 3 < yuy2.size(); i += 4) {
        int u = yuy2[i + 1] - 128;
        int v = yuy2[i + 3] - 128;
        for (int k : {0, 2}) {
            int c = 298 * (yuy2[i + k] - 16);
            rgb[o++] = Clamp((c + 409 * v + 128) >> 8);
            rgb[o++] = Clamp((c - 100 * u - 208 * v + 128) >> 8);
            rgb[o++] = Clamp((c + 516 * u + 128) >> 8);
        }
    }
    return rgb;
}

} // namespace

int main(int argc, char** argv) {
    int index = argc > 1 ? std::atoi(argv[1]) : 0;
    std::string folder = argc > 2 ? argv[2] : ".";
    auto card = cardsim::Card::Attach(cardsim::LoadConfig(), index);
    if (!card) {
        std::fprintf(stderr, "card %d is not configured\n", index);
        return 1;
    }
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        std::fprintf(stderr, "cannot make %s: %s\n", folder.c_str(), error.message().c_str());
        return 1;
    }
    cardsim::FpgaControl fpga(*card);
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
    return 0;
}
