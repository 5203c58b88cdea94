/*
 * Decides during the TLS handshake whether a peer's certificate is accepted.
 * InstallCertificateCheck attaches a heap-allocated CheckContext to the SSL_CTX and registers
 * verify_certificate, which OpenSSL then calls instead of its own chain verification. That
 * callback runs the normal verification first and turns to the pin file only when it fails,
 * comparing fingerprints under one process-wide lock. Its return value, 1 or 0, settles the
 * handshake.
 */
#include "TlsTrust.h"

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cctype>
#include <mutex>

#include "LinkHooks.h"
#include "win32/profile.h"

namespace lanscan {
namespace {

struct CheckContext {
    std::string host;
    std::string pinFile;
    CLinkLog log;
    // Shared ownership keeps the flag readable after the SSL_CTX and this record are gone.
    std::shared_ptr<std::atomic<bool>> rejected;
};

int refuse(CheckContext* check) {
    if (check->rejected) *check->rejected = true;
    return 0;
}

// OpenSSL runs this for contexts that never stored a check too; ptr is then null and the delete
// does nothing.
void free_check_context(void*, void* ptr, CRYPTO_EX_DATA*, int, long, void*) {
    delete static_cast<CheckContext*>(ptr);
}

int check_context_index() {
    // The static reserves one slot for the whole process; a new index per call would grow
    // OpenSSL's table with each request.
    static int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, free_check_context);
    return index;
}

// Pins are read and written by one check at a time, so two first contacts cannot race.
std::mutex g_pinLock;

int verify_certificate(X509_STORE_CTX* store, void* arg) {
    auto* check = static_cast<CheckContext*>(arg);
    // The chain against the trust store, with the host check of the request on the leaf.
    if (X509_verify_cert(store) == 1) return 1;
    // Borrowed from the store context, so it must not be freed here.
    X509* leaf = X509_STORE_CTX_get0_cert(store);
    if (!check) return 0;
    if (!leaf) return refuse(check);
    std::string fingerprint = CertificateFingerprint(leaf);
    std::lock_guard<std::mutex> lock(g_pinLock);
    if (check->pinFile.empty()) {
        check->log.TraceF("Certificate of %s is not trusted and cannot be pinned (no scanner information file).",
                          check->host.c_str());
        return refuse(check);
    }
    // A SHA-256 text takes 64 digits and 31 colons, 95 characters, so it fits with its terminator.
    char pinned[256] = {};
    GetPrivateProfileStringA(kCertificateSection, check->host.c_str(), "", pinned, sizeof(pinned),
                             check->pinFile.c_str());
    if (pinned[0] == '\0') {
        if (!WritePrivateProfileStringA(kCertificateSection, check->host.c_str(), fingerprint.c_str(),
                                        check->pinFile.c_str())) {
            check->log.TraceF("Certificate of %s could not be pinned.", check->host.c_str());
            return refuse(check);
        }
        check->log.TraceF("Certificate of %s pinned on first use (SHA-256 %s).", check->host.c_str(),
                          fingerprint.c_str());
        // The failed X509_verify_cert left its error in the store; unless it is reset,
        // SSL_get_verify_result would still report a failure for an accepted peer.
        X509_STORE_CTX_set_error(store, X509_V_OK);
        return 1;
    }
    if (SameFingerprint(pinned, fingerprint)) {
        X509_STORE_CTX_set_error(store, X509_V_OK);
        return 1;
    }
    check->log.TraceF(
        "Certificate of %s rejected: SHA-256 %s differs from the trusted fingerprint %s. Request not sent.",
        check->host.c_str(), fingerprint.c_str(), pinned);
    X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_REJECTED);
    return refuse(check);
}

}  // namespace

std::string CertificateFingerprint(X509* certificate) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (!certificate || X509_digest(certificate, EVP_sha256(), md, &n) != 1) return std::string();
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned int i = 0; i < n; ++i) {
        if (i) out.push_back(':');
        // High nibble first: byte 0x3F becomes "3F".
        out.push_back(hex[md[i] >> 4]);
        out.push_back(hex[md[i] & 15]);
    }
    return out;
}

// Both texts are reduced to upper-case digits, so "ab:CD" equals "ABCD". Any other character turns
// the text into "?", which matches nothing, not even another "?"; empty texts do not match either.
bool SameFingerprint(const std::string& a, const std::string& b) {
    auto digits = [](const std::string& s) {
        std::string d;
        for (char c : s)
            if (std::isxdigit(static_cast<unsigned char>(c))) d.push_back(static_cast<char>(std::toupper(c)));
            else if (c != ':' && c != ' ') return std::string("?");
        return d;
    };
    std::string da = digits(a), db = digits(b);
    return !da.empty() && da != "?" && da == db;
}

void InstallCertificateCheck(SSL_CTX* context, const std::string& host, const std::string& pinFile,
                             const CLinkLog& log, std::shared_ptr<std::atomic<bool>> rejected) {
    if (!context) return;
    std::string anchors = hook_trust_anchors_file();
    if (!anchors.empty()) {
        X509_STORE* store = X509_STORE_new();
        if (store) {
            X509_STORE_load_locations(store, anchors.c_str(), nullptr);
            // Replaces the context's previous store and takes ownership of the new one, so it is
            // not freed here.
            SSL_CTX_set_cert_store(context, store);
        }
    }
    auto* check = new CheckContext{host, pinFile, log, std::move(rejected)};
    // The context owns the check's data and frees it with itself.
    SSL_CTX_set_ex_data(context, check_context_index(), check);
    SSL_CTX_set_cert_verify_callback(context, verify_certificate, check);
}

}  // namespace lanscan
