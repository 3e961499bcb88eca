// Helper process of the engine tests: another program that opens a card of
// the simulated cards (configured through the environment) with the real
// card object, so that tests see the engine across processes. Commands on
// standard input, one per line, each answered with one line:
//   open <card> <mode>   CreateCardObjects               -> open <result>
//   close                Close                           -> close <result>
//   threads              engine threads running          -> threads <count>
//   cgset <x> <y> <v>    CgSetPixel                      -> cgset <result>
//   cgget <x> <y>        CgGetPixel                      -> cgget <result> <value>
//   cgrect <x> <y> <w> <h> <v>  CgSetRectangle of value v    -> cgrect <result>
//   cgupdate             CgUpdateOneFrame                -> cgupdate <result>
//   lockdma <ch>         LockDma of the card's bridge    -> lockdma <result>
//   unlockdma <ch>       UnlockDma                       -> unlockdma <result>
//   apwrite <time>       one silent audio block written through a channel-0
//                        audio playback stream of its own -> apwrite <result>
//   capture <ms>         for <ms> of host time, locked video and audio capture
//                        reads through streams of its own -> capture <videos> <blocks>
//   exit                 ends the process (without closing)
#include "api/Vx7000castSdkCard.h"
#include "engine/DmaStreams.h"
#include "engine/Vx7000castMainFunc.h"
#include "hardware/board/BoardSupport.h"
#include "hardware/pci/PciBridge.h"

#include "os/thread.h"

#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

int main() {
    std::unique_ptr<CVx7000castSdkCard> card;
    std::unique_ptr<CAudioPlaybackStream> audioOut;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string cmd;
        in >> cmd;
        CVx7000castMainFunc* engine = card ? card->m_pCardMainFunc.get() : nullptr;
        if (cmd == "open") {
            std::uint32_t number = 0;
            std::string mode;
            in >> number >> mode;
            card = std::make_unique<CVx7000castSdkCard>(number);
            int r =
                card->CreateCardObjects(static_cast<std::uint32_t>(std::stoul(mode, nullptr, 0)));
            std::cout << "open " << r << std::endl;
        } else if (cmd == "close") {
            std::cout << "close " << (card ? card->Close() : -1) << std::endl;
        } else if (cmd == "threads") {
            int n = 0;
            if (engine != nullptr) {
                for (os::HANDLE h : engine->m_ahThreads) {
                    n += h != nullptr ? 1 : 0;
                }
            }
            std::cout << "threads " << n << std::endl;
        } else if (cmd == "cgset") {
            std::uint32_t x = 0, y = 0, v = 0;
            in >> x >> y >> v;
            std::cout << "cgset " << (engine ? engine->CgSetPixel(x, y, v) : -1) << std::endl;
        } else if (cmd == "cgget") {
            std::uint32_t x = 0, y = 0, v = 0;
            in >> x >> y;
            int r = engine ? engine->CgGetPixel(x, y, &v) : -1;
            std::cout << "cgget " << r << " " << v << std::endl;
        } else if (cmd == "cgrect") {
            std::uint32_t x = 0, y = 0, w = 0, h = 0, v = 0;
            in >> x >> y >> w >> h >> v;
            std::vector<std::uint32_t> pixels(std::size_t{w} * h, v);
            std::cout << "cgrect "
                      << (engine ? engine->CgSetRectangle(x, y, w, h, pixels.data()) : -1)
                      << std::endl;
        } else if (cmd == "cgupdate") {
            std::cout << "cgupdate " << (engine ? engine->CgUpdateOneFrame() : -1) << std::endl;
        } else if (cmd == "lockdma" || cmd == "unlockdma") {
            int ch = 0;
            in >> ch;
            int r = -1;
            if (engine != nullptr) {
                CPciBridge* bridge = engine->m_pIoBoardSupport->m_pIoPciBridge;
                r = cmd == "lockdma" ? bridge->LockDma(ch) : bridge->UnlockDma(ch);
            }
            std::cout << cmd << " " << r << std::endl;
        } else if (cmd == "apwrite") {
            long long t = 0;
            in >> t;
            int r = -1;
            if (engine != nullptr) {
                if (!audioOut) {
                    audioOut = std::make_unique<CAudioPlaybackStream>(engine->m_pIoBoardSupport,
                                                                      kAudioPlaybackRing0);
                }
                std::vector<std::uint8_t> block(kAudioBlockBytes);
                r = audioOut->WriteOneFrameToBuffer(t, block.data(), 0);
            }
            std::cout << "apwrite " << r << std::endl;
        } else if (cmd == "capture") {
            unsigned ms = 0;
            in >> ms;
            int videos = 0, blocks = 0;
            if (engine != nullptr) {
                CVideoCaptureStream video(engine->m_pIoBoardSupport, kVideoCaptureRing0);
                CAudioCaptureStream audio(engine->m_pIoBoardSupport, kAudioCaptureRing0);
                std::vector<std::uint8_t> picture(kStreamPictureBytes);
                std::vector<std::uint8_t> block(kAudioBlockBytes);
                const os::ULONGLONG end = os::GetTickCount64() + ms;
                while (os::GetTickCount64() < end) {
                    std::int64_t t = 0;
                    const int v = video.ReadOneFrameFromBuffer(&t, picture.data());
                    const int a = audio.ReadOneFrameFromBuffer(&t, block.data(), 0);
                    videos += v;
                    blocks += a;
                    if (!v && !a) {
                        // Nothing captured yet: the card fills a buffer with its next field.
                        std::uint32_t field = 0;
                        engine->WaitNextField(&field);
                    }
                }
            }
            std::cout << "capture " << videos << " " << blocks << std::endl;
        } else if (cmd == "exit") {
            return 0;
        } else {
            std::cout << "unknown" << std::endl;
        }
    }
    return 0;
}
