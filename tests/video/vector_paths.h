// Runs a check with the AVX2 loops off and, where the CPU has them, on.
#pragma once

#include <gtest/gtest.h>

#include "video/compose.h"

namespace morvane::video::test {

template <class F>
void ForEachVectorPath(F body) {
    const bool saved = useAvx2;
    for (bool wide : {false, true}) {
        if (wide && !saved) continue;
        useAvx2 = wide;
        SCOPED_TRACE(wide ? "AVX2 loops" : "baseline loops");
        body();
    }
    useAvx2 = saved;
}

}  // namespace morvane::video::test
