// The front end of the stand-in filters that reads files from anywhere: the content sniffing
// of the file source, the VideoCD payload reader and the demultiplexer's open and reads over a
// byte source. Any bytes must be refused or read, never crash or hang.
#include "dsmedia/ByteSource.h"
#include "dsmedia/Demuxer.h"
#include "dsmedia/Sniff.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)dsmedia::SniffContent(data, size);

    std::shared_ptr<dsmedia::ByteSource> source =
        std::make_shared<dsmedia::MemoryByteSource>(std::vector<std::uint8_t>(data, data + size));
    if (auto payload = dsmedia::OpenCdxaPayload(source)) {
        source = payload;
    }
    std::string error;
    std::unique_ptr<dsmedia::Demuxer> demuxer = dsmedia::Demuxer::Open(source, {}, &error);
    if (demuxer == nullptr) {
        return 0;
    }
    (void)demuxer->streams();
    (void)demuxer->duration();
    dsmedia::Packet packet;
    // A bounded number of packets: the input is small, every read must end.
    for (int i = 0; i < 256; ++i) {
        if (demuxer->Read(packet) != dsmedia::ReadResult::Packet) {
            break;
        }
    }
    if (demuxer->Seek(0)) {
        (void)demuxer->Read(packet);
    }
    return 0;
}
