// The two operations of the play-channel controller that stand apart from playback: the
// analysis that tells a host before loading whether a file opens, what it holds and which MPEG
// demultiplexer reads it, and the demultiplexer settings written at the end of InitialGraphs.
// The controller keeps the analysis graph and calls these with it.
#pragma once

#include "media/FilterGraph.h"

#include <functional>
#include <string>

namespace media {

// nResult codes of the analysis besides 0 and the pre-check's own.
inline constexpr int kAnalysisOpenFailed = 4104;
inline constexpr int kAnalysisDurationMismatch = 4105;

// Seams of the analysis (tests): how the analysis graph is made (by default a CFilterGraph of
// render channel 1) and the program-stream pre-check (by default the graph's
// CheckProgramStreamFile).
struct AnalysisHooks {
    std::function<CFilterGraph*()> makeGraph;
    std::function<int(CFilterGraph&, const char* fileName, int percentage, LONGLONG* duration)>
        preCheck;
};

// Analyses the file in `analysisGraph` (made and initialised for card 0 when null, given
// `renderMode`): the pre-check, then opens with demultiplexer 0 and 1; "mpg", "dat" and "vob"
// files must also last as long as the scan measured. 1 with the graph's record and nResult 0;
// else 0 with nResult 4104, 4105 or the pre-check's code and the rest of the record 0. A graph
// that could not be initialised is deleted at once (0, record untouched); a graph that opened a
// file is closed and deleted, one that only ran the pre-check is kept.
int AnalyzeMediaFile(CFilterGraph*& analysisGraph, int renderMode, const char* fileName,
                     int percentage, MediaFileInfo* pInfo, const AnalysisHooks& hooks = {});

// Writes the "Subpicture support" values of the two MPEG demultiplexers under HKEY_CURRENT_USER:
// the default key, then the running program's own (its file name from `executablePath`, after
// the last '/'). 0 when a key can be neither opened nor created, when the file name is not plain
// ASCII (only the first value is written then), or when the second value cannot be set.
int WriteDemultiplexerSettings(const std::string& executablePath);
// The whole path of the running executable (not cut at any length); empty when unknown.
std::string RunningExecutablePath();

} // namespace media
