// A test CA and a server certificate for 127.0.0.1 signed by it, made with the
// openssl program in a folder of the test's own, for the HTTPS tests.
#pragma once

#include <optional>
#include <string>

struct ORVTestCertificates {
  std::string caPath;  // the CA certificate (PEM), for the client's CA bundle
  std::string
      certificatePath;  // the server's certificate (PEM), valid for IP 127.0.0.1 (and the name asked for)
  std::string privateKeyPath;  // the server's private key (PEM)
  std::string otherCaPath;     // a second CA that signed nothing the server shows

  // Makes all of them in `directory` (which must exist); none when openssl
  // fails. A `hostName` makes the server's certificate valid for that name too.
  static std::optional<ORVTestCertificates> make(const std::string& directory,
                                                 const std::string& hostName = "");
};
