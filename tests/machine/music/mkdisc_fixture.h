// A CUE/BIN disc written by mkdisc and read back through port::DiscFiles, with
// the disc hooks connected the way the game program connects them: the data
// sector reader, the CD-audio player's track callbacks and its raw-sector
// reader by FAD.
//
// Layout: track 1 data at FAD 150-449, track 2 audio with a stored pregap at
// 450-599 and INDEX 01 at 600 (to 1049), track 3 audio at 1050-1124; lead-out
// 1125. Every data byte and audio sample names its FAD and position
// (mkdisc::DataByte, mkdisc::AudioPair).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "machine/cd.h"
#include "machine/music.h"
#include "port/disc_files.h"
#include "runtime/host_hooks.h"
#include "tools/mkdisc/mkdisc.h"

namespace morvane::testdisc {

class MkdiscDisc : public ::testing::Test {
  protected:
    static constexpr u32 kTrack2Pregap = 450;
    static constexpr u32 kTrack2 = 600;
    static constexpr u32 kTrack3 = 1050;
    static constexpr u32 kLeadOut = 1125;

    void SetUp() override {
        namespace mk = morvane::mkdisc;
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = std::filesystem::path(::testing::TempDir()) /
              ("mkdisc_" + std::string(info->test_suite_name()) + "_" + info->name() + "_" + std::to_string(getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);

        mk::Disc disc;
        disc.root = {mk::Entry::Generated("A.BIN", 5000)};
        disc.tracks = {mk::Track{mk::SectorFormat::Mode1_2352, 0, 300}, mk::Track{mk::SectorFormat::Audio, 150, 450},
                       mk::Track{mk::SectorFormat::Audio, 0, 75}};
        mk::Output out;
        std::string error;
        ASSERT_TRUE(mk::Build(disc, mk::Form::Cue, "test", out, error)) << error;
        ASSERT_TRUE(mk::Write(out, dir, error)) << error;
        ASSERT_TRUE(files.Open((dir / out.files[0].name).string())) << files.error;
        ASSERT_EQ(files.image.leadOut, kLeadOut);

        const port::DiscImage& image = files.image;
        music::Reset();
        music::SetDisc(music::Disc{[this](int track) { return files.AudioSectors(track); },
                                   [this](int track, u32 n, u8* out) { return files.ReadAudioSector(track, n, out); }});
        music::SetSectorReader([&image](u32 fad, u8* out) {
            for (const port::DiscImage::Track& t : image.tracks)
                if (t.audio && t.start <= fad && fad <= t.end) return image.ReadRaw(t, fad - t.start, out);
            return false;
        });
        SetDiscSectorReader([&image](u32 fad, u8* out) { return fad >= 150 && image.ReadUserData(fad, out); });
    }

    void TearDown() override {
        music::Reset();
        music::SetDisc({});
        music::SetSectorReader({});
        SetDiscSectorReader({});
        std::filesystem::remove_all(dir);
    }

    // The machine's track table as the game program fills it.
    std::vector<machine::DiscTrack> Tracks() const {
        std::vector<machine::DiscTrack> out;
        for (const port::DiscImage::Track& t : files.image.tracks)
            out.push_back({u8(t.number), u8(t.audio ? 0 : 4), t.start, t.end});
        return out;
    }

    std::filesystem::path dir;
    port::DiscFiles files;
};

}  // namespace morvane::testdisc
