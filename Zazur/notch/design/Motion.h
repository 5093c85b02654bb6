#pragma once
// The motion helper lives in core so that every module animates with it.
#include "core/shell/Motion.h"
