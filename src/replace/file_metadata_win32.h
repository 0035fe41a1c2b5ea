// What a converted file takes over on Windows from the file it replaces, besides its
// content: its alternate data streams, its attributes and its security descriptor. The
// file-system interface carries them as extended attributes, in the order they are set.
#pragma once

#include <windows.h>

#include <system_error>
#include <vector>

#include "replace/file_system.h"

namespace qv {

// Lists what the open file `file` has beyond its content: each alternate data stream (its
// name after a colon, as ":Zone.Identifier", and its bytes), its hidden, system, archive
// and not-content-indexed attributes, and last its security descriptor (owner, group, DACL,
// and the SACL where this user holds the privilege to read it). A volume without streams
// or without access lists lists none of them.
std::error_code ListFileMetadata(HANDLE file, std::vector<ExtendedAttribute>& entries);

// Gives the open file `file` one entry of ListFileMetadata. The security descriptor is
// written as it was, protected or inherited entries alike; its owner only where this user
// may give the file away, and its SACL only where the privilege is held.
std::error_code SetFileMetadata(HANDLE file, const ExtendedAttribute& entry);

// The security of a file made new: a protected DACL that lets in the user running the
// program alone, so that the folder's inherited entries never reach it and nobody else can
// open it until SetFileMetadata gives it the original's security descriptor.
class OwnerOnlySecurity {
 public:
  // Builds it; `error` says why it could not be.
  explicit OwnerOnlySecurity(std::error_code& error);
  OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
  OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;

  // Returns the attributes to pass to CreateFileW.
  SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

 private:
  std::vector<char> user_;  // the TOKEN_USER of the process, holding the user's SID
  std::vector<char> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
};

}  // namespace qv
