/*
 * Builds the OpenVPN profile text for simulated nodes. loadOpenVpnSetup reads the template and CA
 * once, falling back to a built-in template and a freshly made self-signed CA, and splits the
 * optional remote; openVpnProfile then copies the template per node and fills its placeholders,
 * taking the host from openVpnHost.
 */
#include "openvpn.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

#include "util.h"

namespace tavrix::sim {
namespace {

// {CA} sits directly before </ca>; loadOpenVpnSetup makes the PEM end in a newline so the closing
// tag starts its own line.
const char* kProfile = R"(# Tavrix node {NODE} ({HOST})
client
dev tun
proto udp
remote {HOST} {PORT}
resolv-retry infinite
nobind
persist-key
persist-tun
remote-cert-tls server
data-ciphers AES-256-GCM:AES-128-GCM
verb 3
<ca>
{CA}</ca>
)";

// A unique_ptr whose deleter calls the given OpenSSL free function; the lambda inside decltype
// needs C++20.
template <typename T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, decltype([](T* p) { Free(p); })>;

void addExtension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Subject and issuer are the same certificate, as for a self-signed CA; with no config database
  // only values that need none can be used.
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  Owned<X509_EXTENSION, X509_EXTENSION_free> ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
  if (!ext || !X509_add_ext(cert, ext.get(), -1))
    throw std::runtime_error("cannot build the CA certificate");
}

// The P-256 key is freed on return, so only the certificate survives; version 2 means X.509 v3,
// valid from an hour ago to 30 days ahead.
std::string throwAwayCa() {
  Owned<EVP_PKEY, EVP_PKEY_free> key(EVP_EC_gen("P-256"));
  Owned<X509, X509_free> cert(X509_new());
  if (!key || !cert) throw std::runtime_error("cannot make a CA key");
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30L * 86400);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Tavrix Simulator CA"), -1, -1,
                             0);
  X509_set_issuer_name(cert.get(), name);
  X509_set_pubkey(cert.get(), key.get());
  addExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  addExtension(cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  if (!X509_sign(cert.get(), key.get(), EVP_sha256()))
    throw std::runtime_error("cannot sign the CA certificate");
  Owned<BIO, BIO_free_all> out(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(out.get(), cert.get());
  char* data = nullptr;
  const long len = BIO_get_mem_data(out.get(), &data);
  // The memory BIO's data is not NUL-terminated, so the returned length bounds the copy.
  return std::string(data, static_cast<size_t>(len));
}

}  // namespace

OpenVpnSetup loadOpenVpnSetup(const Options& options) {
  OpenVpnSetup setup;
  setup.profileTemplate = options.ovpnFile.empty() ? kProfile : readFile(options.ovpnFile);
  setup.caPem = options.openvpnCa.empty() ? throwAwayCa() : readFile(options.openvpnCa);
  // Checked for loaded and generated CAs alike; the message names the file option, which is empty
  // for a generated one.
  if (setup.caPem.find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
    throw std::runtime_error(options.openvpnCa + " holds no PEM certificate");
  }
  if (setup.caPem.back() != '\n') setup.caPem += '\n';
  if (!options.openvpnRemote.empty()) {
    const size_t colon = options.openvpnRemote.rfind(':');
    setup.remoteHost = options.openvpnRemote.substr(0, colon);
    setup.remotePort = std::stoi(options.openvpnRemote.substr(colon + 1));
  }
  return setup;
}

std::string openVpnHost(const OpenVpnSetup& setup, int64_t nodeId) {
  // Example: node 7 without a remote gets "vpn7.sim.tavrix.test".
  return setup.remoteHost.empty() ? "vpn" + std::to_string(nodeId) + ".sim.tavrix.test"
                                  : setup.remoteHost;
}

std::string openVpnProfile(const OpenVpnSetup& setup, int64_t nodeId) {
  std::string profile = setup.profileTemplate;
  replaceAll(profile, "{HOST}", openVpnHost(setup, nodeId));
  replaceAll(profile, "{PORT}", std::to_string(setup.remotePort));
  replaceAll(profile, "{NODE}", std::to_string(nodeId));
  // Replaced last, so text inside the CA is never scanned for the other placeholders.
  replaceAll(profile, "{CA}", setup.caPem);
  return profile;
}

}  // namespace tavrix::sim
