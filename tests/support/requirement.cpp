#include "support/requirement.h"

#include <cstdlib>
#include <string_view>

bool underCi() {
    const char* value = std::getenv("VESKTERM_CI");
    return value != nullptr && *value != '\0' && std::string_view(value) != "0";
}
