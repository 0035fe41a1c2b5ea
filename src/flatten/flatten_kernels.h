// The kernel table: every kernel, fastest first, with its name, the processor features it
// needs and its entry points. Choosing, listing and naming kernels all walk it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "flatten/cpu_features.h"
#include "flatten/flatten.h"
#include "flatten/flatten_steps.h"

namespace qv {

// One Feed call, with the flattener's state that it reads and updates.
struct FeedCall {
  const unsigned char* in;
  std::size_t size;
  bool last;
  char* out;
  const TextEncoding& encoding;
  LineState& state;
  std::uint64_t& total;
  const HighByteTable& high;
  const Utf8LineCheck& utf8_line;
  const StepFunctions* steps;  // the kernel's steps, for a step kernel
};

// Runs the piece of one Feed call through a kernel and returns its outcome.
using FeedFunction = FeedResult (*)(const FeedCall& call);

struct KernelEntry {
  FlattenKernel id;
  std::string_view name;
  unsigned needs;              // the CpuFeature bits the processor must have
  FeedFunction feed;           // runs a piece
  const StepFunctions* steps;  // a step kernel's steps; null for the others
};

// Runs a piece through the steps of `call.steps`, the rest a character at a time.
FeedResult FeedSteps(const FeedCall& call);

// The entries of the step kernels, each in the file of its instruction set (where the build
// leaves a kernel out, its entry needs kCpuNotBuilt).
extern const KernelEntry kSsse3Kernel;
extern const KernelEntry kAvx2Kernel;
extern const KernelEntry kAvx512Kernel;

// Returns every kernel, the fastest first, those this build leaves out too.
std::span<const KernelEntry* const> KernelTable();

// Returns whether this build has `entry` and the processor it runs on has what it needs.
bool RunsHere(const KernelEntry& entry);

}  // namespace qv
