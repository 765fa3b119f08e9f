// Visible-face collection and the four-pass radix depth sort.
#pragma once
#include <cstdint>

#include "scene/scene_types.h"

constexpr uint32_t DEPTH_BIAS = 0x1000000;

extern Face** SortList;
extern Face** SortScratch;
extern uint32_t SortCount;
extern uint32_t RadixCounts[4][257];

void CollectFaces();
