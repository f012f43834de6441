#include "support/shell.h"

#include <sys/wait.h>

#include <cstdio>

ShellResult shell(const std::string& command) {
    ShellResult r;
    std::FILE* p = ::popen(command.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.output.append(buf, n);
    const int status = ::pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

bool haveTool(const std::string& name) {
    return shell("command -v " + name + " >/dev/null 2>&1").status == 0;
}
