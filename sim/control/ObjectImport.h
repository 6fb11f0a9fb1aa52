#pragma once

#include <string>

#include "sim/token-module/ObjectViews.h"

// Creation templates of the objects that kestrova-sim puts on a token, read from files.
namespace simcontrol {

// An X.509 certificate (DER or PEM): class, certificate type, subject, issuer, serial
// number (content octets) and value.
bool CertificateTemplate(const std::string& file, sim::Template& result, std::string& error);

// An RSA key (DER or PEM): the public key, or the private key with all its parts.
bool RsaKeyTemplate(const std::string& file, bool privateKey, sim::Template& result, std::string& error);

}  // namespace simcontrol
