// The files the web view's pages load (its style sheet and script, Leaflet
// and its images), built into the program from the source tree and
// Debian's libjs-leaflet (cmake/embed_assets.cmake), so that nothing is
// fetched from elsewhere.
#pragma once

#include <cstddef>
#include <string_view>

struct WebAsset {
    std::string_view name;  // below /static/: "style.css", "images/layers.png"
    std::string_view data;
};

extern const WebAsset WebAssets[];
extern const std::size_t WebAssetCount;

// The content type of an asset by its name's ending.
inline std::string_view webAssetType(std::string_view name) {
    auto ends = [&](std::string_view e) {
        return name.size() >= e.size() && name.substr(name.size() - e.size()) == e;
    };
    if (ends(".css")) return "text/css; charset=utf-8";
    if (ends(".js")) return "text/javascript; charset=utf-8";
    if (ends(".png")) return "image/png";
    if (ends(".svg")) return "image/svg+xml";
    return "application/octet-stream";
}

// The asset of that name, or null.
inline const WebAsset* findWebAsset(std::string_view name) {
    for (std::size_t i = 0; i < WebAssetCount; ++i)
        if (WebAssets[i].name == name) return &WebAssets[i];
    return nullptr;
}
