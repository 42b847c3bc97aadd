// The per-task kernels behind BayerUtil::demosaic and
// BayerUtil::demosaicReference. Each one fills the elements of one cell
// position of the three planes from the padded copy.
#pragma once

#include <cstdint>

#include "color/bayer_util.h"

namespace BayerUtil {

void runReferenceTask(const BayerTBBTask<std::uint8_t>& task);
void runReferenceTask(const BayerTBBTask<std::uint16_t>& task);

void runFastTask(const BayerTBBTask<std::uint8_t>& task);
void runFastTask(const BayerTBBTask<std::uint16_t>& task);

}  // namespace BayerUtil
