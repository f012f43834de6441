// Dependencies run one way: a folder of src/ includes only itself and the
// folders below it, in this order from the bottom:
//   util, platform, config, link and decoders (one floor, apart), mail, spy,
//   display, ui and serve (one floor, apart), app.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const std::map<std::string, int> Floors = {
    {"util", 0}, {"platform", 1}, {"config", 2}, {"link", 3},  {"decoders", 3}, {"mail", 4},
    {"spy", 5},  {"display", 6},  {"ui", 7},     {"serve", 7}, {"app", 8},
};

// The folder an include line names ("decoders/ip.h" -> "decoders"), or "" for
// a system header.
std::string includedFolder(const std::string& line) {
    const std::string directive = "#include \"";
    const std::size_t at = line.find(directive);
    if (at == std::string::npos || line.find_first_not_of(" \t") != at) return "";
    const std::size_t start = at + directive.size();
    const std::size_t slash = line.find('/', start);
    const std::size_t quote = line.find('"', start);
    if (slash == std::string::npos || quote == std::string::npos || slash > quote) return "";
    return line.substr(start, slash - start);
}

// "src/ui/keys.cpp:7 includes display/... (display is above ui)" for each
// include line that reaches up or sideways.
std::vector<std::string> upwardIncludes(const fs::path& src) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        if (!entry.is_regular_file()) continue;
        const fs::path path = entry.path();
        if (path.extension() != ".h" && path.extension() != ".cpp") continue;
        const std::string folder = fs::relative(path, src).begin()->string();
        const auto own = Floors.find(folder);
        const std::string name = "src/" + fs::relative(path, src).string();
        if (own == Floors.end()) {
            found.push_back(name + ": a folder outside the layer order");
            continue;
        }
        std::ifstream in(path);
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            const std::string target = includedFolder(line);
            if (target.empty() || target == folder) continue;
            const auto other = Floors.find(target);
            if (other == Floors.end() || other->second >= own->second)
                found.push_back(name + ":" + std::to_string(number) + " includes " + target + "/ (" + folder +
                                " may include only the folders below it)");
        }
    }
    return found;
}

TEST(Layering, NoFolderIncludesOneAboveIt) {
    const std::vector<std::string> found = upwardIncludes(fs::path(VESK_SOURCE_DIR) / "src");
    std::string report;
    for (const std::string& f : found) report += f + "\n";
    EXPECT_TRUE(found.empty()) << report;
}

TEST(Layering, TheCheckSeesAnUpwardInclude) {
    const fs::path scratch = fs::temp_directory_path() / ("veskterm-layering-" + std::to_string(::getpid()));
    fs::create_directories(scratch / "decoders");
    fs::create_directories(scratch / "util");
    std::ofstream(scratch / "decoders" / "x.cpp") << "#include \"decoders/x.h\"\n#include \"util/y.h\"\n";
    std::ofstream(scratch / "util" / "y.h") << "// y\n#include <string>\n#include \"display/dispatcher.h\"\n";
    const std::vector<std::string> found = upwardIncludes(scratch);
    fs::remove_all(scratch);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], "src/util/y.h:3 includes display/ (util may include only the folders below it)");
}

}  // namespace
