/*
 * Answers requests for the page compiled into the executable. A path index is built once over the
 * packed table. load_asset then looks up the requested path and decompresses that file's brotli
 * bytes again on every call. content_type_for names a media type from the path's extension alone.
 */
#include "assets.hpp"

#include <memory>
#include <unordered_map>

#include <brotli/decode.h>

namespace trellune {
namespace {

const std::unordered_map<std::string_view, const PackedAsset*>& asset_index() {
    // Built on first use as a function-local static, which C++ initializes once even across
    // threads; if a path appears twice, emplace keeps the first entry.
    static const auto index = [] {
        std::unordered_map<std::string_view, const PackedAsset*> m;
        for (std::size_t i = 0; i < kPackedAssetCount; ++i) m.emplace(kPackedAssets[i].path, &kPackedAssets[i]);
        return m;
    }();
    return index;
}

struct DecoderFree {
    void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};

}  // namespace

std::optional<std::string> load_asset(std::string_view path) {
    auto it = asset_index().find(path);
    if (it == asset_index().end()) return std::nullopt;
    const PackedAsset& a = *it->second;
    // The deleter destroys the decoder on every return path, including failures.
    std::unique_ptr<BrotliDecoderState, DecoderFree> dec(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!dec) return std::nullopt;
    std::string out;
    size_t avail_in = a.size;
    const uint8_t* next_in = a.data;
    // Each round decodes into this 64 KiB buffer and appends whatever it filled, so output of any
    // size arrives in pieces.
    uint8_t buf[65536];
    for (;;) {
        size_t avail_out = sizeof buf;
        uint8_t* next_out = buf;
        BrotliDecoderResult r = BrotliDecoderDecompressStream(dec.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
        out.append(reinterpret_cast<char*>(buf), sizeof buf - avail_out);
        if (r == BROTLI_DECODER_RESULT_SUCCESS) return out;
        // Needing more input with none left means the packed bytes end early; needing more output
        // simply loops again with the buffer emptied.
        if (r == BROTLI_DECODER_RESULT_ERROR || (r == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT && avail_in == 0)) {
            return std::nullopt;
        }
    }
}

std::string_view content_type_for(std::string_view path) {
    static const std::pair<std::string_view, std::string_view> types[] = {
        {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
        {".json", "application/json"}, {".svg", "image/svg+xml"}, {".png", "image/png"},
        {".jpg", "image/jpeg"}, {".ico", "image/x-icon"}, {".woff2", "font/woff2"},
        {".woff", "font/woff"}, {".ttf", "font/ttf"}, {".txt", "text/plain; charset=utf-8"},
        {".wasm", "application/wasm"},
    };
    // The first suffix that matches wins, compared case-sensitively, so "/logo.PNG" falls through
    // to the default.
    for (auto& [ext, type] : types) {
        if (path.size() >= ext.size() && path.substr(path.size() - ext.size()) == ext) return type;
    }
    return "application/octet-stream";
}

}  // namespace trellune
