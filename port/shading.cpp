/*
 * Uploads each game picture to an OpenGL texture, runs it through a librashader filter chain or
 * only scales it, and swaps the window. The library and the OpenGL table are shared by the whole
 * process, while each Shading holds its own context, chain and textures. Open has to succeed
 * before Load, and until a Load succeeds Show falls back to a plain scaled blit. With `keep` set,
 * Show also copies the window back for ReadBack.
 */
#include "port/shading.h"

#include <SDL3/SDL.h>
#include <SDL3/SDL_opengl.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "port/shading_abi.h"

namespace port {

namespace {

constexpr const char* kLibraryName = "librashader.so";

// The field order must match kEntryNames, because TheLibrary copies the looked-up pointers over
// this struct as one block. The size check there catches a missing entry, not two swapped ones.
struct Library {
    libra_instance_abi_version_fn abiVersion;
    libra_preset_create_fn presetCreate;
    libra_preset_free_fn presetFree;
    libra_gl_filter_chain_create_fn chainCreate;
    libra_gl_filter_chain_frame_fn chainFrame;
    libra_gl_filter_chain_free_fn chainFree;
    libra_error_write_fn errorWrite;
    libra_error_free_string_fn errorFreeString;
    libra_error_free_fn errorFree;
};

constexpr const char* kEntryNames[9] = {
    "libra_instance_abi_version",
    "libra_preset_create",
    "libra_preset_free",
    "libra_gl_filter_chain_create",
    "libra_gl_filter_chain_frame",
    "libra_gl_filter_chain_free",
    "libra_error_write",
    "libra_error_free_string",
    "libra_error_free",
};

// The search runs once per process and its outcome is kept: after a failure, later calls give null
// and the same reason, even if the library has since been put in place.
const Library* TheLibrary(std::string& why) {
    static Library library;
    static bool opened = false;
    static std::string reason;
    static std::once_flag once;
    std::call_once(once, [] {
        std::vector<std::string> candidates;
        if (const char* base = SDL_GetBasePath()) {
            candidates.push_back(std::string(base) + kLibraryName);
            candidates.push_back(std::string(base) + "../lib/" + kLibraryName);
        }
        candidates.push_back(kLibraryName);
        std::string firstError;
        bool anyLoaded = false;
        // The first candidate that loads settles the search. If it lacks an entry point or reports
        // another ABI version, the remaining paths are not tried.
        for (const std::string& path : candidates) {
            SDL_SharedObject* object = SDL_LoadObject(path.c_str());
            if (!object) {
                if (firstError.empty()) firstError = SDL_GetError();
                continue;
            }
            anyLoaded = true;
            SDL_FunctionPointer found[9] = {};
            bool all = true;
            for (int i = 0; i < 9; ++i) {
                found[i] = SDL_LoadFunction(object, kEntryNames[i]);
                all = all && found[i] != nullptr;
            }
            if (all) {
                static_assert(sizeof(Library) == sizeof(found));
                std::memcpy(&library, found, sizeof(library));
                // Called only once all nine pointers are known to be set. On a match the object
                // stays loaded, since the stored pointers lead into it.
                if (library.abiVersion() == 2) {
                    opened = true;
                    return;
                }
            }
            reason = std::string(kLibraryName) + " is not the version the game was made for (or has no OpenGL)";
            SDL_UnloadObject(object);
            return;
        }
        if (!anyLoaded) reason = std::string("no ") + kLibraryName + " beside the game (" + firstError + ")";
    });
    why = reason;
    return opened ? &library : nullptr;
}

// Turns an error into text and releases both the library's string and the error itself, so the
// caller must not use `error` afterwards. A null error gives an empty string.
std::string Message(const Library& lib, libra_error_t error) {
    if (!error) return {};
    char* text = nullptr;
    std::string message;
    if (lib.errorWrite(error, &text) != 0 || !text) {
        message = "librashader failed";
    } else {
        message = text;
    }
    if (text) lib.errorFreeString(&text);
    lib.errorFree(&error);
    return message;
}

// The OpenGL entry points, looked up by each Open.
struct GlTable {
    void(APIENTRY* GenTextures)(GLsizei, GLuint*);
    void(APIENTRY* DeleteTextures)(GLsizei, const GLuint*);
    void(APIENTRY* BindTexture)(GLenum, GLuint);
    void(APIENTRY* TexImage2D)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*);
    void(APIENTRY* TexSubImage2D)(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*);
    void(APIENTRY* TexParameteri)(GLenum, GLenum, GLint);
    void(APIENTRY* PixelStorei)(GLenum, GLint);
    void(APIENTRY* GenFramebuffers)(GLsizei, GLuint*);
    void(APIENTRY* DeleteFramebuffers)(GLsizei, const GLuint*);
    void(APIENTRY* BindFramebuffer)(GLenum, GLuint);
    void(APIENTRY* FramebufferTexture2D)(GLenum, GLenum, GLenum, GLuint, GLint);
    void(APIENTRY* BlitFramebuffer)(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield, GLenum);
    void(APIENTRY* ClearColor)(GLfloat, GLfloat, GLfloat, GLfloat);
    void(APIENTRY* Clear)(GLbitfield);
    void(APIENTRY* Disable)(GLenum);
    void(APIENTRY* ReadPixels)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*);
    void* CreateShader;
    void* ShaderSource;
    void* CompileShader;
    void* DeleteShader;
    void* CreateProgram;
    void* AttachShader;
    void* LinkProgram;
    void* DeleteProgram;
    void* UseProgram;
    void* GetUniformLocation;
    void* Uniform1i;
    void* GenVertexArrays;
    void* DeleteVertexArrays;
    void* BindVertexArray;
    void* DrawArrays;
    void* Enable;
    void* BlendFunc;
    void* ActiveTexture;
    void* Viewport;
    void(APIENTRY* GetIntegerv)(GLenum, GLint*);
};

constexpr const char* kGlNames[36] = {
    "glGenTextures",
    "glDeleteTextures",
    "glBindTexture",
    "glTexImage2D",
    "glTexSubImage2D",
    "glTexParameteri",
    "glPixelStorei",
    "glGenFramebuffers",
    "glDeleteFramebuffers",
    "glBindFramebuffer",
    "glFramebufferTexture2D",
    "glBlitFramebuffer",
    "glClearColor",
    "glClear",
    "glDisable",
    "glReadPixels",
    "glCreateShader",
    "glShaderSource",
    "glCompileShader",
    "glDeleteShader",
    "glCreateProgram",
    "glAttachShader",
    "glLinkProgram",
    "glDeleteProgram",
    "glUseProgram",
    "glGetUniformLocation",
    "glUniform1i",
    "glGenVertexArrays",
    "glDeleteVertexArrays",
    "glBindVertexArray",
    "glDrawArrays",
    "glEnable",
    "glBlendFunc",
    "glActiveTexture",
    "glViewport",
    "glGetIntegerv",
};
// Compares only the counts. Open fills slot i from kGlNames[i], so a name out of order would still
// compile and then call the wrong function.
static_assert(sizeof(GlTable) == sizeof(kGlNames) / sizeof(kGlNames[0]) * sizeof(void*));

GlTable gl;

// Handed to chainCreate so that librashader can look up its own OpenGL functions; Load makes the
// context current first.
const void* Loader(const char* name) {
    return reinterpret_cast<const void*>(SDL_GL_GetProcAddress(name));
}

// Makes a one-level texture with undefined content and a framebuffer around it, so that it can be
// the source of a blit. An old pair is deleted first and both names change, so the caller has to
// store them back.
void MakeTexture(GLuint& texture, GLuint& framebuffer, int width, int height, GLint filter) {
    if (texture) {
        gl.DeleteTextures(1, &texture);
        gl.DeleteFramebuffers(1, &framebuffer);
        texture = framebuffer = 0;
    }
    gl.GenTextures(1, &texture);
    gl.BindTexture(GL_TEXTURE_2D, texture);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    // Sampling then yields an opaque picture whatever its alpha byte holds; blits ignore the
    // swizzle.
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
    gl.GenFramebuffers(1, &framebuffer);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

// librashader's frame_gl_opt_t, laid out byte by byte.
std::array<unsigned char, LIBRA_FRAME_GL_OPT_SIZE> FrameOptions() {
    std::array<unsigned char, LIBRA_FRAME_GL_OPT_SIZE> bytes{};
    // Writes as many bytes as the argument's type has, so the explicit types matter: `false` at 8
    // fills one byte and leaves 9 to 11 zero. The last write ends at 48, and the other 40 of the
    // 88 bytes stay zero.
    auto put = [&bytes](size_t at, const auto& value) { std::memcpy(bytes.data() + at, &value, sizeof value); };
    put(0, uint64_t{5});    // version
    put(8, false);          // clear_history
    put(12, int32_t{1});    // frame_direction
    put(16, uint32_t{0});   // rotation
    put(20, uint32_t{1});   // total_subframes
    put(24, uint32_t{1});   // current_subframe
    put(28, 0.0f);          // aspect_ratio
    put(32, 59.8261f);      // frames_per_second
    // Whole milliseconds for the rate above: 1000 / 59.8261 is about 16.7, rounded to 17.
    put(36, uint32_t{17});  // frametime_delta
    put(40, uint32_t{0});
    put(44, 200.0f);
    return bytes;
}

}  // namespace

Shading::~Shading() {
    Close();
}

bool Shading::Available(std::string& why) {
    return TheLibrary(why) != nullptr;
}

void Shading::PrepareWindow() {
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
}

bool Shading::Open(SDL_Window* target, std::string& error) {
    if (!TheLibrary(error)) return false;
    window = target;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
    context = SDL_GL_CreateContext(window);
    if (!context) {
        error = SDL_GetError();
        return false;
    }
    // SDL_GL_CreateContext has made the new context current, which the lookups need: on some
    // platforms the addresses depend on the context.
    void** slots = reinterpret_cast<void**>(&gl);
    bool all = true;
    for (size_t i = 0; i < std::size(kGlNames); ++i) {
        slots[i] = reinterpret_cast<void*>(SDL_GL_GetProcAddress(kGlNames[i]));
        all = all && slots[i] != nullptr;
    }
    // Some loaders answer every name, so the context's own version decides
    // which shading language librashader may use.
    GLint major = 0, minor = 0;
    if (all) {
        gl.GetIntegerv(GL_MAJOR_VERSION, &major);
        gl.GetIntegerv(GL_MINOR_VERSION, &minor);
    }
    const int version = major * 10 + minor;
    // 4.1 gives 41 and so 410, 4.0 gives 40 and so 330, 3.2 gives 32 and so 0, which is refused
    // below. After a failed lookup the version is 0 as well.
    glslVersion = version >= 41 ? 410 : version >= 33 ? 330 : 0;
    if (!all || glslVersion == 0) {
        error = "the window's OpenGL is too old for shaders (3.3, or OpenGL ES 3, is needed)";
        Close();
        return false;
    }
    SDL_GL_SetSwapInterval(0);
    return true;
}

// Builds the new chain completely before freeing the old one, so a preset that cannot be read or
// compiled leaves the running one in use, with its path and frame count.
bool Shading::Load(const std::string& path, std::string& error) {
    const Library* lib = TheLibrary(error);
    if (!lib) return false;
    if (!context) return false;
    SDL_GL_MakeCurrent(window, context);
    libra_shader_preset_t newPreset = nullptr;
    if (libra_error_t e = lib->presetCreate(path.c_str(), &newPreset)) {
        error = Message(*lib, e);
        return false;
    }
    filter_chain_gl_opt_t options{};
    options.version = 5;
    options.glsl_version = static_cast<uint16_t>(glslVersion);
    options.use_dsa = false;
    options.force_no_mipmaps = false;
    options.disable_cache = true;
    libra_gl_filter_chain_t newChain = nullptr;
    libra_error_t e = lib->chainCreate(&newPreset, Loader, &options, &newChain);
    // chainCreate gets the preset by address and may take it over and clear the pointer; one still
    // set is freed here, on success and failure alike.
    if (newPreset) lib->presetFree(&newPreset);
    if (e) {
        error = Message(*lib, e);
        return false;
    }
    if (chain) lib->chainFree(&chain);
    chain = newChain;
    preset = path;
    // Each chain counts from 0 again, which also lets Show report an error once for the new chain.
    frameCount = 0;
    return true;
}

void Shading::Show(const uint32_t* pixels, int width, int height, const SDL_FRect& rect, bool shade) {
    std::string why;
    const Library* lib = TheLibrary(why);
    if (!lib || !context) return;
    SDL_GL_MakeCurrent(window, context);
    if (!sourceTexture || width != sourceWidth || height != sourceHeight) {
        GLuint texture = sourceTexture, framebuffer = sourceFramebuffer;
        MakeTexture(texture, framebuffer, width, height, GL_LINEAR);
        sourceTexture = texture;
        sourceFramebuffer = framebuffer;
        sourceWidth = width;
        sourceHeight = height;
    }
    gl.BindTexture(GL_TEXTURE_2D, sourceTexture);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl.PixelStorei(GL_UNPACK_ROW_LENGTH, width);
    gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    // Back to the default, since the setting belongs to the context and would also apply to
    // uploads librashader makes in it.
    gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);

    int w = 0, h = 0;
    Size(w, h);
    // Scissoring would limit both the clear and the blits. The clear covers the whole window, so
    // whatever `rect` does not reach is black.
    gl.Disable(GL_SCISSOR_TEST);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    gl.ClearColor(0, 0, 0, 1);
    gl.Clear(GL_COLOR_BUFFER_BIT);

    // Texture row 0 holds the picture's top row and GL counts rows from the
    // bottom: the blits below turn the picture upright (destination rows from
    // H - y0 down to H - y1).
    const long x0 = std::lround(rect.x), x1 = std::lround(rect.x + rect.w);
    // Edges are rounded, not sizes, so the far edge lands on the pixel nearest to where it
    // belongs. With rect.y 10.4 and rect.h 20.3, y0 is 10 and y1 is 31, a height of 21; in a
    // window 100 pixels high the blit runs from row 90 down to row 69.
    const long y0 = std::lround(rect.y), y1 = std::lround(rect.y + rect.h);
    if (shade && chain) {
        const long ow = x1 - x0, oh = y1 - y0;
        // There is no area to render into, but the cleared window is still kept and shown.
        if (ow < 1 || oh < 1) {
            if (keep) Keep();
            SDL_GL_SwapWindow(window);
            return;
        }
        // The chain renders at exactly the size `rect` covers in the window, so the blit after it
        // is one to one and nearest filtering loses nothing.
        if (!outputTexture || ow != outputWidth || oh != outputHeight) {
            GLuint texture = outputTexture, framebuffer = outputFramebuffer;
            MakeTexture(texture, framebuffer, static_cast<int>(ow), static_cast<int>(oh), GL_NEAREST);
            outputTexture = texture;
            outputFramebuffer = framebuffer;
            outputWidth = static_cast<int>(ow);
            outputHeight = static_cast<int>(oh);
        }
        const libra_image_gl_t input{sourceTexture, GL_RGBA8, static_cast<uint32_t>(width),
                                     static_cast<uint32_t>(height)};
        const libra_image_gl_t output{outputTexture, GL_RGBA8, static_cast<uint32_t>(ow), static_cast<uint32_t>(oh)};
        const libra_viewport_t viewport{0, 0, static_cast<uint32_t>(ow), static_cast<uint32_t>(oh)};
        static const auto options = FrameOptions();
        const uint64_t frame = frameCount++;
        libra_error_t e = lib->chainFrame(&chain, frame, &input, &output, &viewport, nullptr, options.data());
        // The chain draws in the same context and may leave its own state behind, so the scissor
        // test and the draw target are set again before the blit.
        gl.Disable(GL_SCISSOR_TEST);
        gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        if (!e) {
            gl.BindFramebuffer(GL_READ_FRAMEBUFFER, outputFramebuffer);
            gl.BlitFramebuffer(0, 0, static_cast<GLint>(ow), static_cast<GLint>(oh), x0, h - y0, x1, h - y1,
                               GL_COLOR_BUFFER_BIT, GL_NEAREST);
        } else {
            // Message also frees the error, so it runs on every failed frame although only frame 0
            // is printed. The rectangle stays black.
            const std::string message = Message(*lib, e);
            if (frame == 0) std::fprintf(stderr, "shader: %s\n", message.c_str());
        }
    } else {
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, sourceFramebuffer);
        gl.BlitFramebuffer(0, 0, width, height, x0, h - y0, x1, h - y1, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    }
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // Read before the swap, because the back buffer's content is undefined after it.
    if (keep) Keep();
    SDL_GL_SwapWindow(window);
}

bool Shading::ReadBack(std::vector<uint32_t>& pixels, int& width, int& height) const {
    if (kept.empty()) return false;
    pixels = kept;
    width = keptWidth;
    height = keptHeight;
    return true;
}

// Gives pixels, not SDL's window coordinates, which differ on high-density displays; 0 by 0
// without a window.
void Shading::Size(int& width, int& height) const {
    width = height = 0;
    if (window) SDL_GetWindowSizeInPixels(window, &width, &height);
}

// Needs the context current and the frame drawn but not yet swapped, as in Show. A window without
// area leaves the previously kept picture in place.
void Shading::Keep() {
    int w = 0, h = 0;
    Size(w, h);
    if (w <= 0 || h <= 0) return;
    std::vector<uint32_t> rows(static_cast<size_t>(w) * h);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
    gl.ReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    kept.resize(rows.size());
    // OpenGL delivers the bottom row first, so the rows are copied in reverse: with h = 3, row 0
    // comes from row 2 and row 2 from row 0.
    for (int y = 0; y < h; ++y) {
        std::memcpy(&kept[static_cast<size_t>(y) * w], &rows[static_cast<size_t>(h - 1 - y) * w],
                    static_cast<size_t>(w) * 4);
    }
    keptWidth = w;
    keptHeight = h;
}

// The chain, textures and framebuffers belong to the context, so they are released while it is
// current and it is destroyed last; this has to happen while the window still exists. Without a
// context only the fields are reset, so calling it again does no more. The kept picture stays
// available to ReadBack.
void Shading::Close() {
    if (context) {
        SDL_GL_MakeCurrent(window, context);
        std::string why;
        if (const Library* lib = TheLibrary(why); lib && chain) lib->chainFree(&chain);
        for (uint32_t* texture : {&sourceTexture, &outputTexture}) {
            if (*texture) gl.DeleteTextures(1, texture);
        }
        for (uint32_t* framebuffer : {&sourceFramebuffer, &outputFramebuffer}) {
            if (*framebuffer) gl.DeleteFramebuffers(1, framebuffer);
        }
        SDL_GL_DestroyContext(context);
    }
    context = nullptr;
    chain = nullptr;
    preset.clear();
    sourceTexture = outputTexture = 0;
    sourceFramebuffer = outputFramebuffer = 0;
    sourceWidth = sourceHeight = outputWidth = outputHeight = 0;
    frameCount = 0;
}

}  // namespace port
