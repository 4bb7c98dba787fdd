#pragma once

#include "decode/decoder.h"
#include "scan/model/cpu_model.h"

namespace ostrak::scan {

// How odd an instruction looks for code a compiler or a person wrote: data
// decodes into valid instructions too, but ones that shift a hardware
// register, work on the zero register, skip, or name a double word at an odd
// register. A guess whose instructions pile up oddities is data.
int oddities(const DecodedInstruction& instruction, const CpuModel& cpu);

}  // namespace ostrak::scan
