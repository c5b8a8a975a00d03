// ORVFileKeychain: the keychain of machines where no Secret Service answers
// (servers, kiosks, CI without a session bus). Items live in one private file
// per service inside one folder.
//
// Each file is JSON text (the service, then every item's account,
// accessibility and base64 value), mode 0600 in a folder of mode 0700, and is
// only ever replaced whole: written to a temporary file, flushed to disk and
// renamed over the old one, so a crash mid-write leaves the old or the new
// content, never a mix. A file that cannot be parsed reads as holding no items
// and is replaced by the next add. Changes take an exclusive lock on a lock
// file beside the service's file, so writers in several threads or processes
// never lose each other's items.
#pragma once

#include <string>
#include <vector>

#include "orvane/ORVKeychain.h"

class ORVFileKeychain : public ORVKeychain {
 public:
  // Keeps its files in `directory`, which is created (mode 0700) on the first add.
  explicit ORVFileKeychain(std::string directory);
  ~ORVFileKeychain() override;

  // The Linux desktop backend's folder unless the host names another
  // (ORVLinuxSettings::keychainDirectory()): "OrvaneGameEngineKit/keychain"
  // under the user's XDG data folder.
  static std::string defaultDirectory();

  const std::string& directory() const { return directory_; }
  // The file that holds the items of `service`: its name is the service
  // percent-encoded (a long name is replaced by its SHA-256), so that no service
  // name can reach outside the folder.
  std::string pathForService(const std::string& service) const;

  // Answers ORVErrSecIO when the folder or a file cannot be read or written, and
  // when the folder is not one of this user's that no other user can write (a
  // link included), or a file in it belongs to or can be written by another
  // user: what such a place holds may have been planted, and what is stored
  // there could be read or changed by others.
  int32_t addItem(const ORVKeychainQuery& attributes) override;
  int32_t copyMatching(const ORVKeychainQuery& query, std::vector<uint8_t>* result) override;
  int32_t deleteItems(const ORVKeychainQuery& query) override;

 private:
  // The files a query may find items in: its service's, or every file when
  // the query names no service.
  std::vector<std::string> candidatePaths(const ORVKeychainQuery& query) const;
  // 0 when the folder is private to this user; ORVErrSecItemNotFound when it
  // does not exist; ORVErrSecIO (logged) otherwise.
  int32_t checkFolder() const;

  const std::string directory_;
};
