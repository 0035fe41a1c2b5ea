// The step kernels' part of Piece: whole steps through the kernel's entry point.
#pragma once

#include <cstddef>

#include "flatten/flatten_piece.h"
#include "flatten/flatten_steps.h"

namespace qv::flatten {
namespace {

template <class Path, StepText kText, class Decode>
void Piece<Path, kText, Decode>::TakeSteps() {
  if (end_ - p_ < kStepSize || p_ < steps_again_at_) return;
  const StepStop stop = steps_(p_, end_, o_, out_, base_, line_, high_);
  // A step that took nothing stopped at a character only the code below takes; the next
  // ones go that way too for a while, rather than a step apiece.
  if (stop.p == p_) steps_again_at_ = p_ + kStepRetryGap;
  p_ = stop.p;
  o_ = stop.o;
  line_ = stop.line;
}

}  // namespace
}  // namespace qv::flatten
