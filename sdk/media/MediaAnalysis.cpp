// The analysis of a media file before loading, and the demultiplexers' subpicture settings.
#include "media/MediaAnalysis.h"

#include "os/process.h"
#include "os/registry.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace media {

namespace {

constexpr LONGLONG kUnitsPerSecond = 10000000;
constexpr LONGLONG kMaxDifference = 40000000; // 4 s
constexpr double kMaxRatio = 0.5;
constexpr int kAnalysisRenderChannel = 1;
constexpr const char* kSubpictureValue = "Subpicture support";
constexpr const char* kDefaultKey =
    "Software\\MainConcept\\MainConcept MPEG Demultiplexes\\Default";
constexpr const char* kPerProgramKey = "Software\\Elecard\\Elecard MPEG Demultiplexer\\";

std::string LowerExtension(const std::string& name) {
    const auto dot = name.rfind('.');
    std::string ext = dot == std::string::npos ? name : name.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

// Whether the graph's duration agrees with the scanned one: within 4 s and within half of it.
// A zero difference always passes; a zero scan with any difference fails (no 0/0).
bool DurationsAgree(const MediaFileInfo& info, LONGLONG scanned) {
    const LONGLONG graph =
        (LONGLONG(info.nHours) * 3600 + LONGLONG(info.nMinutes) * 60 + info.nSeconds) *
            kUnitsPerSecond +
        LONGLONG(info.nFrames) * info.rtAvgTimePerFrame;
    const LONGLONG difference = std::llabs(graph - scanned);
    if (difference == 0) {
        return true;
    }
    if (difference > kMaxDifference || scanned == 0) {
        return false;
    }
    return double(difference) / double(scanned) <= kMaxRatio;
}

// Sets "Subpicture support" = 1 in the key (opened, else created); false when the key cannot be
// had, `*pSet` the result of setting the value.
bool WriteSubpictureValue(const std::string& keyName, bool* pSet) {
    os::HKEY key = nullptr;
    if (os::RegOpenKeyExA(os::HKEY_CURRENT_USER, keyName.c_str(), 0, os::KEY_WRITE, &key) !=
            os::ERROR_SUCCESS &&
        os::RegCreateKeyExA(os::HKEY_CURRENT_USER, keyName.c_str(), 0, nullptr,
                            os::REG_OPTION_NON_VOLATILE, os::KEY_WRITE, nullptr, &key,
                            nullptr) != os::ERROR_SUCCESS) {
        return false;
    }
    const os::DWORD one = 1;
    const os::LONG set = os::RegSetValueExA(key, kSubpictureValue, 0, os::REG_DWORD,
                                            reinterpret_cast<const os::BYTE*>(&one), sizeof one);
    os::RegCloseKey(key);
    if (pSet != nullptr) {
        *pSet = set == os::ERROR_SUCCESS;
    }
    return true;
}

} // namespace

int AnalyzeMediaFile(CFilterGraph*& analysisGraph, int renderMode, const char* fileName,
                     int percentage, MediaFileInfo* pInfo, const AnalysisHooks& hooks) {
    if (fileName == nullptr || pInfo == nullptr) {
        return 0;
    }
    const std::string ext = LowerExtension(fileName);
    const bool durationCheck = ext == "mpg" || ext == "dat" || ext == "vob";

    if (analysisGraph == nullptr) {
        CFilterGraph* made =
            hooks.makeGraph ? hooks.makeGraph() : new CFilterGraph(0, kAnalysisRenderChannel);
        if (made == nullptr) {
            return 0;
        }
        // A graph that cannot be initialised is no graph: kept, every later analysis would
        // fail on it.
        if (!made->InitialGraph(0)) {
            delete made;
            return 0;
        }
        analysisGraph = made;
    }
    CFilterGraph& graph = *analysisGraph;
    graph.nRenderMode = renderMode;

    LONGLONG scanned = 0;
    const int preCheck = hooks.preCheck
                             ? hooks.preCheck(graph, fileName, percentage, &scanned)
                             : graph.CheckProgramStreamFile(fileName, percentage, &scanned);
    if (preCheck != 0) {
        *pInfo = MediaFileInfo{};
        pInfo->nResult = preCheck;
        return 0;
    }

    int result = 0;
    // Opens with the graph's demultiplexer and evaluates; true when the analysis is done.
    auto attempt = [&]() {
        if (!graph.OpenMediaFile(fileName)) {
            *pInfo = MediaFileInfo{};
            pInfo->nResult = kAnalysisOpenFailed;
            return false;
        }
        graph.GetFileInformation(pInfo);
        if (!durationCheck || DurationsAgree(*pInfo, scanned)) {
            pInfo->nResult = 0;
            result = 1;
            return true;
        }
        *pInfo = MediaFileInfo{};
        pInfo->nResult = kAnalysisDurationMismatch;
        return false;
    };
    if (!attempt()) {
        graph.CloseGraph();
        graph.SetDemultiplexerNumber(1);
        attempt();
    }

    graph.CloseGraph();
    graph.ShutdownGraph();
    graph.ReleaseGraph();
    delete analysisGraph;
    analysisGraph = nullptr;
    return result;
}

int WriteDemultiplexerSettings(const std::string& executablePath) {
    if (!WriteSubpictureValue(kDefaultKey, nullptr)) {
        return 0;
    }
    const auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
    std::string path = executablePath;
    path.erase(path.begin(), std::find_if_not(path.begin(), path.end(), isSpace));
    path.erase(std::find_if_not(path.rbegin(), path.rend(), isSpace).base(), path.end());
    const auto slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // The demultiplexer reads its per-program key by a plain ASCII name only.
    if (std::any_of(name.begin(), name.end(), [](unsigned char c) { return c >= 0x80; })) {
        return 0;
    }
    bool set = false;
    if (!WriteSubpictureValue(kPerProgramKey + name, &set)) {
        return 0;
    }
    return set ? 1 : 0;
}

std::string RunningExecutablePath() {
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : exe.string();
}

} // namespace media
