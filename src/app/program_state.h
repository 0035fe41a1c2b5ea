// The program-wide state: the names of the conversion at hand and what every
// conversion goes through.
#pragma once

#include "encoding/text_encoding.h"
#include "flatten/flatten.h"
#include "replace/file_names.h"
#include "replace/file_system.h"

namespace qv {

// Everything the program's parts share, made once at start-up.
struct ProgramState {
  FileNames files;                         // FILE1, FILE2, FILE3; all empty at start
  TextEncoding encoding;                   // the platform's default text encoding
  FileSystem& fs;                          // the file system conversions go through
  FlattenKernel kernel = FastestKernel();  // the kernel conversions flatten with

  // Returns what a conversion needs from this state.
  ConversionContext context() const { return {encoding, fs, kernel}; }
};

}  // namespace qv
