#pragma once
// The frame ticker lives in core so that every module animates with it.
#include "core/shell/FrameTicker.h"
