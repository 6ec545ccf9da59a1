// Dear ImGui on an SDL renderer, as the launcher draws it: Inter Regular and
// Inter SemiBold (OpenType/CFF) load through the FreeType loader, a frame is
// drawn and read back, and every glyph of the text has ink where the layout
// put it, with nothing drawn elsewhere.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_freetype.h>
#include <imgui_impl_sdl3.h>
#include <imgui_impl_sdlrenderer3.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 480;
constexpr int kHeight = 160;
constexpr float kFontSize = 32.0f;
constexpr const char* kText = "Ostrelle";

// One line of text as laid out: its item rectangle and the left edge of each
// glyph (one more entry than glyphs: the right edge of the last one).
struct Line {
    ImVec2 min, max;
    std::vector<float> edges;
};

// The read-back picture, one brightness value per pixel.
struct Picture {
    int width = 0, height = 0;
    std::vector<Uint8> level;

    int At(int x, int y) const { return level[size_t(y) * size_t(width) + size_t(x)]; }
    // Pixels brighter than half in [x0, x1) x [y0, y1), clipped to the picture.
    int Ink(float x0, float y0, float x1, float y1) const {
        int count = 0;
        for (int y = std::max(0, int(y0)); y < std::min(height, int(y1)); ++y)
            for (int x = std::max(0, int(x0)); x < std::min(width, int(x1)); ++x) count += At(x, y) > 128;
        return count;
    }
};

Line DrawLine(ImFont* font, ImVec2 at) {
    Line line;
    ImGui::PushFont(font, kFontSize);
    ImGui::SetCursorScreenPos(at);
    ImGui::TextUnformatted(kText);
    line.min = ImGui::GetItemRectMin();
    line.max = ImGui::GetItemRectMax();
    const std::string text = kText;
    for (size_t i = 0; i <= text.size(); ++i)
        line.edges.push_back(at.x + ImGui::CalcTextSize(text.substr(0, i).c_str()).x);
    ImGui::PopFont();
    return line;
}

class ImGuiSmoke : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
        ASSERT_TRUE(SDL_CreateWindowAndRenderer("imgui smoke", kWidth, kHeight, 0, &window_, &renderer_))
            << SDL_GetError();
        // The launcher takes SDL's default renderer; the others are checked by name.
        if (GetParam()) {
            SDL_DestroyRenderer(renderer_);
            renderer_ = SDL_CreateRenderer(window_, GetParam());
            ASSERT_NE(renderer_, nullptr) << SDL_GetError();
        }
        ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        ImGui::GetIO().LogFilename = nullptr;
        ImGui::GetStyle().WindowBorderSize = 0.0f;
    }
    void TearDown() override {
        if (ImGui::GetCurrentContext()) {
            if (initialized_) {
                ImGui_ImplSDLRenderer3_Shutdown();
                ImGui_ImplSDL3_Shutdown();
            }
            ImGui::DestroyContext();
        }
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (window_) SDL_DestroyWindow(window_);
        SDL_Quit();
    }

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    bool initialized_ = false;
};

TEST_P(ImGuiSmoke, InterTextThroughFreeTypeIsWhereTheLayoutPutsIt) {
    ImGuiIO& io = ImGui::GetIO();
    ImFont* regular = io.Fonts->AddFontFromFileTTF(INTER_REGULAR_FONT, kFontSize);
    ImFont* semibold = io.Fonts->AddFontFromFileTTF(INTER_SEMIBOLD_FONT, kFontSize);
    ASSERT_NE(regular, nullptr);
    ASSERT_NE(semibold, nullptr);
    EXPECT_EQ(io.Fonts->FontLoader, ImGuiFreeType::GetFontLoader());
    ASSERT_TRUE(ImGui_ImplSDL3_InitForSDLRenderer(window_, renderer_));
    ASSERT_TRUE(ImGui_ImplSDLRenderer3_Init(renderer_));
    initialized_ = true;

    Line lines[2];
    SDL_Surface* shot = nullptr;
    // The first frame builds the glyphs and their texture; the second is read.
    for (int frame = 0; frame < 2; ++frame) {
        ImGui_ImplSDLRenderer3_NewFrame();
        ImGui_ImplSDL3_NewFrame();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("smoke", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
        lines[0] = DrawLine(regular, {24, 20});
        lines[1] = DrawLine(semibold, {24, 90});
        ImGui::End();
        ImGui::Render();
        ASSERT_TRUE(SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255));
        ASSERT_TRUE(SDL_RenderClear(renderer_));
        ImGui_ImplSDLRenderer3_RenderDrawData(ImGui::GetDrawData(), renderer_);
        if (frame == 1) shot = SDL_RenderReadPixels(renderer_, nullptr);
        SDL_RenderPresent(renderer_);
    }
    ASSERT_NE(shot, nullptr) << SDL_GetError();
    SDL_Surface* rgba = SDL_ConvertSurface(shot, SDL_PIXELFORMAT_RGBA32);
    SDL_DestroySurface(shot);
    ASSERT_NE(rgba, nullptr) << SDL_GetError();
    Picture picture;
    picture.width = rgba->w;
    picture.height = rgba->h;
    ASSERT_EQ(picture.width, kWidth);
    ASSERT_EQ(picture.height, kHeight);
    for (int y = 0; y < rgba->h; ++y) {
        const auto* row = static_cast<const Uint8*>(rgba->pixels) + size_t(y) * size_t(rgba->pitch);
        for (int x = 0; x < rgba->w; ++x)
            picture.level.push_back(std::max({row[x * 4], row[x * 4 + 1], row[x * 4 + 2]}));
    }
    SDL_DestroySurface(rgba);

    int ink[2] = {};
    for (int i = 0; i < 2; ++i) {
        const Line& line = lines[i];
        SCOPED_TRACE(i == 0 ? "Inter Regular" : "Inter SemiBold");
        ASSERT_GT(line.max.x - line.min.x, kFontSize * 2);  // eight glyphs, each well over a quarter em
        ASSERT_GE(line.max.y - line.min.y, kFontSize * 0.9f);
        for (size_t g = 0; g + 1 < line.edges.size(); ++g) {
            EXPECT_GT(picture.Ink(line.edges[g], line.min.y, line.edges[g + 1], line.max.y), 10)
                << "glyph '" << kText[g] << "' has no ink";
        }
        ink[i] = picture.Ink(line.min.x, line.min.y, line.max.x, line.max.y);
    }
    // Nothing is drawn outside the two lines (a pixel's margin for antialiasing).
    int stray = 0;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            bool inside = false;
            for (const Line& line : lines)
                inside |= x >= line.min.x - 1 && x < line.max.x + 1 && y >= line.min.y - 1 && y < line.max.y + 1;
            stray += !inside && picture.At(x, y) > 16;
        }
    }
    EXPECT_EQ(stray, 0);
    // The heavier face puts down more ink: the two files really are two fonts.
    EXPECT_GT(ink[1], ink[0] * 21 / 20) << "Regular " << ink[0] << ", SemiBold " << ink[1];
}

std::string RendererName(const ::testing::TestParamInfo<const char*>& info) {
    return info.param ? info.param : "default";
}

INSTANTIATE_TEST_SUITE_P(Renderers, ImGuiSmoke, ::testing::Values(nullptr, "software", "gpu"), RendererName);

}  // namespace
