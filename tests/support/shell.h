// Runs a shell command for the tests that check the program's work with
// other tools (tshark, Dire Wolf's atest, Chromium, dpkg, python3, tmux).
#pragma once

#include <string>

struct ShellResult {
    int status = -1;     // the command's exit code; -1 when it did not exit
    std::string output;  // what it wrote to standard output
};

ShellResult shell(const std::string& command);
// True when the shell finds the command.
bool haveTool(const std::string& name);
