// What the tests of IzmenIma share: a sample text and a fixture that converts files
// in a temporary folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "replace/conversion_error.h"
#include "replace/replace.h"
#include "testing/temp_dir.h"

namespace qv {

inline const std::string kText = "p {\r\n\tmargin: 0;\r\n  color:  red;  \r\n}\r\n";
inline const std::string kFlat = "p {margin: 0;color: red;}";

class Replace : public ::testing::Test {
 protected:
  // Converts `file` through `fs`; returns the failure, if any.
  std::optional<ConversionError> Convert(const std::filesystem::path& file, FileSystem& fs) {
    names_ = FileNames{file, {}, {}};
    try {
      IzmenIma(names_, {encoding_, fs});
    } catch (const ConversionError& e) {
      return e;
    }
    return std::nullopt;
  }
  std::optional<ConversionError> Convert(const std::filesystem::path& file) {
    return Convert(file, SystemFileSystem());
  }

  qv::testkit::TempDir dir_;
  TextEncoding encoding_ = TextEncoding::Utf8();
  FileNames names_;
};

}  // namespace qv
