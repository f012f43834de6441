// Names from the air made safe for the file system.
//
// A bulletin's destination becomes a directory below "BBS" and its bulletin
// ID part of a file name, so neither may lead outside "BBS" or make a hidden
// or odd file. The rule: the letters A-Z and a-z, the digits and "-", "_"
// and "$" stay; a "." stays where it is not the first character and never in
// a destination (there it could meet BID.MON and the index files); anything
// else becomes "_". Ordinary callsigns, categories and bulletin IDs pass
// unchanged.
#pragma once

#include <string_view>

#include "util/str255.h"

// The category of a destination: its blanks removed, upper-cased (so "ALL"
// and "all" are one), then the rule above; an empty one becomes "_". The one
// name for the directory, the index paths and the links.
Text<40> categoryName(std::string_view destination);

// The rule above applied to the characters of a file name (before its
// extension).
Str255 safeFileName(std::string_view name);
