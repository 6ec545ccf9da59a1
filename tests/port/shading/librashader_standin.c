/* A stand-in for librashader, built as "librashader.so" for the tests: the
 * nine C entry points the shader presentation uses. Its "filter chain" reads
 * the input texture and writes the inverted colours, scaled to the output's
 * size (nearest), into the output texture, through the GL loader it is given.
 *
 * Environment:
 *   MORVANE_STANDIN_ABI         the ABI version it reports (default 2)
 *   MORVANE_STANDIN_FAIL_PRESET a text; a preset path holding it fails
 *   MORVANE_STANDIN_FAIL_FRAME  frame number N; frames from N on fail
 * A preset file that cannot be read fails too. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "port/shading_abi.h"

/* Keeps the entry points visible to a lookup by name even when the library is built with hidden
   symbols. */
#define EXPORT __attribute__((visibility("default")))

/* Owns its text. Every entry point that returns a libra_error_t uses NULL for success. */
struct libra_error {
    char* text;
};

/* Joins the two texts into a new error that the caller releases with libra_error_free. The extra
   byte is for the terminator: a 23-character what and a 10-character detail need 34 bytes. */
static libra_error_t Fail(const char* what, const char* detail) {
    struct libra_error* e = malloc(sizeof *e);
    size_t n = strlen(what) + strlen(detail) + 1;
    e->text = malloc(n);
    snprintf(e->text, n, "%s%s", what, detail);
    return e;
}

typedef void (*GenFramebuffers)(int, uint32_t*);
typedef void (*DeleteFramebuffers)(int, const uint32_t*);
typedef void (*BindFramebuffer)(uint32_t, uint32_t);
typedef void (*FramebufferTexture2D)(uint32_t, uint32_t, uint32_t, uint32_t, int);
typedef void (*ReadPixels)(int, int, int, int, uint32_t, uint32_t, void*);
typedef void (*BindTexture)(uint32_t, uint32_t);
typedef void (*TexSubImage2D)(uint32_t, int, int, int, int, int, uint32_t, uint32_t, const void*);
typedef void (*PixelStorei)(uint32_t, int);

enum {
    kTexture2D = 0x0DE1,
    kReadFramebuffer = 0x8CA8,
    kColorAttachment0 = 0x8CE0,
    kRgba = 0x1908,
    kUnsignedByte = 0x1401,
    kPackAlignment = 0x0D05,
    kUnpackAlignment = 0x0CF5,
    kUnpackRowLength = 0x0CF2,
};

/* The GL functions are looked up once, at creation, and the one framebuffer object is reused by
   every frame. That object belongs to the GL context that was current at creation. */
struct Chain {
    GenFramebuffers genFramebuffers;
    DeleteFramebuffers deleteFramebuffers;
    BindFramebuffer bindFramebuffer;
    FramebufferTexture2D framebufferTexture2D;
    ReadPixels readPixels;
    BindTexture bindTexture;
    TexSubImage2D texSubImage2D;
    PixelStorei pixelStorei;
    uint32_t framebuffer;
};

/* An unset or empty variable gives otherwise; text without a leading number gives 0, as strtol
   does. The environment is read at each call, so a test can change a value between calls. */
static long EnvNumber(const char* name, long otherwise) {
    const char* v = getenv(name);
    return v && *v ? strtol(v, NULL, 10) : otherwise;
}

EXPORT size_t libra_instance_abi_version(void) {
    return (size_t)EnvNumber("MORVANE_STANDIN_ABI", 2);
}

/* The preset handle is just a heap copy of the path: the file is opened to prove it readable, but
   its content is not parsed. */
EXPORT libra_error_t libra_preset_create(const char* filename, libra_shader_preset_t* out) {
    const char* failing = getenv("MORVANE_STANDIN_FAIL_PRESET");
    if (!filename || !out) return Fail("no preset given", "");
    /* The match is on any part of the whole path, folders included, and comes before the file is
       opened, so a refused preset need not exist. */
    if (failing && *failing && strstr(filename, failing)) return Fail("the preset is refused: ", filename);
    FILE* f = fopen(filename, "rb");
    if (!f) return Fail("cannot read the preset ", filename);
    fclose(f);
    *out = strdup(filename);
    return NULL;
}

/* Clearing the handle makes a second call do nothing, which lets a caller free a preset that a
   chain has already taken over. */
EXPORT libra_error_t libra_preset_free(libra_shader_preset_t* preset) {
    if (preset && *preset) {
        free(*preset);
        *preset = NULL;
    }
    return NULL;
}

EXPORT libra_error_t libra_gl_filter_chain_create(libra_shader_preset_t* preset, libra_gl_loader_t loader,
                                                  const filter_chain_gl_opt_t* options, libra_gl_filter_chain_t* out) {
    if (!preset || !*preset || !loader || !options || !out) return Fail("bad arguments", "");
    if (options->version != 5 || (options->glsl_version != 330 && options->glsl_version != 410)) {
        return Fail("unsupported options", "");
    }
    struct Chain* c = calloc(1, sizeof *c);
    c->genFramebuffers = (GenFramebuffers)loader("glGenFramebuffers");
    c->deleteFramebuffers = (DeleteFramebuffers)loader("glDeleteFramebuffers");
    c->bindFramebuffer = (BindFramebuffer)loader("glBindFramebuffer");
    c->framebufferTexture2D = (FramebufferTexture2D)loader("glFramebufferTexture2D");
    c->readPixels = (ReadPixels)loader("glReadPixels");
    c->bindTexture = (BindTexture)loader("glBindTexture");
    c->texSubImage2D = (TexSubImage2D)loader("glTexSubImage2D");
    c->pixelStorei = (PixelStorei)loader("glPixelStorei");
    /* The check comes before any GL call, so a failure here leaves no framebuffer behind and the
       preset still belongs to the caller. */
    if (!c->genFramebuffers || !c->deleteFramebuffers || !c->bindFramebuffer || !c->framebufferTexture2D ||
        !c->readPixels || !c->bindTexture || !c->texSubImage2D || !c->pixelStorei) {
        free(c);
        return Fail("the loader lacks an entry point", "");
    }
    c->genFramebuffers(1, &c->framebuffer);
    /* The chain takes the preset over. */
    libra_preset_free(preset);
    *out = c;
    return NULL;
}

/* Needs the chain's GL context to be current. The arguments and the forced failure are checked
   before any GL call, so a failed frame leaves the output texture as it was. */
EXPORT libra_error_t libra_gl_filter_chain_frame(libra_gl_filter_chain_t* chain, size_t frame_count,
                                                 const libra_image_gl_t* image, const libra_image_gl_t* out,
                                                 const libra_viewport_t* viewport, const float* mvp,
                                                 const void* options) {
    (void)mvp;
    if (!chain || !*chain || !image || !out || !viewport || !options) return Fail("bad arguments", "");
    /* The options arrive untyped; their first eight bytes are read as the version. */
    if (*(const uint64_t*)options != 5) return Fail("unsupported frame options", "");
    long failFrom = EnvNumber("MORVANE_STANDIN_FAIL_FRAME", -1);
    /* A negative number, the default, turns this off. With 1, frame 0 succeeds and frame 1 and
       later ones fail. */
    if (failFrom >= 0 && (long)frame_count >= failFrom) return Fail("the chain failed", "");
    struct Chain* c = *chain;
    uint32_t iw = image->width, ih = image->height, ow = out->width, oh = out->height;
    /* Four bytes per pixel; the cast widens the product before it is multiplied, so large sizes do
       not wrap at 32 bits. */
    uint8_t* in = malloc((size_t)iw * ih * 4);
    uint8_t* res = malloc((size_t)ow * oh * 4);
    /* glReadPixels reads from a framebuffer, so the input texture is attached to the chain's own
       one first. */
    c->bindFramebuffer(kReadFramebuffer, c->framebuffer);
    c->framebufferTexture2D(kReadFramebuffer, kColorAttachment0, kTexture2D, image->handle, 0);
    c->pixelStorei(kPackAlignment, 4);
    c->readPixels(0, 0, (int)iw, (int)ih, kRgba, kUnsignedByte, in);
    c->bindFramebuffer(kReadFramebuffer, 0);
    for (uint32_t y = 0; y < oh; ++y) {
        for (uint32_t x = 0; x < ow; ++x) {
            /* Nearest sampling with integer division. From 8 pixels to 40, x = 19 gives 152 / 40 =
               3 and x = 20 gives 4. As x < ow and y < oh, the source stays inside the input, and a
               zero output size never reaches the division. */
            const uint8_t* s = in + ((size_t)(y * ih / oh) * iw + x * iw / ow) * 4;
            uint8_t* d = res + ((size_t)y * ow + x) * 4;
            d[0] = (uint8_t)(255 - s[0]);
            d[1] = (uint8_t)(255 - s[1]);
            d[2] = (uint8_t)(255 - s[2]);
            /* The input's alpha is ignored, so a picture with alpha 0 still comes out opaque. */
            d[3] = 255;
        }
    }
    c->bindTexture(kTexture2D, out->handle);
    c->pixelStorei(kUnpackAlignment, 4);
    /* Zero means rows are as wide as the upload. A row length left over from the caller would make
       GL step through res wrongly. */
    c->pixelStorei(kUnpackRowLength, 0);
    /* Writes into existing storage, so the output texture must already be at least ow by oh. */
    c->texSubImage2D(kTexture2D, 0, 0, 0, (int)ow, (int)oh, kRgba, kUnsignedByte, res);
    free(in);
    free(res);
    return NULL;
}

EXPORT libra_error_t libra_gl_filter_chain_free(libra_gl_filter_chain_t* chain) {
    if (chain && *chain) {
        struct Chain* c = *chain;
        /* The function pointer lives in the chain, so this comes before free(c), and the chain's
           GL context must still be current. */
        c->deleteFramebuffers(1, &c->framebuffer);
        free(c);
        *chain = NULL;
    }
    return NULL;
}

/* The caller gets its own copy, which outlives the error and is released with
   libra_error_free_string. */
EXPORT int32_t libra_error_write(libra_error_t error, char** out) {
    if (!error || !out) return 1;
    *out = strdup(error->text);
    return 0;
}

EXPORT int32_t libra_error_free_string(char** out) {
    if (!out) return 1;
    free(*out);
    *out = NULL;
    return 0;
}

/* An empty handle gives 1 here, while freeing an empty preset or chain counts as success. */
EXPORT int32_t libra_error_free(libra_error_t* error) {
    if (!error || !*error) return 1;
    free((*error)->text);
    free(*error);
    *error = NULL;
    return 0;
}
