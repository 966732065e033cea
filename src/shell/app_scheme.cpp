// The app:// scheme: the compiled-in page and its assets, each answer under the page's policy.
#include "src/shell/shell.hpp"

#include "src/shell/assets.hpp"
#include "src/shell/shell_text.hpp"

namespace trellune {

using shell_text::starts_with;

// GLib calls this with the Shell that registered the scheme as `self`, so the request is handed on
// to that Shell's member function.
void Shell::on_app_scheme(WebKitURISchemeRequest* request, gpointer self) { static_cast<Shell*>(self)->serve_app(request); }

void Shell::serve_app(WebKitURISchemeRequest* request) {
    const std::string uri = webkit_uri_scheme_request_get_uri(request);
    // Every answer, including each 404, carries the page's content security policy and nosniff, so
    // an error text is never sniffed as another media type.
    const std::vector<std::pair<std::string, std::string>> headers = {
        {"Content-Security-Policy", csp_}, {"X-Content-Type-Options", "nosniff"}};
    // Any other host, or an address without a path, is answered 404 before the path is looked at.
    if (!starts_with(uri, "app://localhost/")) {
        finish_request(request, 404, "text/plain; charset=utf-8", "not found", headers);
        return;
    }
    std::string path = webkit_uri_scheme_request_get_path(request);
    if (path.empty() || path == "/") path = context_.window.url;
    // An empty page in the same web view, the baseline of the start-up benchmark.
    if (options_.blank_page && path == "/__blank.html") {
        finish_request(request, 200, "text/html; charset=utf-8",
                       "<!doctype html><title>blank</title><script type=module src=/__blank.js></script>", headers);
        return;
    }
    if (options_.blank_page && path == "/__blank.js") {
        finish_request(request, 200, "text/javascript; charset=utf-8",
                       "requestAnimationFrame(()=>requestAnimationFrame(()=>performance.mark('qv-first-paint')))", headers);
        return;
    }
    auto asset = load_asset(path);
    if (!asset) {
        finish_request(request, 404, "text/plain; charset=utf-8", "not found", headers);
        return;
    }
    // The media type is chosen from the requested path's extension, not from the bytes served.
    finish_request(request, 200, std::string(content_type_for(path)), std::move(*asset), headers);
}

}  // namespace trellune
