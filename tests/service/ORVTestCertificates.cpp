// Runs openssl to make the test CA, a second CA and the server certificate.
#include "tests/service/ORVTestCertificates.h"

#include <cstdlib>
#include <fstream>

namespace {

// Makes the certificates by shell commands, each running openssl inside the given directory, so
// that relative file names such as ca.pem land there. The order matters: the extension file and
// the CA come first, because signing the server's request reads server.ext, ca.pem and ca.key.
// Each step returns false on a non-zero exit status, and && skips the steps after it, so make()
// gives either all paths or nothing.
bool run(const std::string& directory, const std::string& arguments) {
  std::string command =
      "cd '" + directory + "' && '" ORVANE_OPENSSL_PROGRAM "' " + arguments + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

bool makeCa(const std::string& directory, const std::string& name) {
  return run(directory,
             "req -x509 -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
             " -keyout " +
                 name + ".key -out " + name + ".pem -subj '/CN=Orvane " + name +
                 "'"
                 " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign");
}

}  // namespace

std::optional<ORVTestCertificates> ORVTestCertificates::make(const std::string& directory,
                                                             const std::string& hostName) {
  std::ofstream(directory + "/server.ext")
      << "subjectAltName=IP:127.0.0.1" << (hostName.empty() ? "" : ",DNS:" + hostName)
      << "\n"
         "basicConstraints=CA:FALSE\n"
         "extendedKeyUsage=serverAuth\n";
  bool made = makeCa(directory, "ca") && makeCa(directory, "otherca") &&
              run(directory,
                  "req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key"
                  " -out server.csr -subj '/CN=127.0.0.1'") &&
              run(directory,
                  "x509 -req -in server.csr -CA ca.pem -CAkey ca.key -set_serial 1 -days 2"
                  " -extfile server.ext -out server.pem");
  if (!made) return std::nullopt;
  return ORVTestCertificates{directory + "/ca.pem", directory + "/server.pem", directory + "/server.key",
                             directory + "/otherca.pem"};
}
