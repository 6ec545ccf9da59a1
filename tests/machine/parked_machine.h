// A reset machine whose processors sleep with every interrupt below NMI
// masked, so that each scheduler step ends exactly at an event time. The
// device tests drive it through the machine's members and `Run`.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "machine/machine.h"

namespace morvane::machine {

inline void Park(Machine& m, SH2& cpu) {
    m.ramHigh[0xFFFFE] = 0x00;  // SLEEP
    m.ramHigh[0xFFFFF] = 0x1B;
    cpu.pc = 0x060FFFFE;
    cpu.sr = 0xF0;
    cpu.sleeping = 1;
}

class ParkedMachineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m = std::make_unique<Machine>();
        m->Reset(true);
        Park(*m, m->master);
        Park(*m, m->slave);
    }
    // Runs scheduler steps while `more` holds, for at most about 100 frames.
    template <typename F>
    void RunWhile(F more) {
        for (int steps = 0; steps < 200000 && more(); ++steps) m->Run();
        ASSERT_FALSE(more()) << "condition never reached";
    }

    std::unique_ptr<Machine> m;
};

}  // namespace morvane::machine
