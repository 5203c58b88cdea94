// How the link trusts a scanner's HTTPS certificate. Scanners carry self-signed
// certificates, so a certificate that the system trusts passes, and otherwise the scanner
// information file keeps, per scanner address, the fingerprint to trust: when none is kept
// the first certificate seen is pinned there, and a later different one fails the request.
#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <memory>
#include <string>

#include "LinkLog.h"

namespace lanscan {

// Section of the scanner information file with one key per scanner address.
constexpr const char* kCertificateSection = "CertFingerprint";

// SHA-256 fingerprint of a certificate as upper-case hex pairs joined by colons.
std::string CertificateFingerprint(X509* certificate);
// Whether two fingerprint texts name the same certificate (case and colons ignored).
bool SameFingerprint(const std::string& a, const std::string& b);

// Installs the check on the context of one HTTPS request to `host`. `pinFile` is the
// scanner information file (Windows path); `log` gets the lines of the check; `rejected`
// (when given) is set when the check refuses the scanner's certificate.
void InstallCertificateCheck(SSL_CTX* context, const std::string& host, const std::string& pinFile,
                             const CLinkLog& log, std::shared_ptr<std::atomic<bool>> rejected = nullptr);

}  // namespace lanscan
