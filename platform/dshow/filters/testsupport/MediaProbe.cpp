/*
 * Runs ffprobe through the shell and turns its compact output, one line a section, into a
 * MediaProbe. ProbeMedia builds the command, Quoted protects the path, and Section splits each
 * line into a section name and its fields, keeping stream lines in order and the format line
 * apart. ProbeVideoEach asks for a single entry in csv form and returns the bare lines.
 */
#include "MediaProbe.h"

#include "os_testing/Command.h"

namespace dstest {

namespace {

// A path as one word of the shell's command line.
std::string Quoted(const std::string& path) {
    // Wraps the path in single quotes and turns each quote inside it into '\'' (close, escaped
    // quote, reopen), so "it's" becomes 'it'\''s' and the shell passes it as one word.
    std::string quoted = "'";
    for (char c : path) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// "section|key=value|key=value" (ffprobe's compact form) as its section and its fields.
std::string Section(const std::string& line, ProbeFields* fields) {
    std::string section;
    std::size_t at = 0;
    bool first = true;
    // "<=" also visits the empty field after a trailing '|'. Only a first field without '=' names
    // the section; later fields without '=' are dropped, and a line that starts with key=value has
    // no section.
    while (at <= line.size()) {
        std::size_t end = line.find('|', at);
        if (end == std::string::npos) {
            end = line.size();
        }
        const std::string field = line.substr(at, end - at);
        const std::size_t eq = field.find('=');
        if (first && eq == std::string::npos) {
            section = field;
        } else if (eq != std::string::npos) {
            (*fields)[field.substr(0, eq)] = field.substr(eq + 1);
        }
        first = false;
        at = end + 1;
    }
    return section;
}

} // namespace

ProbeFields MediaProbe::Stream(const std::string& type) const {
    for (const ProbeFields& stream : streams) {
        const auto found = stream.find("codec_type");
        if (found != stream.end() && found->second == type) {
            return stream;
        }
    }
    return {};
}

MediaProbe ProbeMedia(const std::string& path, const std::string& select) {
    const std::string command =
        "ffprobe -v error -count_frames " + (select.empty() ? "" : "-select_streams " + select) +
        " -show_entries stream=index,codec_type,codec_name,width,height,r_frame_rate,"
        "sample_aspect_ratio,display_aspect_ratio,field_order,sample_rate,channels,"
        "nb_read_frames:format=format_name,duration -of compact " +
        Quoted(path);
    const ostesting::CommandOutput run = ostesting::RunCommand(command);
    MediaProbe probe;
    probe.errors = run.errors;
    // A non-zero exit with nothing on the error stream still leaves a reason, so an empty errors
    // keeps meaning a clean read.
    if (run.status != 0 && probe.errors.empty()) {
        probe.errors = "ffprobe ended with " + std::to_string(run.status);
    }
    // Lines of other sections are skipped; a second format line would replace the first.
    for (const std::string& line : run.Lines()) {
        ProbeFields fields;
        const std::string section = Section(line, &fields);
        if (section == "stream") {
            probe.streams.push_back(std::move(fields));
        } else if (section == "format") {
            probe.format = std::move(fields);
        }
    }
    return probe;
}

std::vector<std::string> ProbeVideoEach(const std::string& path, const std::string& entry) {
    std::vector<std::string> values;
    for (const std::string& line :
         ostesting::RunCommand("ffprobe -v error -select_streams v -show_entries " + entry +
                               " -of csv=p=0 " + Quoted(path))
             .Lines()) {
        // ffprobe's exit status and error output are not checked here, so a failed run gives fewer
        // values or none.
        if (!line.empty()) {
            values.push_back(line);
        }
    }
    return values;
}

} // namespace dstest
