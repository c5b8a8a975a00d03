// Fuzz target: a damaged file of the file keychain store. Whatever bytes the
// service's file holds, reading answers found, not found or an I/O failure
// (never a crash), and the next add replaces the file so that the new value
// reads back whole.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "fuzz/ORVFuzzSupport.h"
#include "platform/securestore/ORVFileKeychain.h"

namespace {

ORVKeychainQuery queryFor(const std::string& account) {
  ORVKeychainQuery query;
  query.itemClass = ORVKeychainItemClass::GenericPassword;
  query.service = "com.orvane.fuzz";
  query.account = account;
  return query;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The scratch folder of the run, removed at its normal exit.
  static const struct Scratch {
    std::string path = orvfuzz::makeFolder("orvane-fuzz-keychain");
    ~Scratch() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  } scratch;
  ORVFileKeychain keychain(scratch.path + "/store");
  {
    ORVKeychainQuery seed = queryFor("seed");
    seed.valueData = std::vector<uint8_t>{'s'};
    keychain.deleteItems(queryFor("seed"));
    orvfuzz::check(keychain.addItem(seed) == ORVErrSecSuccess, "the folder and file exist");
  }
  const std::string path = keychain.pathForService("com.orvane.fuzz");
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

  ORVKeychainQuery read = queryFor("install_id");
  read.returnData = true;
  std::vector<uint8_t> value;
  int32_t status = keychain.copyMatching(read, &value);
  orvfuzz::check(status == ORVErrSecSuccess || status == ORVErrSecItemNotFound || status == ORVErrSecIO ||
                     status == ORVErrSecDecode,
                 "a read answers found, not found or a failure");

  keychain.deleteItems(queryFor("install_id"));
  ORVKeychainQuery add = queryFor("install_id");
  const std::vector<uint8_t> fresh = {'N', 'E', 'W', 0, 0xff};
  add.valueData = fresh;
  orvfuzz::check(keychain.addItem(add) == ORVErrSecSuccess, "the next add replaces a damaged file");
  value.clear();
  orvfuzz::check(keychain.copyMatching(read, &value) == ORVErrSecSuccess && value == fresh,
                 "the new value reads back");
  return 0;
}
