/* The records and entry points of librashader's C interface (ABI version 2)
 * that the shader presentation uses. Plain C: the test stand-in of the
 * library includes it too. */
#ifndef MORVANE_PORT_SHADING_ABI_H
#define MORVANE_PORT_SHADING_ABI_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct libra_error* libra_error_t; /* null: success */
typedef void* libra_shader_preset_t;
typedef void* libra_gl_filter_chain_t;
typedef const void* (*libra_gl_loader_t)(const char* name);

/* The OpenGL image record: texture name, format, width, height. */
typedef struct libra_image_gl_t {
    uint32_t handle;
    uint32_t format;
    uint32_t width;
    uint32_t height;
} libra_image_gl_t;

typedef struct libra_viewport_t {
    float x;
    float y;
    uint32_t width;
    uint32_t height;
} libra_viewport_t;

typedef struct filter_chain_gl_opt_t {
    size_t version;
    uint16_t glsl_version;
    bool use_dsa;
    bool force_no_mipmaps;
    bool disable_cache;
} filter_chain_gl_opt_t;

/* frame_gl_opt_t is handed over as its 88 bytes; see shading.cpp. */
enum { LIBRA_FRAME_GL_OPT_SIZE = 88 };

typedef size_t (*libra_instance_abi_version_fn)(void);
typedef libra_error_t (*libra_preset_create_fn)(const char* filename, libra_shader_preset_t* out);
typedef libra_error_t (*libra_preset_free_fn)(libra_shader_preset_t* preset);
typedef libra_error_t (*libra_gl_filter_chain_create_fn)(libra_shader_preset_t* preset, libra_gl_loader_t loader,
                                                         const filter_chain_gl_opt_t* options,
                                                         libra_gl_filter_chain_t* out);
typedef libra_error_t (*libra_gl_filter_chain_frame_fn)(libra_gl_filter_chain_t* chain, size_t frame_count,
                                                        const libra_image_gl_t* image, const libra_image_gl_t* out,
                                                        const libra_viewport_t* viewport, const float* mvp,
                                                        const void* options);
typedef libra_error_t (*libra_gl_filter_chain_free_fn)(libra_gl_filter_chain_t* chain);
typedef int32_t (*libra_error_write_fn)(libra_error_t error, char** out);
typedef int32_t (*libra_error_free_string_fn)(char** out);
typedef int32_t (*libra_error_free_fn)(libra_error_t* error);

#ifdef __cplusplus
}
#endif

#endif
