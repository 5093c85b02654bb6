#pragma once
// The GPU cases: without an OpenGL 3.3 context they skip, unless the run asks
// for GL (ZAZUR_REQUIRE_GL, set where ctest starts them on a private Xvfb with
// Mesa's software GL): there a missing context is a failure.

#include <QtGlobal>

#include <gtest/gtest.h>

#define ZAZUR_SKIP_WITHOUT_GL(available)                                                             \
  do {                                                                                               \
    if (!(available)) {                                                                              \
      if (qEnvironmentVariableIsSet("ZAZUR_REQUIRE_GL")) FAIL() << "no OpenGL 3.3 context on this display"; \
      GTEST_SKIP() << "no OpenGL 3.3 context here (ctest runs these on a private Xvfb with Mesa's software GL)"; \
    }                                                                                                \
  } while (false)
