#include "mail/safe_name.h"

#include "util/helpers.h"

namespace {

bool keptAsIs(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '$';
}

Str255 applyRule(std::string_view name, bool dotAllowed) {
    Str255 out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        out.push(keptAsIs(c) || (c == '.' && dotAllowed && i > 0) ? c : '_');
    }
    return out;
}

}  // namespace

Text<40> categoryName(std::string_view destination) {
    Text<40> name = applyRule(upperGerman(withoutSpaces(destination)), false);
    if (name.empty()) name = "_";
    return name;
}

Str255 safeFileName(std::string_view name) { return applyRule(name, true); }
