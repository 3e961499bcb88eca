// Makes the test clips once per build: the CTest fixture "dshow_media" runs it before the
// tests that read them. A stamp beside the clips names the build of this program that made
// them; a newer build (the clips' recipes may have changed) makes them afresh.
#include "TestMedia.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace fs = std::filesystem;

int main(int, char** argv) {
    struct stat self {};
    if (::stat("/proc/self/exe", &self) != 0 && ::stat(argv[0], &self) != 0) {
        std::fprintf(stderr, "cannot read this program's own build time\n");
        return 1;
    }
    const std::string build = std::to_string(self.st_mtim.tv_sec) + "." +
                              std::to_string(self.st_mtim.tv_nsec) + " " +
                              std::to_string(self.st_size);
    const fs::path store = DSTEST_MEDIA_DIR;
    const fs::path stamp = store / "made-by";
    std::string made;
    std::getline(std::ifstream(stamp), made);
    if (made == build) {
        std::printf("test clips of this build are in %s\n", store.c_str());
        return 0;
    }
    std::error_code ec;
    fs::remove_all(store, ec);
    dstest::TestMedia media;
    if (!media.MakeAll()) {
        std::fprintf(stderr, "%s\n", media.lastError().c_str());
        return 1;
    }
    std::ofstream(stamp) << build << "\n";
    std::printf("made the test clips in %s\n", store.c_str());
    return 0;
}
