// Demultiplexing a container read through a ByteSource.
#pragma once

#include "dsmedia/ByteSource.h"
#include "dsmedia/Types.h"

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace dsmedia {

enum class ReadResult { Packet, EndOfStream, Error, Aborted };

class Demuxer {
public:
    // Opens the container in `source` and describes its streams. `accepted` lists the container
    // families the caller handles (empty: any); content of another family, content with no
    // stream of a known kind, or unreadable content gives null and a reason in `error`.
    static std::unique_ptr<Demuxer> Open(std::shared_ptr<ByteSource> source,
                                         std::initializer_list<Container> accepted,
                                         std::string* error);
    static std::unique_ptr<Demuxer> Open(std::shared_ptr<ByteSource> source,
                                         const std::vector<Container>& accepted,
                                         std::string* error);
    virtual ~Demuxer() = default;

    virtual Container container() const = 0;
    // The streams, in the container's order; subtitle formats other than DVD subpictures and
    // streams of no known kind are left out.
    virtual const std::vector<StreamInfo>& streams() const = 0;
    // Length of the file in 100 ns, 0 when unknown.
    virtual std::int64_t duration() const = 0;

    // The next packet of any listed stream. Packets of streams not listed are skipped.
    // Called by one thread at a time (not concurrently with Seek).
    virtual ReadResult Read(Packet& packet) = 0;
    // Moves to the key frame at or before `time` (100 ns from the start of the file); the next
    // Read continues from there. False when the container cannot seek there.
    virtual bool Seek(std::int64_t time) = 0;
    // Makes a Read or Seek in progress on another thread return soon (Aborted or false), and
    // every later one too, until ClearAbort. Safe from any thread.
    virtual void Abort() = 0;
    virtual void ClearAbort() = 0;
};

const char* ContainerName(Container container);

} // namespace dsmedia
