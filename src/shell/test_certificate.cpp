/*
 * Connects to host:port over plain TCP and layers TLS on the connection, with the given CA file as
 * the only trust database. Once the handshake succeeds, it allows the peer's certificate for that
 * host in the web context. Each step that fails returns its own message followed by GLib's error
 * text.
 */
#include "test_certificate.hpp"

#include <gio/gio.h>

#include "src/common/glib_ptr.hpp"

namespace trellune {

std::optional<std::string> allow_test_server_certificate(WebKitWebContext* context, const std::string& host,
                                                         std::uint16_t port, const std::string& ca_file) {
    GError* raw = nullptr;
    // Wraps raw at call time, so the error just set by the failing step is freed after its message
    // is copied.
    const auto failed = [&raw](const char* what) {
        GErrorPtr error(raw);
        return std::string(what) + ": " + (error ? error->message : "failed");
    };
    GObjectPtr<GTlsDatabase> authority(g_tls_file_database_new(ca_file.c_str(), &raw));
    if (!authority) return failed("the test's certificate authority could not be read");
    GObjectPtr<GSocketClient> client(g_socket_client_new());
    // A server that stays silent fails the attempt after 15 seconds.
    g_socket_client_set_timeout(client.get(), 15);
    GObjectPtr<GSocketConnection> plain(g_socket_client_connect_to_host(client.get(), host.c_str(), port, nullptr, &raw));
    if (!plain) return failed("the stand-in could not be reached");
    GObjectPtr<GSocketConnectable> identity(g_network_address_new(host.c_str(), port));
    GObjectPtr<GIOStream> tls(g_tls_client_connection_new(G_IO_STREAM(plain.get()), identity.get(), &raw));
    if (!tls) return failed("no TLS connection");
    // Checked against the test's authority alone: a certificate it did not sign for this host fails
    // the handshake.
    g_tls_connection_set_database(G_TLS_CONNECTION(tls.get()), authority.get());
    if (!g_tls_connection_handshake(G_TLS_CONNECTION(tls.get()), nullptr, &raw)) {
        return failed("the stand-in's certificate was refused");
    }
    GTlsCertificate* certificate = g_tls_connection_get_peer_certificate(G_TLS_CONNECTION(tls.get()));
    if (!certificate) return std::string("the stand-in presented no certificate");
    webkit_web_context_allow_tls_certificate_for_host(context, certificate, host.c_str());
    // Close errors are ignored, since the certificate is already allowed.
    g_io_stream_close(tls.get(), nullptr, nullptr);
    return std::nullopt;
}

}  // namespace trellune
