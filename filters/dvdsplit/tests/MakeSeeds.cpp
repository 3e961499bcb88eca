// Writes the fuzz target's seed corpus from the VOB builder: make_dvdsplit_seeds <folder>.
#include "VobBuilder.h"

#include <cstdio>
#include <string>

using namespace dvdtest;

// Each seed is built in its own block with a fresh VobBuilder, so nothing from one seed leaks into
// the next file.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        // Exit code 2 means bad usage, kept apart from 1, which means that not every seed was
        // written.
        return 2;
    }
    const std::string dir = argv[1];
    int written = 0;
    // Counts only the writes whose Write call reports success, so the final check sees any file
    // that could not be written.
    auto put = [&](const char* name, const VobBuilder& b) {
        written += b.Write(dir + "/" + name) ? 1 : 0;
    };
    {
        VobBuilder b;
        b.Navigation({0x100, 0x200, 0x300}).Audio(9000);
        b.Unit(0x20, 45000, 4200);
        b.Unit(0x21, 45000, 100);
        b.Audio(99000);
        put("three-streams-unit-over-three-packs.vob", b);
    }
    {
        VobBuilder b;
        b.Navigation({1}).Audio(9000, true).Unit(0x20, 18000, 300);
        b.Audio(std::nullopt).Unit(0x20, 54000, 300);
        put("private-audio-two-units.vob", b);
    }
    {
        VobBuilder b;
        b.Navigation({1}).Audio(9000).SubpicturePack(0x20, 18000, Bytes(1200, 7), std::uint16_t{3});
        b.SubpicturePack(0x20, 18000, {0, 0, 1}).SubpicturePack(0x20, 18000, {0, 1, 1});
        put("damaged-pes-length-sizes-0-1.vob", b);
    }
    {
        VobBuilder b;
        b.Navigation({1}).Audio(9000).SubpicturePack(0x20, 18000, {0xFF, 0xFF, 1, 2});
        b.SubpicturePack(0x20, std::nullopt, Bytes(2000, 3), std::nullopt, 0);
        put("unit-size-65535-cut.vob", b);
    }
    {
        VobBuilder b;
        b.Navigation({1}).Audio(9000);
        VobBuilder u;
        u.Unit(0x20, 18000, 3000);
        // A unit is built in a separate builder and all but its last 700 bytes are appended raw,
        // so the file ends partway through a pack.
        b.Raw(Bytes(u.bytes().begin(), u.bytes().end() - 700));
        put("truncated-last-pack.vob", b);
    }
    {
        VobBuilder b;
        b.Audio(9000).Unit(0x20, 18000, 50);
        // The navigation pack comes after the audio and the unit rather than first.
        b.Navigation({1, 1});
        put("navigation-pack-at-the-end.vob", b);
    }
    {
        VobBuilder b;
        b.Navigation({0, 1}).Audio(9000).Video().Padding();
        put("no-subpicture-streams.vob", b);
    }
    {
        VobBuilder b;
        b.Navigation({1}).Audio(9000).SubpicturePack(0x20, 18000, {0, 8, 1, 2, 3, 4, 5, 6}, {},
                                                     255);
        b.SubpicturePack(0x20, 18000, {0, 3, 9}, {}, 1);
        b.Audio(0xFFFFFFFFu);
        put("header-lengths-and-pts-extremes.vob", b);
    }
    {
        VobBuilder b;
        // The 100 leading zero bytes shift every following pack by 100 bytes from the start of the
        // file.
        b.Raw(Bytes(100, 0)).Navigation({1}).Audio(9000).Unit(0x20, 18000, 100);
        put("misaligned-packs.vob", b);
    }
    std::printf("%d seeds written to %s\n", written, dir.c_str());
    // Succeeds only when all nine put calls wrote their file; adding or removing a seed block
    // means changing the 9.
    return written == 9 ? 0 : 1;
}
