// The embedded shader programs as the SDL3 GPU API needs them: SPIR-V entry
// point, resource sets and bindings, flat integer inputs and the compose
// block's layout; the MSL text's entry point and Metal indices. The MSL
// cannot be compiled on this system, so only its text is checked.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

using std::uint32_t;
#include "compose_frag_msl.h"
#include "compose_frag_spirv.h"
#include "hud_frag_msl.h"
#include "hud_frag_spirv.h"
#include "quad_frag_msl.h"
#include "quad_frag_spirv.h"
#include "quad_vert_msl.h"
#include "quad_vert_spirv.h"
#include "screen_vert_msl.h"
#include "screen_vert_spirv.h"

namespace {

// SPIR-V numbers used below.
constexpr uint32_t kOpEntryPoint = 15, kOpTypeStruct = 30, kOpVariable = 59, kOpDecorate = 71, kOpMemberDecorate = 72;
// Decoration numbers tell which annotation a word sequence carries. Set, binding and offset are
// followed by a value, while Block and Flat stand alone.
constexpr uint32_t kDecorationBlock = 2, kDecorationFlat = 14, kDecorationBinding = 33, kDecorationSet = 34,
                   kDecorationOffset = 35;
constexpr uint32_t kStorageUniformConstant = 0, kStorageInput = 1, kStorageUniform = 2;

struct Resource {
    uint32_t set, binding, storage;
    auto operator<=>(const Resource&) const = default;
};

// What Parse learned of one module. A failed parse leaves valid false but may already have filled
// model and entry, so a test asserts valid before it looks at the rest.
struct Module {
    bool valid = false;
    // The start value equals neither 0 nor 4, so a module without an entry point cannot pass the
    // model check.
    uint32_t model = ~0u;
    std::string entry;
    std::set<Resource> resources;
    uint32_t inputs = 0;                 // input variables
    uint32_t flatInputs = 0;             // of which flat
    std::vector<uint32_t> blockOffsets;  // member offsets of the last uniform block with them
};

// Works in two steps: one walk over the instructions gathers facts by id, then the maps are
// joined. The join has to wait, since SPIR-V places decorations ahead of the variables they name.
Module Parse(std::span<const uint32_t> words) {
    Module m;
    // A SPIR-V module opens with a five-word header whose first word is this magic number;
    // instructions start at word 5.
    if (words.size() < 5 || words[0] != 0x07230203) return m;
    std::map<uint32_t, uint32_t> set, binding, storage;
    std::set<uint32_t> flat, blocks;
    std::map<uint32_t, std::map<uint32_t, uint32_t>> offsets;
    for (size_t at = 5; at < words.size();) {
        // The first word packs the instruction's length, itself included, above its opcode:
        // 0x0004003B is four words of opcode 59, a variable.
        const uint32_t count = words[at] >> 16, op = words[at] & 0xFFFF;
        // A zero length would keep the loop in place for ever, and one past the end would read
        // outside the span.
        if (count == 0 || at + count > words.size()) return m;
        const uint32_t* w = &words[at];
        if (op == kOpEntryPoint) {
            m.model = w[1];
            // The name is a nul-terminated string packed into words from word 3, low byte first,
            // so this cast reads it correctly on a little-endian host.
            m.entry = reinterpret_cast<const char*>(&w[3]);
        } else if (op == kOpDecorate && count >= 3) {
            if (w[2] == kDecorationSet) set[w[1]] = w[3];
            if (w[2] == kDecorationBinding) binding[w[1]] = w[3];
            if (w[2] == kDecorationFlat) flat.insert(w[1]);
            if (w[2] == kDecorationBlock) blocks.insert(w[1]);
        } else if (op == kOpMemberDecorate && count >= 5 && w[3] == kDecorationOffset) {
            // The inner map is ordered by member number, so offsets come out in member order
            // whatever order the decorations had.
            offsets[w[1]][w[2]] = w[4];
        } else if (op == kOpVariable) {
            storage[w[2]] = w[3];
        }
        at += count;
    }
    // Only ids with a descriptor set count as resources. One without a binding gets ~0u, which
    // matches no expected entry.
    for (const auto& [id, s] : set) m.resources.insert({s, binding.count(id) ? binding[id] : ~0u, storage[id]});
    for (const auto& [id, s] : storage) {
        if (s != kStorageInput) continue;
        ++m.inputs;
        m.flatInputs += flat.count(id);
    }
    // Blocks are visited by ascending id and each with offsets replaces the one before, so the
    // highest id wins. A block without offsets leaves the list alone.
    for (uint32_t block : blocks)
        if (offsets.count(block)) {
            m.blockOffsets.clear();
            for (const auto& [member, offset] : offsets[block]) m.blockOffsets.push_back(offset);
        }
    m.valid = true;
    return m;
}

struct Program {
    const char* name;
    std::span<const uint32_t> spirv;
    const char* msl;
    uint32_t model;  // 0 vertex, 4 fragment
    std::set<Resource> resources;
    std::vector<std::string> metal;  // indices the MSL must bind
};

// One uniform block in set 3 and bindings 0 to 10 of set 2, twelve entries in all.
std::set<Resource> ComposeResources() {
    std::set<Resource> r{{3, 0, kStorageUniform}};
    for (uint32_t b = 0; b < 11; ++b) r.insert({2, b, kStorageUniformConstant});
    return r;
}

// SDL3 fixes the set numbers by stage: vertex uniforms in set 1, fragment textures in set 2 and
// fragment uniforms in set 3.
const Program kPrograms[] = {
    {"screen vertex", k_screen_vert_spirv, k_screen_vert_msl, 0, {}, {"vertex"}},
    {"HUD fragment",
     k_hud_frag_spirv,
     k_hud_frag_msl,
     4,
     {{2, 0, kStorageUniformConstant}},
     {"[[texture(0)]]", "[[sampler(0)]]"}},
    {"quad vertex",
     k_quad_vert_spirv,
     k_quad_vert_msl,
     0,
     {{1, 0, kStorageUniform}},
     {"[[buffer(0)]]", "[[attribute(0)]]", "[[attribute(6)]]"}},
    {"quad fragment",
     k_quad_frag_spirv,
     k_quad_frag_msl,
     4,
     {{2, 0, kStorageUniformConstant}, {3, 0, kStorageUniform}},
     {"[[buffer(0)]]", "[[texture(0)]]", "v_clip [[user(locn2), flat]]"}},
    {"compose fragment",
     k_compose_frag_spirv,
     k_compose_frag_msl,
     4,
     ComposeResources(),
     {"[[buffer(0)]]", "[[texture(0)]]", "[[texture(10)]]", "[[sampler(10)]]"}},
};

TEST(GpuShaders, SpirvEntryPointAndResourceSets) {
    for (const Program& p : kPrograms) {
        SCOPED_TRACE(p.name);
        const Module m = Parse(p.spirv);
        ASSERT_TRUE(m.valid);
        EXPECT_EQ(m.entry, "main");
        EXPECT_EQ(m.model, p.model);
        // Comparing whole sets makes an unexpected resource fail as surely as a missing one.
        EXPECT_EQ(m.resources, p.resources);
    }
}

TEST(GpuShaders, QuadFragmentInputsAreFlat) {
    const Module m = Parse(k_quad_frag_spirv);
    ASSERT_TRUE(m.valid);
    // Six quad fields plus the fragment position, which is never flat.
    EXPECT_EQ(m.inputs, 7u);
    EXPECT_EQ(m.flatInputs, 6u);
}

TEST(GpuShaders, ComposeBlockLayout) {
    const Module m = Parse(k_compose_frag_spirv);
    ASSERT_TRUE(m.valid);
    // Members lie 16 bytes apart except the sixth, which has 112 bytes from 80 to 192.
    const std::vector<uint32_t> expected = {0, 16, 32, 48, 64, 80, 192, 208, 224};
    EXPECT_EQ(m.blockOffsets, expected);
}

TEST(GpuShaders, MslTextNamesMain0AndMetalIndices) {
    for (const Program& p : kPrograms) {
        SCOPED_TRACE(p.name);
        const std::string text = p.msl;
        // The leading space and the bracket keep a longer identifier that merely contains main0
        // from matching.
        EXPECT_NE(text.find(" main0("), std::string::npos);
        for (const std::string& index : p.metal) EXPECT_NE(text.find(index), std::string::npos) << index;
    }
}

}  // namespace
