#include "support/fake_platform.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/veskterm-test-XXXXXX";
    char* p = ::mkdtemp(pattern.data());
    if (!p) throw std::runtime_error("mkdtemp failed in " + pattern);
    path_ = p;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::read(const std::string& name) const {
    std::ifstream in(file(name), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void TempDir::write(const std::string& name, const std::string& bytes) const {
    std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
    out << bytes;
}

bool TempDir::exists(const std::string& name) const {
    struct stat sb {};
    return ::stat(file(name).c_str(), &sb) == 0;
}

TestProgram::TestProgram(int rows)
    : screen(rows), st(Platform{screen, keyboard, speaker, clock, dir, nullptr}) {
    if (!dir.openPath(temp.path())) throw std::runtime_error("cannot open temp dir");
    st.ScreenRows = static_cast<uint8_t>(rows);
}

std::string TestProgram::trafficRow(int row) const {
    std::string s = screen.windowRowText(Window::Traffic, row);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::vector<std::string> writtenTrafficRows(const TextScreen& screen) {
    std::vector<std::string> out;
    for (int r = 1; r <= screen.windowHeight(Window::Traffic); ++r) {
        std::string s = screen.windowRowText(Window::Traffic, r);
        while (!s.empty() && s.back() == ' ') s.pop_back();
        out.push_back(s);
    }
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
}

std::vector<std::string> TestProgram::trafficLines() const {
    std::vector<std::string> out;
    for (int r = 1; r <= screen.windowHeight(Window::Traffic); ++r) out.push_back(trafficRow(r));
    return out;
}
