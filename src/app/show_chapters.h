// The chapters of the show's timeline: the parts of the running order, on the show clock.
#pragma once
#include <vector>

#include "platform/show_control.h"

std::vector<ShowChapter> RunningOrderChapters();
