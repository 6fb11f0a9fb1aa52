#pragma once

class CFeatureRegistry;

// The main window's certificate commands: "&Import Digital ID...", "I&mport Certificate..."
// and "&Clean Certificate Cache...". They live here, above both the certificate library and
// the PKCS #12 import, which the digital ID import needs.
void RegisterCertificateImport(CFeatureRegistry& registry);
