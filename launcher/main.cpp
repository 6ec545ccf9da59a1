// corvessa1-launcher: the launcher program. For now it only proves its stack:
// SDL3 starts and Dear ImGui comes up with the FreeType font loader.
#include <SDL3/SDL.h>
#include <SDL3/SDL_main.h>
#include <imgui.h>
#include <imgui_freetype.h>

#include <cstdio>

int main(int, char**) {
    SDL_SetAppMetadata("corvessa1 launcher", "0.1", nullptr);
    if (!SDL_Init(0)) {
        std::fprintf(stderr, "corvessa1-launcher: %s\n", SDL_GetError());
        return 1;
    }
    ImGui::CreateContext();
    ImGui::GetIO().Fonts->AddFontDefault();  // picks the atlas's font loader
    const bool freetype = ImGui::GetIO().Fonts->FontLoader == ImGuiFreeType::GetFontLoader();
    ImGui::DestroyContext();
    SDL_Quit();
    if (!freetype) {
        std::fprintf(stderr, "corvessa1-launcher: Dear ImGui was built without the FreeType font loader\n");
        return 1;
    }
    std::printf("corvessa1-launcher 0.1 (SDL %d.%d.%d, Dear ImGui %s)\n", SDL_VERSIONNUM_MAJOR(SDL_GetVersion()),
                SDL_VERSIONNUM_MINOR(SDL_GetVersion()), SDL_VERSIONNUM_MICRO(SDL_GetVersion()), ImGui::GetVersion());
    return 0;
}
