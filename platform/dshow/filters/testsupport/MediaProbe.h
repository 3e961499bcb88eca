// What the ffprobe program reads in a media file the system wrote: the container's and each
// stream's fields with every packet decoded, and the pictures one by one. The one reader of
// ffprobe's answers for every test that checks a written file.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace dstest {

using ProbeFields = std::map<std::string, std::string>; // field name -> value, as ffprobe prints

struct MediaProbe {
    ProbeFields format; // format_name, duration
    // One record a stream, in the file's order: index, codec_type, codec_name, width, height,
    // r_frame_rate, sample_aspect_ratio, display_aspect_ratio, field_order, sample_rate,
    // channels and nb_read_frames (the frames decoded); a field that does not apply is absent
    // or "N/A".
    std::vector<ProbeFields> streams;
    // What ffprobe reported while reading: empty when every packet read and decoded cleanly.
    std::string errors;

    // The first stream of the type ("video", "audio"); an empty record when there is none.
    ProbeFields Stream(const std::string& type) const;
};

// Probes the file, decoding every packet of the streams `select` names (an ffprobe stream
// specifier such as "v"; all streams when empty). A file ffprobe cannot open gives no format
// and no streams, with the reason in `errors`.
MediaProbe ProbeMedia(const std::string& path, const std::string& select = "");

// One value a picture or packet of the video streams, in the file's order: `entry` is an
// ffprobe entry such as "frame=pict_type" or "packet=pts".
std::vector<std::string> ProbeVideoEach(const std::string& path, const std::string& entry);

} // namespace dstest
